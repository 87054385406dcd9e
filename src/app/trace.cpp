/*
 * Builds one JSON line per frame out of what changed since the frame before. present takes a
 * snapshot with observe, compares it with the one kept in last_, joins the sections, the log and
 * the room's news into a line, and stores the new snapshot. It relies on being called for
 * successive frames in order, since each line is relative to the previous call.
 */
#include "app/trace.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/room/feed.h"

namespace quorvel::app {
namespace {

std::string quoted(const std::string& text) { return json_quoted(text); }

std::string json_vec(const engine::Vec3& v) {
  return "[" + shortest_float(v.x) + "," + shortest_float(v.y) + "," + shortest_float(v.z) + "]";
}

// `"key":{"id":value,...}` over the objects whose part `changed` says so.
template <class Changed, class Value>
std::string section(const char* key, const std::map<std::string, ObjectState>& now, Changed changed, Value value) {
  std::string out = std::string("\"") + key + "\":{";
  bool first = true;
  // The map's order fixes the order of ids, so equal states give equal text. With nothing selected
  // the section is still written, as an empty object.
  for (const auto& [id, state] : now) {
    if (!changed(id, state)) continue;
    out += (first ? "" : ",") + quoted(id) + ":" + value(state);
    first = false;
  }
  return out + "}";
}

}  // namespace

std::string json_quoted(const std::string& text) {
  // An indent of -1 keeps the JSON on one line, and `false` leaves non-ASCII text as it is. The
  // replace handler matters because the default one throws on invalid UTF-8.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortest_float(float value) {
  // Also catches negative zero, which to_chars would write as "-0".
  if (value == 0.0f) return "0";
  // The shortest form of a float takes about 15 characters at most, as in -1.1754944e-38, so the
  // buffer cannot run out and r.ec needs no test.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::map<std::string, ObjectState> observe(const engine::Scene& scene) {
  std::map<std::string, ObjectState> states;
  for (const auto& o : scene.objects()) {
    ObjectState& s = states[o->id()];
    // An object with no text element keeps an empty optional, which leaves it out of "texts".
    if (o->text) s.text = o->text->shown();
    s.position = o->position;
    s.scale = o->scale;
    s.active = o->active;
  }
  return states;
}

namespace {

// ,"room":{"heart":{"total":N,"launched":K},...} on a frame with news.
std::string room_section(const room::Feed& feed) {
  std::string out;
  for (std::size_t k = 0; k < room::Feed::kKinds; ++k) {
    const auto& news = feed.news()[k];
    if (!news) continue;
    out += std::string(out.empty() ? "" : ",") + quoted(std::string(room::kRoomEmoji[k].reaction)) +
           ":{\"total\":" + std::to_string(news->total) + ",\"launched\":" + std::to_string(news->launched) + "}";
  }
  // Starts with a comma because it is appended after the log; without news it adds nothing, not
  // even an empty object.
  return out.empty() ? out : ",\"room\":{" + out + "}";
}

}  // namespace

void TracePresenter::present(engine::Engine& engine, const std::vector<engine::LogLine>& log) {
  const bool loaded = engine.scene_is_new();
  // An id may occur in two scenes, and the old scene's state must not hide a value in the new one.
  if (loaded) last_.clear();
  const auto now = observe(engine.scene());
  // `member` picks the part to compare. An object not seen before counts as changed in every part;
  // one that has gone is not reported, since only ids in `now` are visited.
  auto differs = [&](const std::string& id, auto member) {
    const auto it = last_.find(id);
    return loaded || it == last_.end() || member(it->second) != member(now.at(id));
  };
  std::string line = "{\"frame\":" + std::to_string(engine.frame()) + ",\"scene\":" + quoted(engine.scene().name()) +
                     ",\"loaded\":" + (loaded ? "true" : "false") + ",";
  line += section(
      "texts", now,
      [&](const std::string& id, const ObjectState& s) {
        // Testing s.text first also guards the dereference in the lambda that writes the value.
        return s.text && differs(id, [](const ObjectState& o) { return o.text; });
      },
      [](const ObjectState& s) { return quoted(*s.text); });
  line += "," + section(
                    "positions", now,
                    [&](const std::string& id, const ObjectState&) {
                      return differs(id, [](const ObjectState& o) { return o.position; });
                    },
                    [](const ObjectState& s) { return json_vec(s.position); });
  line += "," + section(
                    "scales", now,
                    [&](const std::string& id, const ObjectState&) {
                      return differs(id, [](const ObjectState& o) { return o.scale; });
                    },
                    [](const ObjectState& s) { return json_vec(s.scale); });
  line += "," + section(
                    "active", now,
                    [&](const std::string& id, const ObjectState&) {
                      return differs(id, [](const ObjectState& o) { return o.active; });
                    },
                    [](const ObjectState& s) { return std::string(s.active ? "true" : "false"); });
  line += ",\"log\":[";
  bool first = true;
  for (const auto& entry : log) {
    line += std::string(first ? "" : ",") + "[" + quoted(std::string(engine::level_name(entry.level))) + "," +
            quoted(entry.text) + "," + (entry.output ? "true" : "false") + "]";
    first = false;
  }
  line += "]";
  // The feed's news belongs to the frame whose devices stage took it; a
  // frame in the background took nothing.
  if (const auto* feed = engine.find_service<room::Feed>(); feed != nullptr && !engine.paused())
    line += room_section(*feed);
  out_ << line << "}\n";
  // Must come last: the comparisons above read the previous frame's state through `differs`.
  last_ = now;
}

}  // namespace quorvel::app
