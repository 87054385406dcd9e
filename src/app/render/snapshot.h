#pragma once
// Pictures of the screen as PNG files, and the presenter that writes them
// while a session runs headless:
//
//   render::SnapshotPresenter shots(engine, {.dir = "out", .every = 30});
//   ... engine.run_frame() ...; shots.capture_next();  // after a step that changed the scene
//
// It writes DIR/frame-000123.png (the engine's frame number) in the present
// stage of every N-th frame, of every frame in which a scene is new, and of
// the next frame after capture_next(). `every` 0 writes only those last two.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "app/render/render.h"
#include "platform/engine/engine.h"

namespace quorvel::render {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

// Throws RenderError naming the file when it cannot be written or read.
void write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width,
               int height);
Picture read_png(const std::filesystem::path& path);

struct SnapshotOptions {
  std::filesystem::path dir;
  int every = 0;
  int width = 540;
  int height = 960;
  FontFiles fonts;
};

class SnapshotPresenter {
 public:
  // Creates DIR if needed and hooks the engine's present stage; the hook
  // does nothing once the presenter is gone.
  SnapshotPresenter(engine::Engine& engine, SnapshotOptions options);
  ~SnapshotPresenter();
  SnapshotPresenter(const SnapshotPresenter&) = delete;
  SnapshotPresenter& operator=(const SnapshotPresenter&) = delete;

  void capture_next();
  // The files written so far, in order.
  const std::vector<std::filesystem::path>& written() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::render
