#pragma once
// One phone of a fault test: the app on its main scene, driven frame by
// frame in the test's own process so that the real time of every frame is
// measured, with every line the app tried to log.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/fixture.h"
#include "core/cloud/database.h"

namespace quorvel::testing {

class LogCollector final : public present::Presenter {
 public:
  void present(engine::Engine&, const std::vector<engine::LogLine>& log) override {
    lines.insert(lines.end(), log.begin(), log.end());
  }
  std::vector<engine::LogLine> lines;
};

// What one tally run left on the log.
struct RunLog {
  std::vector<engine::LogLine> lines;
  bool finished = false;  // every request and continuation done

  bool has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& l) { return l.text.find(text) != std::string::npos; });
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.level == engine::LogLevel::error) out.push_back(l.text);
    return out;
  }
  // The database took the increment: the commit came back and no error was
  // reported on the way.
  bool committed() const { return finished && has("Updated the Capital field") && errors().empty(); }
};

inline app::AppOptions phone_options(const app::DatabaseSettings& database) {
  app::AppOptions options;
  options.settings.file = "fault-test settings";
  options.settings.access_code = "40917735521";
  options.settings.website = "https://event.example.org";
  options.settings.scenes = source_path("scenes");
  options.settings.database = database;
  options.scenes = options.settings.scenes;
  return options;
}

class Phone {
 public:
  explicit Phone(const app::DatabaseSettings& database) : app_(phone_options(database)) {
    app_.add_presenter(log_);
    app_.engine().start("Quorvel");
    settle(std::chrono::seconds(30));
  }

  app::App& app() { return app_; }
  engine::Engine& engine() { return app_.engine(); }

  void frame() {
    const auto begin = std::chrono::steady_clock::now();
    app_.engine().run_frame();
    const auto took = std::chrono::steady_clock::now() - begin;
    if (took > longest_) {
      longest_ = took;
      longest_frame_ = app_.engine().frame();
    }
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames, with a breath between them for the workers, until every cloud
  // request has finished and its continuation has run.
  bool settle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      frame();
      if (app_.engine().main_queue().idle()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // Frames for a stretch of real time.
  void keep_running(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      frame();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  void tap(const std::string& reaction) { app_.engine().queue_input(engine::input::Click{reaction + "Button"}); }
  // A tap and its cooldown: the button starts its tally run.
  void tap_through_cooldown(const std::string& reaction) {
    log_.lines.clear();
    tap(reaction);
    frames(10);
  }
  // One whole tally run, alone: a tap, the cooldown, its requests.
  RunLog tally_run(const std::string& reaction, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    tap_through_cooldown(reaction);
    return finish_run(limit);
  }
  RunLog finish_run(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    RunLog run;
    run.finished = settle(limit);
    run.lines = std::move(log_.lines);
    log_.lines.clear();
    return run;
  }

  std::chrono::nanoseconds longest_frame() const { return longest_; }
  std::uint64_t longest_frame_number() const { return longest_frame_; }
  std::vector<engine::LogLine>& log() { return log_.lines; }

 private:
  LogCollector log_;  // outlives the app, which presents to it
  app::App app_;
  std::chrono::nanoseconds longest_{0};
  std::uint64_t longest_frame_ = 0;
};

}  // namespace quorvel::testing
