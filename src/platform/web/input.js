// input: presses on the canvas, and the typing field over an input element.
mergeInto(LibraryManager.library, {
  $QuorvelInput: {
    // Canvas pixels of a pointer event, and CSS pixels of a canvas box.
    at: function (canvas, e) {
      const r = canvas.getBoundingClientRect();
      return [(e.clientX - r.left) * canvas.width / r.width, (e.clientY - r.top) * canvas.height / r.height];
    },
  },

  quorvel_input_listen__deps: ['$QuorvelInput', 'free'],
  quorvel_input_listen: function (pointer, typed, context) {
    const canvas = document.getElementById('screen');
    const field = document.getElementById('typing');
    const press = (what) => (e) => {
      const [x, y] = QuorvelInput.at(canvas, e);
      {{{ makeDynCall('viiff', 'pointer') }}}(context, what, x, y);
    };
    canvas.addEventListener('pointerdown', press(0));
    canvas.addEventListener('pointerup', press(1));
    canvas.addEventListener('pointercancel', press(2));
    field.addEventListener('input', () => {
      const text = allocateUTF8(field.value);
      {{{ makeDynCall('vii', 'typed') }}}(context, text);
      _free(text);
    });
  },

  quorvel_input_focus__deps: ['$QuorvelInput'],
  quorvel_input_focus: function (x, y, w, h, text, secret) {
    const canvas = document.getElementById('screen');
    const field = document.getElementById('typing');
    const r = canvas.getBoundingClientRect();
    const k = r.width / canvas.width;
    field.type = secret ? 'password' : 'text';
    field.style.left = (r.left + window.scrollX + x * k) + 'px';
    field.style.top = (r.top + window.scrollY + y * k) + 'px';
    field.style.width = (w * k) + 'px';
    field.style.height = (h * k) + 'px';
    field.style.display = 'block';
    const value = UTF8ToString(text);
    if (field.value !== value) field.value = value;
    if (document.activeElement !== field) field.focus();
  },

  quorvel_input_blur: function () {
    const field = document.getElementById('typing');
    field.blur();
    field.style.display = 'none';
  },
});
