/*
 * Reads a session script from JSON into typed steps and refuses what breaks the format.
 * load_session_script takes the top-level values, then passes each step to step_action, which
 * chooses the type by the step's key and reads the value through the small helpers. Paths in the
 * script are joined to the script's own folder, so they do not depend on the working directory.
 */
#include "app/session_script.h"

#include <cmath>

#include "app/exit_codes.h"
#include "core/scenes/json_reader.h"

namespace quorvel::app {
namespace {

using scenes::JsonCursor;

// JSON numbers arrive as doubles: 2.5 differs from its floor and is refused, as is NaN, which
// equals nothing. The upper bound of 1e9 keeps the cast within the range of int.
int whole_number(const JsonCursor& at, int minimum) {
  const double n = at.number();
  if (n != std::floor(n) || n < minimum || n > 1e9) at.refuse("a whole number of at least " + std::to_string(minimum));
  return static_cast<int>(n);
}

std::pair<std::string, std::string> object_and_text(const JsonCursor& at) {
  // Anything but an array becomes an empty list, so a wrong type and a wrong length meet the same
  // refusal.
  const auto pair = at.json().is_array() ? at.elements() : std::vector<JsonCursor>{};
  if (pair.size() != 2) at.refuse("[object, text]");
  return {pair[0].string(), pair[1].string()};
}

template <std::size_t N>
std::array<float, N> floats(const JsonCursor& at) {
  const auto items = at.json().is_array() ? at.elements() : std::vector<JsonCursor>{};
  if (items.size() != N) at.refuse(std::to_string(N) + " numbers");
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = items[i].single();
  return out;
}

step::Expect expectation(const JsonCursor& at) {
  at.allow_keys({"scene", "object", "text", "position", "scale", "active", "mesh", "playing", "rect"});
  step::Expect e;
  if (auto v = at.find("scene")) e.scene = v->string();
  if (auto v = at.find("object")) e.object = v->string();
  if (auto v = at.find("text")) e.text = v->string();
  if (auto v = at.find("position")) e.position = floats<3>(*v);
  if (auto v = at.find("scale")) e.scale = floats<3>(*v);
  if (auto v = at.find("active")) e.active = v->boolean();
  if (auto v = at.find("mesh")) e.mesh = v->boolean();
  if (auto v = at.find("playing")) e.playing = v->boolean();
  if (auto v = at.find("rect")) e.rect = floats<2>(*v);
  // Asks whether each check is present, not what it holds, so "active": false counts as a check.
  const bool about_object = e.text || e.position || e.scale || e.active || e.mesh || e.playing || e.rect;
  if (!e.scene && !e.object) at.refuse("\"scene\" or \"object\"");
  // An object and its checks must come together: an object with nothing to check is refused, and
  // so is a scene with "text" but no object. A scene may stand alone or beside them.
  if (about_object != e.object.has_value()) at.refuse("\"object\" together with what to check of it");
  return e;
}

StepAction step_action(const JsonCursor& at, const std::filesystem::path& base) {
  const auto members = at.members();
  // With exactly one key, the step's kind is never ambiguous, and front() below has a member to
  // return.
  if (members.size() != 1) at.refuse("a step with exactly one key");
  const auto& [kind, v] = members.front();
  if (kind == "frames") return step::Frames{whole_number(v, 0)};
  if (kind == "settle") return step::Settle{whole_number(v, 1)};
  // The text typed or set may be the access code.
  if (kind == "type") {
    auto [object, text] = object_and_text(v.secret());
    return step::Type{object, text};
  }
  if (kind == "click") return step::Click{v.string()};
  if (kind == "camera") {
    auto source = v.nullable_string();
    // A null leaves the source empty. An absolute path replaces `base` when joined, so it is used
    // as given.
    return step::Camera{source ? std::optional(base / *source) : std::nullopt};
  }
  if (kind == "pause") return step::Pause{v.boolean()};
  if (kind == "set") {
    auto [object, text] = object_and_text(v.secret());
    return step::Set{object, text};
  }
  if (kind == "say") return step::Say{v.string()};
  if (kind == "expect") return expectation(v);
  v.refuse("a step: frames, settle, type, click, camera, pause, set, say or expect");
}

// The script's [database] table, as TOML text, read like the settings' own.
DatabaseSettings database_table(const JsonCursor& at, const std::filesystem::path& file) {
  toml::table table;
  // Values are read as strings, so a number or boolean has to be quoted in the script.
  for (const auto& [key, value] : at.members()) table.insert(key, value.string());
  return database_settings(table, file.string(), file.parent_path());
}

}  // namespace

SessionScript load_session_script(const std::filesystem::path& file) {
  const JsonCursor root = JsonCursor::open(file);
  root.allow_keys({"settings", "scenes", "start", "frame_time", "database", "steps"});
  const std::filesystem::path base = file.parent_path();
  SessionScript s;
  s.file = file;
  if (auto v = root.find("settings")) s.settings = base / v->string();
  if (auto v = root.find("scenes")) s.scenes = base / v->string();
  if (auto v = root.find("start")) s.start = v->string();
  if (auto v = root.find("frame_time")) {
    const double t = v->number();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(t > 0.0 && t <= 10.0)) v->refuse("seconds per frame, above 0 and at most 10");
    s.frame_time = static_cast<float>(t);
  }
  if (auto v = root.find("database")) s.database = database_table(v->secret(), file);
  // "steps" is fetched with at() where the optional keys use find(). Each step keeps its JSON
  // path, which failure messages later name.
  for (const auto& step : root.at("steps").elements()) s.steps.push_back({step.path(), step_action(step, base)});
  return s;
}

}  // namespace quorvel::app
