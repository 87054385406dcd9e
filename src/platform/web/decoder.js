// decoder: zxing-wasm's reader (the page's zxing/reader.js, its module
// zxing/zxing_reader.wasm beside it: never a CDN).
mergeInto(LibraryManager.library, {
  $QuorvelDecoder: {
    prepared: false,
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
      // The module keeps the picture as it is until this read has answered
      // (one read runs at a time), so the library reads it where it lies:
      // its own luminance pass is the one copy.
      picture = { width, height, data: HEAPU8.subarray(rgba, rgba + width * height * 4) };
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
