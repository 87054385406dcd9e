// Cost of one camera frame for the scanner, at 640x480, 1280x720 and
// 1920x1080 RGBA, without a code in view (most frames) and with one:
//   Scanner          the scanner's own path: camera image, details line,
//                    decode, slot writes (what runs on the main thread)
//   Decoder          our decoder alone, on the same buffer
//   Library          zxing-cpp called directly with the same settings: the
//                    whole frame, then the half view when it found nothing
//   LibraryDefaults  zxing-cpp with its own defaults, full resolution
//   ReadOnce         one pass over the frame's bytes: the memory floor

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/engine/engine.h"
#include "core/scan/main_runtime_behaviour.h"
#include "picture_set.h"

namespace {

using quorvel::camera::Image;
constexpr std::array<std::array<int, 2>, 3> kSizes{{{640, 480}, {1280, 720}, {1920, 1080}}};
const std::string kPayload = "https://event.example.org/#/speaker/01";

std::filesystem::path picture_file(int size, bool code) {
  const auto [w, h] = kSizes[static_cast<std::size_t>(size)];
  const auto dir = std::filesystem::temp_directory_path() / "quorvel-scan-bench";
  std::filesystem::create_directories(dir);
  const auto file = dir / (std::to_string(w) + (code ? "-code.png" : "-none.png"));
  if (!std::filesystem::exists(file)) {
    quorvel::test::Placement pl;
    pl.width = w;
    pl.height = h;
    // a code held at arm's length: about a third of the picture's height
    pl.module = h / 3.0 / (quorvel::test::encode_qr(kPayload).size + 8);
    pl.angle = 8;
    pl.dark = 40;
    pl.light = 200;
    pl.noise = 4;
    pl.center_x = 0.55;
    quorvel::test::write_picture(file, quorvel::test::render_qr(code ? kPayload : "", pl));
  }
  return file;
}

const Image& frame(int size, bool code) {
  static std::map<std::pair<int, bool>, Image> frames;
  auto it = frames.find({size, code});
  if (it == frames.end())
    it = frames.emplace(std::pair{size, code}, quorvel::bench::camera_image_of(picture_file(size, code))).first;
  return it->second;
}

void label(benchmark::State& state) {
  const auto [w, h] = kSizes[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (state.range(1) != 0 ? " code" : " no code"));
}

void check_read(benchmark::State& state, bool read) {
  if (read != (state.range(1) != 0)) state.SkipWithError("the code was not read as expected");
}

// The scanner in a scene of its own, shown the picture by the camera engine.
void Scanner(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool code = state.range(1) != 0;
  quorvel::engine::Engine engine([](const std::string& name) {
    auto scene = std::make_unique<quorvel::engine::Scene>(name);
    auto& o = scene->add_object("camera");
    o.ar_camera = true;
    o.text = quorvel::engine::TextElement{};
    o.image = quorvel::engine::RawImage{};
    scene->add_object("count").text = quorvel::engine::TextElement{"0"};
    auto s = std::make_unique<quorvel::scan::MainRuntimeBehaviour>();
    s->scannedText = quorvel::board::TextSlot(&*o.text);
    s->zeroget = quorvel::board::TextSlot(&*scene->find("count")->text);
    s->cameraFeed = &*o.image;
    scene->attach(o, std::move(s), "scanner", "MainRuntimeBehaviour");
    return scene;
  });
  auto camera = quorvel::camera::install(engine);
  camera->set_source(picture_file(size, code));
  engine.start("Quorvel");
  engine.run_frame();
  auto& scanner = static_cast<quorvel::scan::MainRuntimeBehaviour&>(*engine.scene().find_behaviour("scanner"));
  for (auto _ : state) {
    scanner.OnTrackablesUpdate();
    benchmark::DoNotOptimize(engine.log().take_lines());
  }
  check_read(state, engine.scene().find("camera")->text->text == kPayload);
  label(state);
}

void Decoder(benchmark::State& state) {
  const Image& image = frame(static_cast<int>(state.range(0)), state.range(1) != 0);
  const quorvel::decoder::BarcodeReader reader;
  bool read = false;
  for (auto _ : state) {
    auto r =
        reader.decode(image.pixels, image.buffer_width, image.buffer_height, quorvel::decoder::BitmapFormat::RGBA32);
    read = r.has_value();
    benchmark::DoNotOptimize(r);
  }
  check_read(state, read);
  label(state);
}

ZXing::ImageView view_of(const Image& image) {
  return {image.pixels.data(), image.buffer_width, image.buffer_height, ZXing::ImageFormat::RGBX};
}

void Library(benchmark::State& state) {
  const Image& image = frame(static_cast<int>(state.range(0)), state.range(1) != 0);
  const quorvel::decoder::Options o;
  const auto hints = ZXing::DecodeHints()
                         .setFormats(ZXing::BarcodeFormat::QRCode)
                         .setTryHarder(false)
                         .setTryRotate(false)
                         .setTryDownscale(false);
  const bool retry = std::min(image.buffer_width, image.buffer_height) >= o.half_retry_from;
  bool read = false;
  for (auto _ : state) {
    auto r = ZXing::ReadBarcode(view_of(image), hints);
    if (!r.isValid() && retry) r = ZXing::ReadBarcode(view_of(image).subsampled(2), hints);
    read = r.isValid();
    benchmark::DoNotOptimize(r);
  }
  check_read(state, read);
  label(state);
}

void LibraryDefaults(benchmark::State& state) {
  const Image& image = frame(static_cast<int>(state.range(0)), state.range(1) != 0);
  bool read = false;
  for (auto _ : state) {
    auto r = ZXing::ReadBarcode(view_of(image));
    read = r.isValid();
    benchmark::DoNotOptimize(r);
  }
  check_read(state, read);
  label(state);
}

void ReadOnce(benchmark::State& state) {
  const Image& image = frame(static_cast<int>(state.range(0)), state.range(1) != 0);
  const std::size_t words = image.pixels.size() / 8;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t w;
      std::memcpy(&w, image.pixels.data() + i * 8, 8);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  label(state);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int code = 0; code < 2; ++code)
    for (int size = 0; size < 3; ++size) b->Args({size, code});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(Scanner)->Apply(sizes);
BENCHMARK(Decoder)->Apply(sizes);
BENCHMARK(Library)->Apply(sizes);
BENCHMARK(LibraryDefaults)->Apply(sizes);
BENCHMARK(ReadOnce)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
