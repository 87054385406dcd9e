#pragma once
// Pictures of the screen as PNG files, and the presenter that writes them
// while a session runs headless:
//
//   render::SnapshotOptions options;
//   options.dir = "out";
//   options.every = 30;
//   render::SnapshotPresenter shots(options);
//   app.add_presenter(shots);
//   ...; shots.capture_next();  // after a step that changed the scene
//
// It writes DIR/frame-000123.png (the engine's frame number) when it
// presents every N-th frame, every frame in which a scene is new, and the
// next frame after capture_next(). `every` 0 writes only those last two.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/engine/engine.h"
#include "platform/linux/present/presenter.h"
#include "platform/linux/present/render/render.h"

namespace quorvel::present::render {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

// Throws RenderError naming the file when it cannot be written or read.
void write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, int width, int height);
Picture read_png(const std::filesystem::path& path);

struct SnapshotOptions {
  std::filesystem::path dir;
  int every = 0;
  int width = 540;
  int height = 960;
  FontFiles fonts;
};

class SnapshotPresenter final : public present::Presenter {
 public:
  // Creates DIR if needed; throws RenderError when it cannot.
  explicit SnapshotPresenter(SnapshotOptions options);

  void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) override;
  void capture_next() { requested_ = true; }
  // The files written so far, in order.
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  SnapshotOptions options_;
  Renderer renderer_;
  bool requested_ = false;
  std::vector<std::filesystem::path> written_;
};

}  // namespace quorvel::present::render
