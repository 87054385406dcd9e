#include "core/sync/panels.h"

#include "core/engine/engine.h"
#include "core/engine/scene_object.h"
#include "core/startup/frame_pacing.h"

namespace quorvel::sync {

void Panel::on_frame() {
  const std::string& text = watched.read();
  if (kind_.copies) a_ = text;
  if (text == kind_.watched) set_scale(kind_.scale);
}

void Panel::set_scale(engine::Vec3 scale) {
  temp_ = scale;
  object().scale = temp_;
}

void Spawn::on_create() { startup::pace_frames(engine()); }

void Spawn::clear() {
  nom6.write("");
  nom5.write(kClosed);
  object().position = {kClearedX, kClearedY, object().position.z};
  engine().load_scene(kMainScene);
}

}  // namespace quorvel::sync
