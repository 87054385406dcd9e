// Load driver: how many pictures of the varied set each decoder setting
// reads exactly, how many it reads wrongly, and what it costs per frame.
//
//   scan_accuracy [COUNT] [FOLDER]     (defaults: 120, a temporary folder)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/decoder/decoder.h"
#include "picture_set.h"

using quorvel::decoder::BarcodeReader;
using quorvel::decoder::BitmapFormat;
using quorvel::decoder::Options;

namespace {

// One row of the table: the name is printed as it stands, and the options build the reader that
// the whole row is measured with.
struct Setting {
  const char* name;
  Options options;
};

// Times whole decodes and drops their results, so a picture without a code costs a fair sample
// too. The middle value keeps a single interrupted run from moving the figure: 3 runs take the
// second smallest, 31 the sixteenth. runs must be at least 1, as the last line indexes the
// samples.
double median_ms(const BarcodeReader& reader, const quorvel::camera::Image& image, int runs) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    (void)reader.decode(image.pixels, image.buffer_width, image.buffer_height, BitmapFormat::RGBA32);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 120;
  const std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path() / "quorvel-scan-set";
  const auto set = quorvel::bench::make_picture_set(folder, count);
  // One picture without a code per size, in the same order as the sizes of the set, so that index
  // k means the same size here and in the per-size results below.
  std::vector<quorvel::camera::Image> empty;
  for (int i = 0; i < 3; ++i) {
    const int w = i == 0 ? 640 : i == 1 ? 1280 : 1920, h = i == 0 ? 480 : i == 1 ? 720 : 1080;
    const auto file = folder / ("empty-" + std::to_string(w) + ".jpg");
    quorvel::test::write_picture(file, quorvel::test::render_background(w, h, 99));
    empty.push_back(quorvel::bench::camera_image_of(file));
  }

  // The values go by position: QR only, try-harder, try-rotate, downscale, then the line count for
  // the half retry. A field added in the middle of Options would shift them without an error where
  // the types convert.
  Options library{false, true, true, true, 0};
  // The row built from Options{} follows the decoder's defaults, while its name is fixed text;
  // change both together.
  const std::vector<Setting> settings{
      {"all formats, try-harder, try-rotate, downscale (library defaults)", library},
      {"QR only, try-harder, try-rotate, downscale", {true, true, true, true, 0}},
      {"QR only, no retries, full resolution", {true, false, false, false, 0}},
      {"QR only, no retries, library downscale", {true, false, false, true, 0}},
      {"QR only, no retries, full, then half from 720 lines (chosen)", Options{}},
      {"QR only, no retries, full, then half from 480 lines", {true, false, false, false, 480}},
      {"QR only, no retries, full, then half at every size", {true, false, false, false, 2}},
  };
  std::printf("%d pictures (%s)\n\n", count, folder.c_str());
  std::printf("%-66s %6s %6s %7s %7s %7s %7s %7s %7s\n", "setting", "read", "wrong", "480 no", "480 qr", "720 no",
              "720 qr", "1080 no", "1080 qr");
  std::printf("%-66s %14s %63s\n", "", "", "read at 480 / 720 / 1080");
  for (const Setting& s : settings) {
    const BarcodeReader reader(s.options);
    int read = 0, wrong = 0;
    std::array<int, 3> read_by_size{};
    std::vector<std::vector<double>> with_code(3);
    for (std::size_t i = 0; i < set.size(); ++i) {
      const auto& p = set[i];
      const auto result =
          reader.decode(p.image.pixels, p.image.buffer_width, p.image.buffer_height, BitmapFormat::RGBA32);
      // A picture ends in one of three ways: read exactly, read with another text, or not read,
      // which adds to neither counter.
      if (result && result->text == p.payload) {
        ++read;
        // i % 3 is the size index because make_picture_set picks the size by the same remainder;
        // another number of sizes there has to be carried through here.
        ++read_by_size[i % 3];
      }
      if (result && result->text != p.payload) {
        ++wrong;
        std::printf("  WRONG %s: %s\n", p.file.c_str(), p.label.c_str());
      }
      // Timed apart from the decode above, and for missed pictures as well, so the "qr" columns
      // include the cost of failing.
      with_code[i % 3].push_back(median_ms(reader, p.image, 3));
    }
    std::printf("%-66s %5.1f%% %6d", s.name, 100.0 * read / count, wrong);
    // Integer division rounding up: 120 pictures give 40 per size. The shares are exact for all
    // three sizes when count is a multiple of three.
    const double per_size = (count + 2) / 3;
    for (int k = 0; k < 3; ++k) {
      auto& v = with_code[static_cast<std::size_t>(k)];
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      // The first figure is the median of 31 decodes of one empty picture, the second the median
      // over the pictures of that size, each already a median of three.
      std::printf(" %7.2f %7.2f", median_ms(reader, empty[static_cast<std::size_t>(k)], 31), v[v.size() / 2]);
    }
    std::printf("   %5.1f%% %5.1f%% %5.1f%%\n", 100.0 * read_by_size[0] / per_size, 100.0 * read_by_size[1] / per_size,
                100.0 * read_by_size[2] / per_size);
    // It is enough that the variable exists, whatever its value. The extra decodes come after this
    // row's timings, so they don't disturb them.
    if (std::getenv("SCAN_ACCURACY_MISSES") != nullptr)
      for (const auto& p : set) {
        const auto r = reader.decode(p.image.pixels, p.image.buffer_width, p.image.buffer_height, BitmapFormat::RGBA32);
        if (!r) std::printf("  missed %s: %s\n", p.file.c_str(), p.label.c_str());
      }
  }
  std::printf(
      "\ncolumns: share of pictures read exactly, pictures read wrongly, median ms per frame "
      "without a code and with one, at 640x480, 1280x720 and 1920x1080, then the share read "
      "at each size\n");
  return 0;
}
