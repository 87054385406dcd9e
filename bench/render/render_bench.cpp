// What drawing one frame costs the window (and a snapshot): a screen like
// the main scene's, with a live camera picture, panels, controls, counters
// that change every frame and 25 emoji in flight.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/linux/present/render/render.h"
#include "platform/linux/present/render/snapshot.h"

namespace {

using namespace quorvel;

// A portrait scene built once and then altered in place by `advance`, so the objects stay the same
// from frame to frame and only their contents move on.
struct Screen {
  engine::Scene scene{"Quorvel"};
  std::shared_ptr<engine::Texture> camera = std::make_shared<engine::Texture>();
  // Borrowed from `scene`, which owns the objects; `counter` below is borrowed the same way.
  std::vector<engine::SceneObject*> emoji;
  engine::SceneObject* counter = nullptr;

  Screen() {
    camera->width = 640;
    camera->height = 480;
    camera->rgba.assign(640u * 480u * 4u, 255);  // opaque, as camera pictures are
    auto& feed = scene.add_object("feed");
    feed.position = {540, 960, 0};
    feed.image = engine::RawImage{camera};
    feed.rect = engine::RectElement{1080, 1920};
    auto& overlay = scene.add_object("overlay");
    overlay.position = {540, 1760, 0};
    overlay.rect = engine::RectElement{960, 150};
    overlay.text = engine::TextElement{"Point the camera at your sync code, then tap Sync", false};
    auto& scanned = scene.add_object("scanned");
    scanned.position = {540, 1620, 0};
    scanned.text = engine::TextElement{"https://event.example.org/#/speaker/09", true};
    for (int i = 0; i < 2; ++i) {
      auto& b = scene.add_object("button" + std::to_string(i));
      b.position = {380.0f + 320.0f * static_cast<float>(i), 1490, 0};
      b.rect = engine::RectElement{280, 100};
      b.text = engine::TextElement{i == 0 ? "Sync" : "Done", false};
      b.button = engine::Button{};
    }
    const char* faces[] = {"\xF0\x9F\x98\xA0", "\xF0\x9F\x98\x86", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x91\x8D",
                           "\xF0\x9F\x98\xA2"};
    // Five columns at x = 108, 324, 540, 756 and 972, each with a button, a tally and five emoji.
    // The emoji names run from emoji0 to emoji24 through k * 5 + m.
    for (int k = 0; k < 5; ++k) {
      auto& b = scene.add_object("reaction" + std::to_string(k));
      b.position = {108.0f + 216.0f * static_cast<float>(k), 300, 0};
      b.scale = {2.5491f, 2.5491f, 2.5491f};
      b.rect = engine::RectElement{80, 80};
      b.text = engine::TextElement{faces[k], false};
      auto& tally = scene.add_object("tally" + std::to_string(k));
      tally.position = {108.0f + 216.0f * static_cast<float>(k), 150, 0};
      tally.text = engine::TextElement{"0", false};
      // Overwritten in each pass, so the one left to change is tally4.
      counter = &tally;
      for (int m = 0; m < 5; ++m) {
        auto& e = scene.add_object("emoji" + std::to_string(k * 5 + m));
        e.text = engine::TextElement{faces[k], false};
        emoji.push_back(&e);
      }
    }
  }

  // What changes between two frames: the camera picture, where the emoji
  // are and one counter's text.
  void advance(int frame) {
    // Writes the first byte of one of the first 1000 pixels, leaving its alpha at 255. Frame 1001
    // sets byte 4 to 233, which is 1001 modulo 256. The version goes up with each such edit.
    camera->rgba[static_cast<std::size_t>(frame % 1000) * 4] = static_cast<std::uint8_t>(frame);
    ++camera->version;
    // Each emoji gets its own offset and wraps at the screen's edges: at frame 200, emoji 3 is at
    // x = (1400 + 120) % 1080 = 440 and y = (2600 + 210) % 1920 = 890.
    for (std::size_t i = 0; i < emoji.size(); ++i)
      emoji[i]->position = {static_cast<float>((frame * 7 + static_cast<int>(i) * 40) % 1080),
                            static_cast<float>((frame * 13 + static_cast<int>(i) * 70) % 1920), 0};
    counter->text->text = std::to_string(frame);
  }
};

// The scene and renderer are made before the loop, so their setup isn't timed, while the small
// cost of `advance` is. The renderer is kept across frames, as one drawing a running scene would
// be.
void BM_DrawFrame(benchmark::State& state) {
  Screen screen;
  present::render::Renderer renderer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int frame = 0;
  for (auto _ : state) {
    screen.advance(++frame);
    renderer.draw(screen.scene);
    benchmark::DoNotOptimize(renderer.rgba().data());
  }
}
// Width, then height. The second size has four times the pixels of the first, which shows how the
// cost grows with the output's size.
BENCHMARK(BM_DrawFrame)->Args({540, 960})->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// The projector's display (like scenes/room.json): a landscape screen of
// five faces and five large totals, one of which changes every frame, and
// 50 room emoji in flight over it.
struct RoomDisplay {
  engine::Scene scene{"room"};
  // Kept outside the scene and handed to `draw` beside it, unlike the emoji of `Screen`, which are
  // scene objects.
  std::vector<present::render::Sprite> sprites;
  engine::SceneObject* total = nullptr;

  RoomDisplay() {
    // The positions below are laid out for this landscape size; the five columns fall at x = 192,
    // 576, 960, 1344 and 1728.
    scene.screen = {1920.0f, 1080.0f};
    auto& title = scene.add_object("title");
    title.position = {960, 980, 0};
    title.scale = {1.4f, 1.4f, 1};
    title.text = engine::TextElement{"Live reactions", false};
    const char* faces[] = {"\xF0\x9F\x98\xA0", "\xF0\x9F\x98\x86", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xF0\x9F\x91\x8D",
                           "\xF0\x9F\x98\xA2"};
    for (int k = 0; k < 5; ++k) {
      const float x = 192.0f + 384.0f * static_cast<float>(k);
      auto& face = scene.add_object("face" + std::to_string(k));
      face.position = {x, 660, 0};
      face.scale = {1.5f, 1.5f, 1};
      face.text = engine::TextElement{faces[k], false};
      auto& t = scene.add_object("total" + std::to_string(k));
      t.position = {x, 400, 0};
      t.scale = {3, 3, 1};
      t.text = engine::TextElement{"1234", false};
      total = &t;
    }
    // Ten sprites of each face. Position and alpha here are placeholders that the first `advance`
    // replaces, so it has to run before drawing.
    for (int i = 0; i < 50; ++i) sprites.push_back({faces[i % 5], 0, 0, 96.0f, 1.0f});
  }
  void advance(int frame) {
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      // At frame 700, sprite 2 is at x = (2100 + 74) % 1920 = 254 and y = (7700 + 194) % 1080 =
      // 334.
      sprites[i].x = static_cast<float>((frame * 3 + static_cast<int>(i) * 37) % 1920);
      sprites[i].y = static_cast<float>((frame * 11 + static_cast<int>(i) * 97) % 1080);
      // Every fourth sprite, 13 of the 50, is half transparent, and the same ones in each frame,
      // so the blending load stays even.
      sprites[i].alpha = i % 4 == 0 ? 0.5f : 1.0f;  // some fading out
    }
    // Starting from 1000 keeps the text at four digits, like the other totals, up to frame 8999.
    total->text->text = std::to_string(1000 + frame);
  }
};

void BM_RoomDisplay(benchmark::State& state) {
  RoomDisplay display;
  present::render::Renderer renderer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int frame = 0;
  for (auto _ : state) {
    display.advance(++frame);
    renderer.draw(display.scene, {}, display.sprites);
    benchmark::DoNotOptimize(renderer.rgba().data());
  }
}
BENCHMARK(BM_RoomDisplay)->Args({1920, 1080})->Args({960, 540})->Unit(benchmark::kMillisecond);

// A snapshot: drawing and writing the PNG file.
void BM_Snapshot(benchmark::State& state) {
  Screen screen;
  present::render::Renderer renderer(540, 960);
  // Each pass writes to this same path, so there is one file to remove at the end.
  const auto file = std::filesystem::temp_directory_path() / "quorvel-render-bench.png";
  int frame = 0;
  for (auto _ : state) {
    screen.advance(++frame);
    renderer.draw(screen.scene);
    // Timed together with the drawing, so the disk's speed is part of the result.
    present::render::write_png(file, renderer.rgba(), renderer.width(), renderer.height());
  }
  // After the loop, so the removal isn't timed.
  std::filesystem::remove(file);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

}  // namespace

// Outside the unnamed namespace because the macro defines `main`, which has to be global.
BENCHMARK_MAIN();
