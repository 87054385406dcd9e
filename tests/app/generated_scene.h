#pragma once
// A large scene file made up for load tests and benchmarks: every object
// names objects far from it (its parent, the text slots of its gate, the
// behaviour of its button), so that a loader which searches for ids pays
// for it with every object.

#include <cstddef>
#include <string>

namespace quorvel::testing {

struct GeneratedScene {
  std::size_t objects;
  std::size_t parent_of(std::size_t i) const { return (i - 1) / 2; }
  std::size_t key_of(std::size_t i) const { return (i * 7919) % objects; }
  std::size_t button_of(std::size_t i) const { return (i * 31 + 17) % objects; }

  std::string text(const std::string& name) const {
    std::string out = R"({"name": ")" + name + R"(", "objects": [)";
    out.reserve(objects * 190);
    for (std::size_t i = 0; i < objects; ++i) {
      const std::string id = "o" + std::to_string(i);
      out += i == 0 ? "\n" : ",\n";
      out += R"({"id": ")" + id + '"';
      if (i > 0) out += R"(, "parent": "o)" + std::to_string(parent_of(i)) + '"';
      out += R"(, "position": [)" + std::to_string(i % 1080) + R"(, 960, 0], "text": "")";
      out += R"(, "behaviours": [{"id": "g)" + std::to_string(i) + R"(", "class": "es", "fields": {"getkey": "o)" +
             std::to_string(key_of(i)) + R"(", "showkey": ")" + id + R"("}}])";
      out += R"(, "button": ["g)" + std::to_string(button_of(i)) + R"(.f"]})";
    }
    return out + "\n]}\n";
  }
};

}  // namespace quorvel::testing
