#pragma once
// The sync result panels. Five of them are one design: in every frame
// step, while the watched slot holds the watched text, set the element's
// scale; otherwise leave it as it is. The table below gives each its class
// name, slot, text and scale. The success panel also resets the main scene
// (`clear`); the two wrong-code panels hide on `g`; `cancell` dismisses a
// refusal with a click.

#include <array>
#include <string>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/math.h"

namespace quorvel::sync {

inline constexpr const char* kMainScene = "Quorvel";
inline constexpr const char* kClosed = "closee";
inline constexpr const char* kDismissed = "w";
inline constexpr engine::Vec3 kHidden{0.0f, 0.0f, 0.0f};
inline constexpr float kClearedX = -1100.0f;
inline constexpr float kClearedY = -150.0f;

struct PanelKind {
  enum class Role { watch, hide_on_g, success };
  const char* class_name;
  const char* slot;     // the watched slot's field name
  const char* watched;  // the text that sets the scale
  engine::Vec3 scale;
  bool copies;  // keeps a copy of the watched text (`a`)
  Role role;
};

inline constexpr std::array<PanelKind, 5> kPanels{{
    {"GONE", "nom4", "ACTIVATE", {0.0f, 0.0f, 0.0f}, true, PanelKind::Role::watch},
    {"spawn", "nom4", "ACTIVATE", {0.2f, 0.2f, 0.2f}, true, PanelKind::Role::success},
    {"forwrong", "nom5", "wrong", {0.4f, 0.08f, 0.2f}, false, PanelKind::Role::hide_on_g},
    {"wr2", "nom5", "wrong", {0.25f, 0.25f, 0.25f}, false, PanelKind::Role::hide_on_g},
    {"bases", "nom5", "closee", {0.0f, 0.0f, 0.0f}, true, PanelKind::Role::watch},
}};

class Panel : public engine::Behaviour {
 public:
  explicit Panel(const PanelKind& kind) : kind_(kind) {}
  const PanelKind& kind() const { return kind_; }

  board::TextSlot watched;  // registered under kind().slot

  void on_frame() override;

 protected:
  void set_scale(engine::Vec3 scale);

 private:
  const PanelKind& kind_;
  engine::Vec3 temp_;  // the scale about to be set
  std::string a_;      // this frame's copy of the watched text
};

// forwrong, wr2.
class HidingPanel final : public Panel {
 public:
  using Panel::Panel;
  void g() { set_scale(kHidden); }
};

// spawn: the success panel.
class Spawn final : public Panel {
 public:
  using Panel::Panel;
  board::TextSlot nom5;  // the panel state
  board::TextSlot nom6;  // emptied by clear

  void on_create() override;
  void clear();
};

class Cancell final : public engine::Behaviour {
 public:
  board::TextSlot nom5;
  void on_click() override { nom5.write(kDismissed); }
};

}  // namespace quorvel::sync
