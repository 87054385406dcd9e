#pragma once
// The trace: one JSON line per frame, written in the present stage, with
// what changed in that frame (everything on a scene's first frame) and
// every line the app tried to log.

#include <map>
#include <ostream>
#include <string>

#include "core/engine/engine.h"
#include "platform/linux/present/presenter.h"

namespace quorvel::app {

// What the trace can see of one object.
struct ObjectState {
  std::optional<std::string> text;
  engine::Vec3 position, scale;
  bool active = true;
  friend bool operator==(const ObjectState&, const ObjectState&) = default;
};

std::map<std::string, ObjectState> observe(const engine::Scene& scene);

// The shortest decimal text that reads back to the same float.
std::string shortest_float(float value);

// Quotes a text as JSON; bytes that are not UTF-8 become U+FFFD.
std::string json_quoted(const std::string& text);

class TracePresenter final : public present::Presenter {
 public:
  explicit TracePresenter(std::ostream& out) : out_(out) {}
  // Writes the line of the frame that just ran.
  void present(engine::Engine& engine, const std::vector<engine::LogLine>& log) override;

 private:
  std::ostream& out_;
  std::map<std::string, ObjectState> last_;
};

}  // namespace quorvel::app
