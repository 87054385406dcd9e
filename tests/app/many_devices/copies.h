#pragma once
// Copies of the app at once, each its own `quorvel play` process on a tap
// session of its own, and what they must add up to: each copy's trace shows
// every cooldown that copy started and no error, and the tallies every
// cooldown of every copy. The tests of copies on one database and of copies
// through the hall's service differ only in where the copies count.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fixture.h"
#include "app/many_devices/tap_session.h"

namespace quorvel::testing {

// The settings' first lines: the demo access code and the committed scenes.
inline std::string copy_settings_head() {
  return "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = " +
         json_text(source_path("scenes").string()) + "\n";
}

// Copy `copy`'s rounds: it taps reaction k in all but one round in
// `skip_every`, each copy in its own pattern, and now and then taps again
// inside the cooldown (which counts nothing more).
inline std::vector<TapRound> tap_plan(int copy, int rounds, int skip_every) {
  std::vector<TapRound> plan(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r)
    for (std::size_t k = 0; k < kReactions.size(); ++k) {
      const int mix = r + copy * 3 + static_cast<int>(k) * 5;
      plan[static_cast<std::size_t>(r)].tap[k] = mix % skip_every != 0;
      plan[static_cast<std::size_t>(r)].again[k] = mix % 7 == 1;
    }
  return plan;
}

// How often `text` stands in `file`.
inline long count_in(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
  return n;
}

// A trace's error entries, one a line.
inline std::string error_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string out;
  for (std::string line; std::getline(in, line);)
    for (std::size_t at = line.find("[\"error\""); at != std::string::npos; at = line.find("[\"error\"", at + 1))
      out += line.substr(at, line.find(']', at) - at + 1) + "\n";
  return out;
}

class Copies {
 public:
  explicit Copies(const TempFolder& dir) : dir_(dir) {}

  // The next copy plays `session` as `quorvel play SCRIPT --trace TRACE
  // OPTIONS`, its files named by name().
  void add(const TapSession& session, const std::string& options = "") {
    const int i = size();
    const auto script = dir_.write("copy" + std::to_string(i) + ".json", tap_script(session));
    args_.push_back("play " + script.string() + " --trace " + trace(i).string() + " " + options);
    const auto started = cooldowns(session.rounds);
    long runs = 0;
    for (std::size_t k = 0; k < expected_.size(); ++k) {
      expected_[k] += started[k];
      runs += started[k];
    }
    runs_.push_back(runs);
  }

  // Every copy at once, until the last has ended.
  void run() {
    results_.assign(args_.size(), {});
    std::vector<std::thread> copies;
    for (std::size_t i = 0; i < args_.size(); ++i)
      copies.emplace_back([this, i] { results_[i] = run_quorvel(args_[i]); });
    for (auto& t : copies) t.join();
  }

  int size() const { return static_cast<int>(args_.size()); }
  // Copy i's files: `name(i)` and an ending.
  std::string name(int i) const { return (dir_.path() / ("copy" + std::to_string(i))).string(); }
  std::filesystem::path trace(int i) const { return name(i) + ".jsonl"; }

  // Every copy ended well and its trace shows each cooldown it started and
  // no error (under ASSERT_NO_FATAL_FAILURE: a copy that failed ends the test).
  void expect_each_counted() const {
    for (int i = 0; i < size(); ++i) {
      const CommandResult& r = results_.at(static_cast<std::size_t>(i));
      ASSERT_EQ(r.status, 0) << "copy " << i << ":\n" << r.output;
      EXPECT_EQ(count_in(trace(i), "Updated the Capital field"), runs_[static_cast<std::size_t>(i)]) << "copy " << i;
      EXPECT_EQ(count_in(trace(i), "[\"error\""), 0) << "copy " << i << ":\n" << error_lines(trace(i));
    }
  }

  // `quorvel tallies` on `settings` shows every cooldown of every copy.
  void expect_tallies(const std::filesystem::path& settings) const {
    std::ostringstream want;
    for (std::size_t k = 0; k < expected_.size(); ++k) want << kReactions[k] << '\t' << expected_[k] << '\n';
    const CommandResult tallies = run_quorvel("--settings " + settings.string() + " tallies");
    EXPECT_EQ(tallies.status, 0) << tallies.output;
    EXPECT_EQ(tallies.output, want.str());
  }

 private:
  const TempFolder& dir_;
  std::vector<std::string> args_;
  std::vector<long> runs_;
  std::array<long, kReactions.size()> expected_{};
  std::vector<CommandResult> results_;
};

}  // namespace quorvel::testing
