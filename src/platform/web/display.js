// display: paints on the page's canvas what the display driver says.
mergeInto(LibraryManager.library, {
  $QuorvelDisplay: {
    canvas: null,
    context: null,
    pictures: null, // by the picture's address: its canvas and version
    used: null,
    font: (pixels) => pixels + 'px "Noto Sans", "DejaVu Sans", sans-serif, "Noto Color Emoji"',
    get: function () {
      if (!QuorvelDisplay.canvas) {
        QuorvelDisplay.pictures = new Map();
        QuorvelDisplay.used = new Set();
        QuorvelDisplay.canvas = document.getElementById('screen');
        QuorvelDisplay.context = QuorvelDisplay.canvas.getContext('2d');
      }
      return QuorvelDisplay.context;
    },
    turned: function (g, x, y, w, h, angle, draw) {
      if (angle === 0) { draw(x, y, w, h); return; }
      g.save();
      g.translate(x + w / 2, y + h / 2);
      g.rotate(angle * Math.PI / 180);
      draw(-w / 2, -h / 2, w, h);
      g.restore();
    },
  },

  quorvel_display_size__deps: ['$QuorvelDisplay'],
  quorvel_display_size: function (width, height) {
    const c = QuorvelDisplay.get().canvas;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(c.clientWidth * ratio));
    const h = Math.max(1, Math.round(c.clientHeight * ratio));
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    HEAP32[width >> 2] = w;
    HEAP32[height >> 2] = h;
  },

  quorvel_display_begin__deps: ['$QuorvelDisplay'],
  quorvel_display_begin: function (r, g, b) {
    const ctx = QuorvelDisplay.get();
    QuorvelDisplay.used.clear();
    ctx.globalAlpha = 1;
    ctx.fillStyle = `rgb(${r},${g},${b})`;
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  },

  quorvel_display_fill__deps: ['$QuorvelDisplay'],
  quorvel_display_fill: function (x, y, w, h, angle, r, g, b, a) {
    const ctx = QuorvelDisplay.get();
    ctx.fillStyle = `rgba(${r},${g},${b},${a / 255})`;
    QuorvelDisplay.turned(ctx, x, y, w, h, angle, (x0, y0, w0, h0) => ctx.fillRect(x0, y0, w0, h0));
  },

  quorvel_display_measure__deps: ['$QuorvelDisplay'],
  quorvel_display_measure: function (text, pixels) {
    const ctx = QuorvelDisplay.get();
    ctx.font = QuorvelDisplay.font(pixels);
    return ctx.measureText(UTF8ToString(text)).width;
  },

  quorvel_display_text__deps: ['$QuorvelDisplay'],
  quorvel_display_text: function (text, x, y, pixels, angle, r, g, b, a, rim) {
    const ctx = QuorvelDisplay.get();
    const words = UTF8ToString(text);
    ctx.save();
    ctx.translate(x, y);
    if (angle !== 0) ctx.rotate(angle * Math.PI / 180);
    ctx.font = QuorvelDisplay.font(pixels);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.globalAlpha = a / 255;
    if (rim) {
      ctx.lineWidth = Math.max(1, pixels / 14);
      ctx.strokeStyle = 'rgba(0,0,0,0.85)';
      ctx.lineJoin = 'round';
      ctx.strokeText(words, 0, 0);
    }
    ctx.fillStyle = `rgb(${r},${g},${b})`;
    ctx.fillText(words, 0, 0);
    ctx.restore();
  },

  quorvel_display_picture__deps: ['$QuorvelDisplay'],
  quorvel_display_picture: function (key, rgba, pw, ph, version, x, y, w, h, angle, flipX, flipY) {
    const ctx = QuorvelDisplay.get();
    let held = QuorvelDisplay.pictures.get(key);
    if (!held || held.canvas.width !== pw || held.canvas.height !== ph) {
      const canvas = document.createElement('canvas');
      canvas.width = pw;
      canvas.height = ph;
      held = { canvas, version: -1, pixels: new ImageData(pw, ph) };
      QuorvelDisplay.pictures.set(key, held);
    }
    if (held.version !== version) {
      // The module's memory is shared: its pixels are copied out.
      held.pixels.data.set(HEAPU8.subarray(rgba, rgba + pw * ph * 4));
      held.canvas.getContext('2d').putImageData(held.pixels, 0, 0);
      held.version = version;
    }
    QuorvelDisplay.used.add(key);
    QuorvelDisplay.turned(ctx, x, y, w, h, angle, (x0, y0, w0, h0) => {
      ctx.save();
      ctx.translate(flipX ? x0 * 2 + w0 : 0, flipY ? y0 * 2 + h0 : 0);
      ctx.scale(flipX ? -1 : 1, flipY ? -1 : 1);
      ctx.drawImage(held.canvas, x0, y0, w0, h0);
      ctx.restore();
    });
  },

  quorvel_display_video__deps: ['$QuorvelDisplay'],
  quorvel_display_video: function (player, x, y, w, h, angle) {
    const video = document.getElementById('video-' + player);
    if (!video || video.readyState < 2) return;
    const ctx = QuorvelDisplay.get();
    QuorvelDisplay.turned(ctx, x, y, w, h, angle, (x0, y0, w0, h0) => ctx.drawImage(video, x0, y0, w0, h0));
  },

  quorvel_display_end__deps: ['$QuorvelDisplay'],
  quorvel_display_end: function () {
    QuorvelDisplay.get();
    for (const key of QuorvelDisplay.pictures.keys())
      if (!QuorvelDisplay.used.has(key)) QuorvelDisplay.pictures.delete(key);
  },
});
