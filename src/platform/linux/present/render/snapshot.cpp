/*
 * Decides frame by frame whether a picture is due, then draws the scene with its room emoji into a
 * renderer of its own and saves the pixels as a numbered PNG.
 */
#include "platform/linux/present/render/snapshot.h"

#include "platform/linux/present/render/room_emoji.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quorvel::present::render {
namespace {

SnapshotOptions with_folder(SnapshotOptions options) {
  std::error_code error;
  std::filesystem::create_directories(options.dir, error);
  if (error) throw RenderError("snapshots " + options.dir.string() + ": cannot make the folder: " + error.message());
  return options;
}

}  // namespace

// with_folder runs while options_ is initialised, so a folder that cannot be made throws before a
// renderer exists. renderer_ reads options_ and so has to stay declared after it.
SnapshotPresenter::SnapshotPresenter(SnapshotOptions options)
    : options_(with_folder(std::move(options))), renderer_(options_.width, options_.height, options_.fonts) {}

void SnapshotPresenter::present(engine::Engine& engine, const std::vector<engine::LogLine>&) {
  // A negative interval counts as 0, which the test below checks before the modulo to avoid
  // dividing by zero.
  const auto every = static_cast<std::uint64_t>(std::max(options_.every, 0));
  const bool due = requested_ || engine.scene_is_new() || (every > 0 && engine.frame() % every == 0);
  // Without a scene the request stays set and is served by the first later call that has one.
  if (!due || !engine.has_scene()) return;
  requested_ = false;
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(engine.frame()));
  // A landscape scene is pictured on a landscape target of the same size.
  const engine::ScreenSize screen = engine.scene().screen;
  // With 540 x 960 options, a 1920 x 1080 scene is drawn at 960 x 540.
  const int longer = std::max(options_.width, options_.height);
  const int shorter = std::min(options_.width, options_.height);
  if (screen.width > screen.height)
    renderer_.resize(longer, shorter);
  else
    renderer_.resize(options_.width, options_.height);
  renderer_.draw(engine.scene(), {}, room_sprites(engine));
  const std::filesystem::path path = options_.dir / name;
  write_png(path, renderer_.rgba(), renderer_.width(), renderer_.height());
  written_.push_back(path);
}

}  // namespace quorvel::present::render
