// The barcode reader: random pictures, sizes, formats and options. A decode
// either finds nothing, finds a code, reports the QR library's own failure,
// or refuses with DecodeError exactly when the request cannot be met, and never reads past the buffer, not even
// inside the QR library (which is not instrumented): the buffer ends where
// an unreadable page begins.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "core/decoder/decoder.h"
#include "support.h"

namespace {

using namespace quorvel;

// Bytes that end exactly at an inaccessible page.
class GuardedBuffer {
 public:
  GuardedBuffer(const std::uint8_t* data, std::size_t size) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (size + page - 1) / page + 1;
    length_ = pages * page;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) fuzz::finding("mmap failed");
    base_ = static_cast<std::uint8_t*>(map);
    std::uint8_t* guard = base_ + length_ - page;
    if (mprotect(guard, page, PROT_NONE) != 0) fuzz::finding("mprotect failed");
    begin_ = guard - size;
    if (size != 0) std::memcpy(begin_, data, size);
  }
  ~GuardedBuffer() { munmap(base_, length_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::span<const std::uint8_t> span() const { return {begin_, size_}; }

 private:
  std::size_t size_;
  std::size_t length_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* begin_ = nullptr;
};

// The first bytes of the input choose the request, the rest are the pixels.
struct Request {
  int width = 0, height = 0;
  decoder::BitmapFormat format = decoder::BitmapFormat::Unknown;
  decoder::Options options;
};

constexpr std::size_t kHeader = 8;

int side(std::uint8_t low, std::uint8_t high) {
  // Mostly small sides that fit the buffer; now and then huge or not positive.
  const int raw = low | (high << 8);
  if ((high & 0xC0) == 0xC0) return raw % 2 == 0 ? -raw : raw << 15;
  return raw % 512;
}

Request request_from(const std::uint8_t* d) {
  Request r;
  r.width = side(d[0], d[1]);
  r.height = side(d[2], d[3]);
  static constexpr int kFormats[] = {0, 1, 3, 9, 10, 2, -1, 11};
  r.format = static_cast<decoder::BitmapFormat>(kFormats[d[4] % 8]);
  r.options.qr_only = (d[5] & 1) == 0;
  r.options.try_harder = (d[5] & 2) != 0;
  r.options.try_rotate = (d[5] & 4) != 0;
  r.options.try_downscale = (d[5] & 8) != 0;
  static constexpr int kHalf[] = {720, 0, 1, 2, 3, 8, 16, 64};
  r.options.half_retry_from = kHalf[d[6] % 8];
  return r;
}

bool can_decode(const Request& r, std::size_t bytes) {
  const int per_pixel = decoder::bytes_per_pixel(r.format);
  if (per_pixel == 0 || r.width <= 0 || r.height <= 0) return false;
  const auto need = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) *
                    static_cast<std::uint64_t>(per_pixel);
  return need <= bytes && need <= 0x7fffffff;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const Request r = request_from(data);
  const GuardedBuffer pixels(data + kHeader, size - kHeader);
  const decoder::BarcodeReader fresh(r.options);
  // A reader that has seen every earlier picture of these options: what it
  // keeps between decodes must not change an answer.
  static std::map<std::pair<int, int>, decoder::BarcodeReader> seasoned;
  const decoder::BarcodeReader& kept =
      seasoned.try_emplace({data[5] & 0x0F, r.options.half_retry_from}, r.options).first->second;
  const bool possible = can_decode(r, pixels.span().size());
  try {
    const auto found = fresh.decode(pixels.span(), r.width, r.height, r.format);
    fuzz::check(possible, "decoded a request that cannot be met");
    const auto again = kept.decode(pixels.span(), r.width, r.height, r.format);
    fuzz::check(found.has_value() == again.has_value() && (!found || found->text == again->text),
                "a reader that decoded other pictures gave another answer");
  } catch (const decoder::LibraryFailure& e) {
    fuzz::check(possible, "handed the library a request that cannot be met", e.what());
  } catch (const decoder::DecodeError& e) {
    fuzz::check(!possible, "refused a request that can be met", e.what());
  }
  return 0;
}
