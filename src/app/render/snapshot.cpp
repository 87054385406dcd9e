/*
 * Draws the engine's current scene in the present stage of the frames that are due and writes each
 * as a PNG. The presenter owns the state and the stage hook holds it weakly, so the options, the
 * renderer and the list of written files end with the presenter.
 */
#include "app/render/snapshot.h"

#include <cstdio>
#include <string>

namespace quorvel::render {

struct SnapshotPresenter::State {
  // The renderer is built from the member options, not from o, so options must stay declared above
  // it.
  State(SnapshotOptions o) : options(std::move(o)), renderer(options.width, options.height, options.fonts) {}

  SnapshotOptions options;
  Renderer renderer;
  bool requested = false;
  std::vector<std::filesystem::path> written;

  void present(const engine::Engine& engine) {
    const bool due = requested || engine.scene_is_new() ||
                     (options.every > 0 && engine.frame() % static_cast<std::uint64_t>(options.every) == 0);
    // A request made while no scene is loaded stays set, since it is cleared further down.
    if (!due || !engine.has_scene()) return;
    requested = false;
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.png",
                  static_cast<unsigned long long>(engine.frame()));
    renderer.draw(engine.scene());
    const std::filesystem::path path = options.dir / name;
    write_png(path, renderer.rgba(), renderer.width(), renderer.height());
    written.push_back(path);
  }
};

SnapshotPresenter::SnapshotPresenter(engine::Engine& engine, SnapshotOptions options) {
  std::error_code error;
  std::filesystem::create_directories(options.dir, error);
  if (error)
    throw RenderError("snapshots " + options.dir.string() + ": cannot make the folder: " +
                      error.message());
  state_ = std::make_shared<State>(std::move(options));
  std::weak_ptr<State> weak = state_;
  engine.on_stage(engine::Stage::present, [weak, &engine] {
    if (auto state = weak.lock()) state->present(engine);
  });
}

SnapshotPresenter::~SnapshotPresenter() = default;

void SnapshotPresenter::capture_next() { state_->requested = true; }

const std::vector<std::filesystem::path>& SnapshotPresenter::written() const {
  return state_->written;
}

}  // namespace quorvel::render
