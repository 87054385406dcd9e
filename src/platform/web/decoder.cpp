// The page's barcode reader: zxing-wasm (decoder.js), the same zxing-cpp
// as the Linux reader, compiled by its own authors. It reads
// asynchronously: AsyncReads (decoder/async_reads.h) says how its answers
// reach decode.
#include <array>
#include <cstring>
#include <string>

#include "core/decoder/async_reads.h"
#include "core/decoder/decoder.h"
#include "platform/web/quorvel_web.h"

namespace quorvel::decoder {
namespace {

unsigned flags_for(const Options& o) {
  return (o.qr_only ? QUORVEL_DECODER_QR_ONLY : 0u) | (o.try_harder ? QUORVEL_DECODER_TRY_HARDER : 0u) |
         (o.try_rotate ? QUORVEL_DECODER_TRY_ROTATE : 0u) | (o.try_downscale ? QUORVEL_DECODER_TRY_DOWNSCALE : 0u);
}

// The engine's frames outpace the camera's: half the pictures the scanner
// hands over are the one it read a frame ago. The library would find in
// such a picture what it found before, so that read is answered from here,
// at once, as a read that finished before the next frame: its answer
// reaches the next decode, as the library's would (AsyncReads' rule and
// the scan window unchanged). Kept: the last full picture and its half view.
struct Read {
  RgbaPicture picture;
  unsigned flags = 0;
  unsigned ticket = 0;
  int outcome = 0;
  std::string text;
};

bool same(const Read& r, const RgbaPicture& p, unsigned flags) {
  return r.flags == flags && r.picture.width == p.width && r.picture.height == p.height &&
         r.picture.rgba.size() == p.rgba.size() &&
         std::memcmp(r.picture.rgba.data(), p.rgba.data(), p.rgba.size()) == 0;
}

struct Memo {
  std::array<Read, 2> done;  // one of each size: the full view, the half one
  std::size_t older = 0;
  Read running;

  // The finished read in `running` kept, in place of the one of its size.
  void keep() {
    for (Read& d : done)
      if (d.picture.width == running.picture.width && d.picture.height == running.picture.height)
        return std::swap(d, running);
    std::swap(done[older], running);
    older ^= 1u;
  }
};

Memo& memo() {
  static Memo m;
  return m;
}

AsyncReads& page_reads();

void on_read(void* context, int ticket, int outcome, const char* text) {
  Read& r = memo().running;
  if (static_cast<unsigned>(ticket) == r.ticket && outcome >= 0) {
    r.outcome = outcome;
    r.text = text;
    memo().keep();
  }
  static_cast<AsyncReads*>(context)->answered(static_cast<unsigned>(ticket), outcome, text);
}

void start_read(const RgbaPicture& p, const Options& options, unsigned ticket) {
  const unsigned flags = flags_for(options);
  for (const Read& r : memo().done)
    if (same(r, p, flags)) return page_reads().answered(ticket, r.outcome, r.text);
  Read& running = memo().running;
  running.picture.width = p.width;
  running.picture.height = p.height;
  running.picture.rgba.assign(p.rgba.begin(), p.rgba.end());
  running.flags = flags;
  running.ticket = ticket;
  quorvel_decoder_read(p.rgba.data(), p.width, p.height, flags, &on_read, &page_reads(), static_cast<int>(ticket));
}

// The page's one library, for whichever reader asked last.
AsyncReads& page_reads() {
  static AsyncReads reads(&start_read);
  return reads;
}

}  // namespace

std::optional<Result> BarcodeReader::decode(std::span<const std::uint8_t> pixels, int width, int height,
                                            BitmapFormat format) const {
  check_request(pixels, width, height, format);
  return page_reads().decode(this, options_, pixels, width, height, format);
}

}  // namespace quorvel::decoder
