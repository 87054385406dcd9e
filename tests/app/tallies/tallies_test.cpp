// `quorvel tallies` on both backends: the listing, the reset, refused
// settings and the watch.

#include "app/tallies/tallies.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stop_token>

#include "app/exit_codes.h"
#include "core/reactions/reaction_names.h"
#include "core/reactions/tally_database.h"

namespace quorvel::app::tallies {
namespace {

using reactions::testing::TallyDatabase;

cloud::Value text(const char* s) { return cloud::Value(std::string(s)); }

struct Outcome {
  int status;
  std::string out;
  std::string error;  // the line the command line reports it by
};

Outcome run_command(const cloud::DatabaseConfig& config, std::vector<std::string> args) {
  CLI::App app{"test"};
  TalliesContext ctx{[config] { return config; }};
  add_command(app, ctx);
  args.insert(args.begin(), "tallies");
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  ::testing::internal::CaptureStdout();
  int status = 0;
  std::string error;
  try {
    app.parse(args);
  } catch (...) {
    status = static_cast<int>(exit_code_for(std::current_exception()));
    error = error_line(std::current_exception());
  }
  return {status, ::testing::internal::GetCapturedStdout(), error};
}

// The watch's output: it flushes each block as it writes it, and each
// flush hands the count of blocks so far to `on_block`, so that a test acts
// between two blocks without guessing at times.
class Blocks : public std::stringbuf {
 public:
  explicit Blocks(std::function<void(int)> on_block) : on_block_(std::move(on_block)) {}

 protected:
  int sync() override {
    on_block_(++blocks_);
    return 0;
  }

 private:
  std::function<void(int)> on_block_;
  int blocks_ = 0;
};

class Tallies : public ::testing::TestWithParam<std::string> {
 protected:
  // Watches the tallies while an organiser changes one of them once the
  // first block is out, stops after the next, and gives what it printed.
  std::string watch_through_change(const std::string& reaction, const std::string& value, bool terminal) {
    auto queue = std::make_unique<engine::MainThreadQueue>();
    auto client = db.open(*queue, 1);
    std::stop_source stop;
    Blocks blocks([&](int block) {
      try {
        if (block == 1)
          db.set(reaction, {{reaction, text(value.c_str())}});
        else
          stop.request_stop();
      } catch (const std::exception& e) {  // a flush would swallow it and the watch go on
        ADD_FAILURE() << e.what();
        stop.request_stop();
      }
    });
    std::ostream out(&blocks);
    watch_tallies(*client, out, terminal, stop.get_token(), 20);
    return blocks.str();
  }

  void seed_all() {
    const char* values[] = {"3", "0", "17", "2147483647", "-1"};
    int i = 0;
    for (std::string_view name : reactions::kReactionNames)
      db.set(std::string(name), {{std::string(name), text(values[i++])}});
  }
  TallyDatabase db{GetParam()};
};

TEST_P(Tallies, ListsEveryTallyInOrder) {
  seed_all();
  db.set("heart", {{"heart", std::int64_t{17}}, {"label", text("Heart")}});
  const Outcome r = run_command(db.config(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "angry\t3\nhaha\t0\nheart\t17\nlike\t2147483647\nsad\t-1\n");
}

TEST_P(Tallies, MissingTallyShowsEmptyAndFails) {
  seed_all();
  db.set("haha", {{"label", text("no tally here")}});
  db.sql("DELETE FROM documents WHERE id = 'sad'");
  const Outcome r = run_command(db.config(), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "angry\t3\nhaha\t\nheart\t17\nlike\t2147483647\nsad\t\n");
  EXPECT_EQ(r.error.rfind("quorvel tallies: some reaction documents or fields are missing in ", 0), 0u) << r.error;
}

TEST_P(Tallies, ResetSetsEveryTallyToZeroAndKeepsOtherFields) {
  seed_all();
  db.set("like", {{"like", text("12")}, {"label", text("Like")}});
  db.sql("DELETE FROM documents WHERE id = 'angry'");
  const Outcome r = run_command(db.config(), {"--reset"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "angry\t0\nhaha\t0\nheart\t0\nlike\t0\nsad\t0\n");
  EXPECT_EQ(db.get("like"), (cloud::Fields{{"label", text("Like")}, {"like", text("0")}}));
  EXPECT_EQ(db.get("angry"), (cloud::Fields{{"angry", text("0")}}));
}

TEST_P(Tallies, WatchShowsEachChange) {
  seed_all();
  EXPECT_EQ(watch_through_change("haha", "5", /*terminal=*/false),
            "angry\t3\nhaha\t0\nheart\t17\nlike\t2147483647\nsad\t-1\n"
            "\n"
            "angry\t3\nhaha\t5\nheart\t17\nlike\t2147483647\nsad\t-1\n");
}

TEST_P(Tallies, WatchOnATerminalRewritesInPlace) {
  seed_all();
  const std::string s = watch_through_change("sad", "0", /*terminal=*/true);
  const std::size_t second = s.find("\x1b[5A");
  ASSERT_NE(second, std::string::npos) << s;
  EXPECT_NE(s.find("\x1b[2Ksad\t-1\n"), std::string::npos);
  EXPECT_NE(s.find("\x1b[2Ksad\t0\n", second), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, Tallies, ::testing::Values("sqlite", "postgres"));

TEST(TalliesCommand, RefusedDatabaseSettings) {
  cloud::DatabaseConfig config;
  config.backend = "oracle";
  const Outcome r = run_command(config, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.error, "quorvel tallies: database: backend must be \"sqlite\", \"postgres\" or \"hall\"");
}

TEST(TalliesCommand, UnreachableDatabaseFails) {
  cloud::DatabaseConfig config;
  config.backend = "postgres";
  config.postgres_url = "postgresql://nobody@127.0.0.1:1/none?connect_timeout=2";
  EXPECT_EQ(run_command(config, {}).status, 1);
}

}  // namespace
}  // namespace quorvel::app::tallies
