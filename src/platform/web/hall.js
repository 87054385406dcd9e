// hall: the WebSocket to the hall service; sockets by number.
mergeInto(LibraryManager.library, {
  $QuorvelHall: {
    held: null,
    next: 1,
    sockets: function () {
      if (!QuorvelHall.held) QuorvelHall.held = new Map();
      return QuorvelHall.held;
    },
  },

  quorvel_hall_open__deps: ['$QuorvelHall', 'free'],
  quorvel_hall_open: function (url, delay, opened, received, closed, context) {
    const number = QuorvelHall.next++;
    const address = UTF8ToString(url);
    const withText = (fn, text) => {
      const p = allocateUTF8(text);
      fn(p);
      _free(p);
    };
    const start = () => {
      if (!QuorvelHall.sockets().has(number)) return; // closed before it opened
      const ws = new WebSocket(address);
      QuorvelHall.sockets().set(number, ws);
      ws.onopen = () => {{{ makeDynCall('vii', 'opened') }}}(context, number);
      ws.onmessage = (e) => {
        if (typeof e.data === 'string')
          withText((p) => {{{ makeDynCall('viii', 'received') }}}(context, number, p), e.data);
      };
      ws.onclose = (e) => {
        if (QuorvelHall.sockets().get(number) !== ws) return;
        QuorvelHall.sockets().delete(number);
        withText((p) => {{{ makeDynCall('viii', 'closed') }}}(context, number, p),
                 'the hall closed the connection (' + e.code + (e.reason ? ': ' + e.reason : '') + ')');
      };
    };
    QuorvelHall.sockets().set(number, null);
    if (delay > 0) setTimeout(start, delay); else start();
    return number;
  },

  quorvel_hall_send__deps: ['$QuorvelHall'],
  quorvel_hall_send: function (number, text) {
    const ws = QuorvelHall.sockets().get(number);
    if (ws && ws.readyState === 1) ws.send(UTF8ToString(text));
  },

  quorvel_hall_close__deps: ['$QuorvelHall'],
  quorvel_hall_close: function (number) {
    const ws = QuorvelHall.sockets().get(number);
    QuorvelHall.sockets().delete(number);
    if (ws) { ws.onclose = null; ws.onmessage = null; ws.close(); }
  },
});
