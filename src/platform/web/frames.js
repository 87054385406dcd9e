// frames: requestAnimationFrame's calls, and the page going out of sight.
mergeInto(LibraryManager.library, {
  quorvel_frames_start: function (tick, visible, context) {
    const step = (ms) => {
      {{{ makeDynCall('vid', 'tick') }}}(context, ms);
      requestAnimationFrame(step);
    };
    document.addEventListener('visibilitychange', () => {
      {{{ makeDynCall('vii', 'visible') }}}(context, document.hidden ? 0 : 1);
    });
    requestAnimationFrame(step);
  },
});
