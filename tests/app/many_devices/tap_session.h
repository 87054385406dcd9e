#pragma once
// Session scripts of a phone that taps reactions: the access code, the main
// scene, then rounds of taps on the five buttons, each round long enough for
// every cooldown it starts to end, then a settle for the last tallies.
// Shared by the many-devices test and the load driver.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

inline constexpr std::array<const char*, 5> kReactions{"angry", "haha", "heart", "like", "sad"};

// One round: which buttons are tapped at its start, and which of those are
// tapped again a few frames later, inside their cooldown (`again` on a
// button not tapped at the start is ignored).
struct TapRound {
  std::array<bool, 5> tap{};
  std::array<bool, 5> again{};
};

struct TapSession {
  std::filesystem::path settings;
  std::string backend = "postgres";  // empty: no database of the script's own
  std::string url;                   // postgres; empty: the settings' own
  std::vector<TapRound> rounds;
  int settle = 3000;
  double frame_time = 0;  // seconds; 0: the script's default
};

// Cooldowns a session starts, per reaction: a tap again inside the
// cooldown starts none.
inline std::array<long, 5> cooldowns(const std::vector<TapRound>& rounds) {
  std::array<long, 5> n{};
  for (const TapRound& r : rounds)
    for (std::size_t k = 0; k < n.size(); ++k) n[k] += r.tap[k] ? 1 : 0;
  return n;
}

inline std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string tap_script(const TapSession& s) {
  std::vector<std::string> steps{"{\"type\": [\"code\", \"40917735521\"]}", "{\"click\": \"submit\"}",
                                 "{\"frames\": 2}", "{\"expect\": {\"scene\": \"Quorvel\"}}"};
  auto clicks = [&](const std::array<bool, 5>& which, const std::array<bool, 5>& tapped) {
    for (std::size_t k = 0; k < which.size(); ++k)
      if (which[k] && tapped[k]) steps.push_back("{\"click\": \"" + std::string(kReactions[k]) + "Button\"}");
  };
  // A cooldown is ten frames from the frame of its tap; twelve leave the
  // button idle before the next round. A second tap only falls inside the
  // cooldown of a first one: alone, four frames late, its cooldown would
  // run into the next round, or past the last.
  for (const TapRound& r : s.rounds) {
    clicks(r.tap, r.tap);
    steps.push_back("{\"frames\": 4}");
    clicks(r.again, r.tap);
    steps.push_back("{\"frames\": 8}");
  }
  steps.push_back("{\"settle\": " + std::to_string(s.settle) + "}");
  std::string text = "{\"settings\": " + json_text(s.settings.string()) + ", \"start\": \"entry\",\n";
  if (s.frame_time > 0) text += "\"frame_time\": " + std::to_string(s.frame_time) + ",\n";
  if (!s.backend.empty()) {
    text += "\"database\": {\"backend\": " + json_text(s.backend);
    if (!s.url.empty()) text += ", \"url\": " + json_text(s.url);
    text += "},\n";
  }
  text += "\"steps\": [\n";
  for (std::size_t i = 0; i < steps.size(); ++i) text += (i == 0 ? "" : ",\n") + steps[i];
  return text + "\n]}\n";
}

}  // namespace quorvel::testing
