/*
 * Compares a request with the finished reads in done_ and either replays a stored outcome or
 * copies the request into running_ to await its answer. That answer is matched by ticket, so only
 * the latest request that found no match can be remembered.
 */
#include "core/decoder/remembered_reads.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvel::decoder {
namespace {

bool same_options(const Options& a, const Options& b) {
  return a.qr_only == b.qr_only && a.try_harder == b.try_harder && a.try_rotate == b.try_rotate &&
         a.try_downscale == b.try_downscale;
}

// Eight bytes at a time: the page's C library compares byte by byte, a
// millisecond for a camera picture, in every frame.
bool same_picture(const RgbaPicture& a, const RgbaPicture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  const std::size_t n = a.rgba.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Copying into integers avoids misaligned reads of the byte buffers.
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a.rgba.data() + i, 8);
    std::memcpy(&y, b.rgba.data() + i, 8);
    if (x != y) return false;
  }
  // The tail shorter than eight bytes: three RGBA pixels are 12 bytes, one step above and four
  // here.
  for (; i < n; ++i)
    if (a.rgba[i] != b.rgba[i]) return false;
  return true;
}

}  // namespace

bool RememberedReads::answer(AsyncReads& reads, const RgbaPicture& picture, const Options& options, unsigned ticket) {
  for (const Read& r : done_)
    if (same_options(r.options, options) && same_picture(r.picture, picture)) {
      reads.answered(ticket, r.outcome, r.text);
      return true;
    }
  running_.picture.width = picture.width;
  running_.picture.height = picture.height;
  running_.picture.rgba.assign(picture.rgba.begin(), picture.rgba.end());
  running_.options = options;
  running_.ticket = ticket;
  return false;
}

void RememberedReads::answered(AsyncReads& reads, unsigned ticket, int outcome, const std::string& text) {
  if (ticket == running_.ticket && outcome >= 0 && !running_.picture.rgba.empty()) {
    running_.outcome = outcome;
    running_.text = text;
    // In place of the one of its size; else of the older one.
    Read* slot = nullptr;
    for (Read& d : done_)
      if (d.picture.width == running_.picture.width && d.picture.height == running_.picture.height) slot = &d;
    // The turn passes between 0 and 1 only for a new size; a same-size replacement leaves it
    // alone.
    if (slot == nullptr) {
      slot = &done_[older_];
      older_ ^= 1u;
    }
    std::swap(*slot, running_);
    running_.ticket = 0;
    // After the swap running_ holds the displaced read; emptying its picture keeps a repeated
    // answer from storing it again.
    running_.picture.rgba.clear();
  }
  reads.answered(ticket, outcome, text);
}

}  // namespace quorvel::decoder
