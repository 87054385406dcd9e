// The page's barcode reader: zxing-wasm (decoder.js), the same zxing-cpp
// as the Linux reader, compiled by its own authors. It reads
// asynchronously: AsyncReads (decoder/async_reads.h) says how its answers
// reach decode; a picture handed again is answered from its last read
// (decoder/remembered_reads.h).
#include <string>

#include "core/decoder/async_reads.h"
#include "core/decoder/decoder.h"
#include "core/decoder/remembered_reads.h"
#include "platform/web/quorvel_web.h"

namespace quorvel::decoder {
namespace {

unsigned flags_for(const Options& o) {
  return (o.qr_only ? QUORVEL_DECODER_QR_ONLY : 0u) | (o.try_harder ? QUORVEL_DECODER_TRY_HARDER : 0u) |
         (o.try_rotate ? QUORVEL_DECODER_TRY_ROTATE : 0u) | (o.try_downscale ? QUORVEL_DECODER_TRY_DOWNSCALE : 0u);
}

RememberedReads& remembered() {
  static RememberedReads memo;
  return memo;
}

void on_read(void* context, int ticket, int outcome, const char* text) {
  remembered().answered(*static_cast<AsyncReads*>(context), static_cast<unsigned>(ticket), outcome, text);
}

// The page's one library, for whichever reader asked last.
AsyncReads& page_reads() {
  static AsyncReads reads([](const RgbaPicture& p, const Options& options, unsigned ticket) {
    if (remembered().answer(page_reads(), p, options, ticket)) return;
    quorvel_decoder_read(p.rgba.data(), p.width, p.height, flags_for(options), &on_read, &page_reads(),
                         static_cast<int>(ticket));
  });
  return reads;
}

}  // namespace

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  check_request(pixels, width, height, format);
  return page_reads().decode(this, options_, pixels, width, height, format);
}

}  // namespace quorvel::decoder
