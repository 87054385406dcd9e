#pragma once
// The reads a library answers later, remembered for the picture they read:
// the engine's frames outpace a camera's, so a scanner hands the picture it
// handed a frame ago again, and the library would find in it what it found
// before. A read of such a picture is answered from here, at once, as a
// read that finished before the next frame: AsyncReads hands its answer to
// the next decode, exactly as the library's (the scan window unchanged).
//
//   RememberedReads memo;
//   AsyncReads reads([&](const RgbaPicture& p, const Options& o, unsigned ticket) {
//     if (!memo.answer(reads, p, o, ticket)) library_read(p, o, ticket);   // answers through memo.answered
//   });

#include <array>
#include <cstddef>
#include <string>

#include "core/decoder/async_reads.h"

namespace quorvel::decoder {

class RememberedReads {
 public:
  // When `picture` with `options` was read before, hands `reads` that
  // read's answer for `ticket` and says true; else remembers that `ticket`
  // reads it and says false.
  bool answer(AsyncReads& reads, const RgbaPicture& picture, const Options& options, unsigned ticket);
  // The library's answer to `ticket`, handed on to `reads`; a picture found
  // or found empty is remembered (a failure is not: it may not happen again).
  void answered(AsyncReads& reads, unsigned ticket, int outcome, const std::string& text);

 private:
  struct Read {
    RgbaPicture picture;
    Options options;
    unsigned ticket = 0;
    int outcome = 0;
    std::string text;
  };
  // The last picture of each of two sizes: a full view and its half view.
  std::array<Read, 2> done_;
  std::size_t older_ = 0;
  Read running_;
};

}  // namespace quorvel::decoder
