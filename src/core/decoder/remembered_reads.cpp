#include "core/decoder/remembered_reads.h"

#include <cstring>
#include <utility>

namespace quorvel::decoder {
namespace {

bool same_options(const Options& a, const Options& b) {
  return a.qr_only == b.qr_only && a.try_harder == b.try_harder && a.try_rotate == b.try_rotate &&
         a.try_downscale == b.try_downscale;
}

bool same_picture(const RgbaPicture& a, const RgbaPicture& b) {
  return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size() &&
         std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size()) == 0;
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
    if (slot == nullptr) {
      slot = &done_[older_];
      older_ ^= 1u;
    }
    std::swap(*slot, running_);
    running_.ticket = 0;
    running_.picture.rgba.clear();
  }
  reads.answered(ticket, outcome, text);
}

}  // namespace quorvel::decoder
