// decoder: zxing-wasm's reader (the page's zxing/reader.js, its module
// zxing/zxing_reader.wasm beside it: never a CDN).
mergeInto(LibraryManager.library, {
  $QuorvelDecoder: {
    prepared: false,
    picture: null,
    prepare: function () {
      if (QuorvelDecoder.prepared) return;
      QuorvelDecoder.prepared = true;
      ZXingWASM.prepareZXingModule({
        overrides: {
          locateFile: (path, prefix) => (path.endsWith('.wasm') ? new URL('zxing/' + path, document.baseURI).href
                                                                : prefix + path),
        },
      });
    },
  },

  quorvel_decoder_read__deps: ['$QuorvelDecoder', 'free'],
  quorvel_decoder_read: function (rgba, width, height, flags, done, context, ticket) {
    const answer = (outcome, text) => {
      const p = allocateUTF8(text);
      {{{ makeDynCall('viiii', 'done') }}}(context, ticket, outcome, p);
      _free(p);
    };
    let picture;
    try {
      QuorvelDecoder.prepare();
      // The module's memory is shared: the picture is copied out at once,
      // into one picture kept for the next read of its size (one read runs
      // at a time: the module starts the next when this one has answered).
      let held = QuorvelDecoder.picture;
      if (!held || held.width !== width || held.height !== height)
        held = QuorvelDecoder.picture = new ImageData(width, height);
      held.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
      picture = held;
    } catch (e) {
      setTimeout(() => answer(-1, String((e && e.message) || e)), 0);
      return;
    }
    ZXingWASM.readBarcodes(picture, {
      formats: (flags & 1) ? ['QRCode'] : [],
      tryHarder: !!(flags & 2),
      tryRotate: !!(flags & 4),
      tryDownscale: !!(flags & 8),
      maxNumberOfSymbols: 1,
    }).then((results) => {
      const found = results.find((r) => r.isValid);
      if (found) answer(1, found.text); else answer(0, '');
    }, (e) => answer(-1, String((e && e.message) || e)));
  },
});
