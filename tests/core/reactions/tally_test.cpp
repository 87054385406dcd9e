// The tally protocol against both real backends: what a run logs, shows
// and writes, the atomic increment of the reaction's own field only, the
// largest 32-bit tally, and the failures; with and without a room feed
// on the same database, which must change none of it.

#include "core/reactions/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/reactions/clicker.h"
#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"
#include "core/room/feed.h"

namespace quorvel::reactions {
namespace {

using testing::Stage;
using testing::TallyDatabase;

// Returns a reference into kClickerKinds, not to a copy, because Button keeps it as a reference
// for its whole life. An unknown reaction throws.
const ClickerKind& clicker_of(std::string_view reaction) {
  for (const ClickerKind& k : kClickerKinds)
    if (k.reaction == reaction) return k;
  throw std::invalid_argument("no button for " + std::string(reaction));
}

// Errors are included too, marked with a prefix. The lines are taken out of the log, so a second
// call gives just what was logged since.
std::vector<std::string> info_lines(engine::Engine& engine) {
  std::vector<std::string> lines;
  for (const auto& line : engine.log().take_lines())
    lines.push_back((line.level == engine::LogLevel::error ? "error: " : "") + line.text);
  return lines;
}

// One button of `reaction` on a scene of its own, talking to `db`, with
// the room feed listening to it when `live`.
struct Button {
  // The scene is built and wired before start(), which moves it into the engine. The slots stay
  // valid because the scene moves by pointer. The database is provided last, yet before a test can
  // tap.
  Button(TallyDatabase& db, std::string_view reaction, std::string count_text = "count", bool live = false)
      : kind(clicker_of(reaction)) {
    count = stage.text("count", std::move(count_text));
    getkey = stage.text("getkey");
    zeroget = stage.text("zeroget", "0");
    clicker = &stage.attach(stage.object("button"), std::make_unique<Clicker>(kind), std::string(kind.class_name));
    clicker->count = count;
    clicker->getkey = getkey;
    clicker->zeroget = zeroget;
    stage.start();
    auto database = db.open(stage.engine().main_queue());
    stage.engine().provide<cloud::Database>(database);
    if (!live) return;
    auto feed = std::make_shared<room::Feed>(database.get(), room::FeedOptions{});
    stage.engine().provide(feed);
    // The callback holds a bare feed pointer and a reference to the engine, so the subscription in
    // `feeding` must not outlive either.
    feeding = stage.engine().on_stage(engine::Stage::devices,
                                      [f = feed.get(), &e = stage.engine()] { f->advance(e.frame_time()); });
    // The feed's first snapshot, before the tap.
    for (int i = 0; i < 200 && !feed->total("angry"); ++i) {
      // The wait watches the angry total whatever the button's reaction is, which is why tests
      // with a feed also store an angry document. Without one the loop would run its full 200
      // rounds, at least a second of sleep, and then go on.
      stage.frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // One tap and its cooldown, then everything the run started.
  void tap_and_settle() {
    stage.click("button");
    // Ten frames carry the button through its cooldown, which the check on armed() confirms. A
    // failed ASSERT leaves this function but not the test that called it.
    stage.frames(10);
    ASSERT_FALSE(clicker->armed());
    ASSERT_TRUE(testing::settle(stage.engine()));
  }

  const ClickerKind& kind;
  Stage stage;
  board::TextSlot count, getkey, zeroget;
  // Owned by the scene, so it must not be used once another scene is loaded.
  Clicker* clicker = nullptr;
  // Declared after `stage` and so destroyed before it: the frame callback is gone before the
  // engine it refers to.
  engine::Subscription feeding;
};

using testing::text;

class Tally : public ::testing::TestWithParam<std::string> {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts from an empty database.
  TallyDatabase db{GetParam()};
};

// The worked examples, the same with the room feed on.
class TallyWithFeed : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  TallyDatabase db{std::get<0>(GetParam())};
  bool live = std::get<1>(GetParam());
};

// The stored text 41 is logged as it was read, and the next tally, 42, is both shown and written
// back as text. The log's order is fixed: heading, fields, then the update line.
TEST_P(TallyWithFeed, AddsOneToTheStoredTextAndLogsTheRun) {
  db.set("angry", {{"angry", text("41")}});
  Button button(db, "angry", "count", live);
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "42");
  EXPECT_EQ(db.get("angry"), (cloud::Fields{{"angry", text("42")}}));
  EXPECT_EQ(info_lines(button.stage.engine()),
            (std::vector<std::string>{"Document data for angry document:", "angry: 41", std::string(kUpdatedLine)}));
}

// One stored value and the single text expected afterwards, both on the display and in the
// database.
struct StoredCase {
  std::string name;
  cloud::Value stored;
  std::string shown_and_written;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

// What cannot be read as a whole 32-bit number counts as 0, so the next tally is 1: letters, 4.5,
// null, true, and 2147483648, which is one past the range. A double such as 41.0 is whole and
// gives 42, and blanks and a plus sign are accepted, so " +7 " gives 8. At 2147483647 the tally
// stays put.
const std::vector<StoredCase> kStoredCases{
    {"number", std::int64_t{41}, "42"},
    {"whole_double", 41.0, "42"},
    {"letters", text("many"), "1"},
    {"fraction", text("4.5"), "1"},
    {"fraction_number", 4.5, "1"},
    {"empty", text(""), "1"},
    {"null", std::monostate{}, "1"},
    {"blanks_and_sign", text(" +7 "), "8"},
    {"negative", text("-5"), "-4"},
    {"beyond_32_bits", std::int64_t{2147483648}, "1"},
    {"largest", text("2147483647"), "2147483647"},  // held, not wrapped
    {"below_largest", text("2147483646"), "2147483647"},
    {"boolean", true, "1"},
};

// 13 values on two backends, with and without the feed, make 52 tests.
class StoredValues : public ::testing::TestWithParam<std::tuple<std::string, StoredCase, bool>> {};

TEST_P(StoredValues, ShowAndWriteTheTextOfTheNextTally) {
  const auto& [backend, c, live] = GetParam();
  TallyDatabase db(backend);
  db.set("angry", {{"angry", text("0")}});
  db.set("heart", {{"heart", c.stored}});
  Button button(db, "heart", "count", live);
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), c.shown_and_written);
  // The result is stored as text even where the value was a number, a boolean or null before.
  EXPECT_EQ(db.get("heart"), (cloud::Fields{{"heart", text(c.shown_and_written.c_str())}}));
}

// A tap does not create the document. The display keeps its starting text, which differs from the
// default here to show that it was left alone.
TEST_P(TallyWithFeed, MissingDocumentIsOnlyLogged) {
  db.set("angry", {{"angry", text("0")}});
  Button button(db, "sad", "sad count", live);
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "sad count");
  EXPECT_EQ(db.get("sad"), std::nullopt);
  EXPECT_EQ(info_lines(button.stage.engine()), (std::vector<std::string>{"Document sad does not exist!"}));
}

TEST_P(TallyWithFeed, OnlyTheReactionsOwnFieldIsShownAndCounted) {
  db.set("angry", {{"angry", text("0")}});
  db.set("like", {{
                      "like",
                      text("5"),
                  },
                  {"other", text("7")},
                  {"date", text("2026-12-29")}});
  Button button(db, "like", "count", live);
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "6");
  EXPECT_EQ(db.get("like"), (cloud::Fields{{"like", text("6")}, {"other", text("7")}, {"date", text("2026-12-29")}}));
  // Every field is still logged, in the order the database gives them.
  EXPECT_EQ(info_lines(button.stage.engine()),
            (std::vector<std::string>{"Document data for like document:", "date: 2026-12-29", "like: 5", "other: 7",
                                      std::string(kUpdatedLine)}));
}

// The document exists, so its data is logged, but with no field of the reaction's name the run
// ends there: no field is added, and the update line is absent.
TEST_P(TallyWithFeed, DocumentWithoutTheFieldCountsNothing) {
  db.set("angry", {{"angry", text("0")}});
  db.set("haha", {{"label", text("Haha")}});
  Button button(db, "haha", "count", live);
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "count");
  EXPECT_EQ(db.get("haha"), (cloud::Fields{{"label", text("Haha")}}));
  EXPECT_EQ(info_lines(button.stage.engine()),
            (std::vector<std::string>{"Document data for haha document:", "label: Haha"}));
}

// An empty document is not a missing one: the heading is logged with nothing under it, in place of
// the line saying that it does not exist.
TEST_P(Tally, DocumentWithoutFieldsOnlyLogsItsData) {
  db.set("haha", {});
  Button button(db, "haha");
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "count");
  EXPECT_EQ(info_lines(button.stage.engine()), (std::vector<std::string>{"Document data for haha document:"}));
}

TEST_P(Tally, RefusedUpdateStillShowsTheNewValueAndLogs) {
  db.set("angry", {{"angry", text("41")}});
  // Comes after the seeding, which the triggers would otherwise refuse.
  db.refuse_updates();
  Button button(db, "angry");
  button.tap_and_settle();
  // The display takes its 42 from the read, ahead of the commit, so a refusal leaves it at 42
  // while the database stays at 41.
  EXPECT_EQ(button.count.read(), "42");
  EXPECT_EQ(db.get("angry"), (cloud::Fields{{"angry", text("41")}}));
  const std::vector<std::string> lines = info_lines(button.stage.engine());
  // ASSERT, because the checks below index up to lines[3].
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Document data for angry document:", "angry: 41", std::string(kUpdatedLine)}));
  // ... and the refusal itself, so that it does not pass for a success.
  EXPECT_EQ(lines[3].rfind("error: ", 0), 0u) << lines[3];
  // Both backends' triggers raise this same text, so one check serves for either.
  EXPECT_NE(lines[3].find("updates refused"), std::string::npos) << lines[3];
}

TEST_P(Tally, FailedReadStopsBeforeAnythingIsLoggedOrShown) {
  db.set("like", {{"like", text("5")}});
  // Written by raw SQL, past the client, to leave fields that cannot be parsed. The read then
  // fails, and its error is the one line in the log.
  db.sql("UPDATE documents SET fields = 'not json' WHERE id = 'like'");
  Button button(db, "like");
  button.tap_and_settle();
  EXPECT_EQ(button.count.read(), "count");
  const std::vector<std::string> lines = info_lines(button.stage.engine());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << lines[0];
}

TEST_P(Tally, UnwiredCountStopsTheRunBeforeItWrites) {
  db.set("like", {{"like", text("5")}});
  Button button(db, "like");
  // A default slot refers to no text element. The run reads and logs 5, then fails at the display,
  // and the stored 5 shows that this step comes before the increment.
  button.clicker->count = board::TextSlot();
  button.tap_and_settle();
  EXPECT_EQ(db.get("like"), (cloud::Fields{{"like", text("5")}}));
  const std::vector<std::string> lines = info_lines(button.stage.engine());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "like: 5");
  EXPECT_EQ(lines[2].rfind("error: ", 0), 0u) << lines[2];
}

// The run reads 10 while the other device's 20 is still uncommitted. Its increment waits for that
// commit and then adds to 20, giving 21; writing back the tally worked out from the read would
// have given 11.
TEST_P(Tally, CommittedValueIsShownWhenAnotherDeviceCountedMeanwhile) {
  db.set("sad", {{"sad", text("10")}});
  Button button(db, "sad");
  // Another device's increments land between this run's read and its
  // increment: they are kept, and the display ends at the committed value.
  // Held open, they are not there for the read and hold the increment up.
  testing::HeldWrite other = db.hold("UPDATE documents SET fields = '{\"sad\":\"20\"}' WHERE id = 'sad'");
  // A bare click and not tap_and_settle(), which would wait for an increment that cannot finish
  // until `other` commits.
  button.stage.click("button");
  std::vector<std::string> lines;
  const auto read_done = [&] {
    // Taking lines empties the log, so they are gathered across frames; otherwise the line looked
    // for could be taken in one call and lost to the next.
    for (std::string& line : info_lines(button.stage.engine())) lines.push_back(std::move(line));
    return std::find(lines.begin(), lines.end(), "sad: 10") != lines.end();
  };
  ASSERT_TRUE(testing::frames_until(button.stage.engine(), read_done)) << ::testing::PrintToString(lines);
  // Only after the read is seen in the log: a commit before it would let the run read 20, and
  // nothing would have changed in between.
  other.commit();
  ASSERT_TRUE(testing::settle(button.stage.engine()));
  EXPECT_EQ(button.count.read(), "21");
  EXPECT_EQ(db.get("sad"), (cloud::Fields{{"sad", text("21")}}));
}

TEST_P(Tally, RunThatOutlivesItsSceneStillCounts) {
  db.set("heart", {{"heart", text("3")}});
  Button button(db, "heart");
  button.stage.click("button");
  button.stage.frames(10);
  // From here on the button's slots and its clicker pointer refer to a scene that is gone, so the
  // checks below use the engine, the database and the log.
  button.stage.engine().load_scene("next");  // the button and its elements go now
  ASSERT_TRUE(testing::settle(button.stage.engine()));
  EXPECT_EQ(button.stage.engine().scene().name(), "next");
  EXPECT_EQ(db.get("heart"), (cloud::Fields{{"heart", text("4")}}));
  const std::vector<std::string> lines = info_lines(button.stage.engine());
  EXPECT_EQ(lines.back(), kUpdatedLine);
  // The lost display must not be reported as an error, unlike a count that was not wired from the
  // start.
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("error: ", 0), std::string::npos) << line;
}

// Keeps the names of the two feed settings apart, as GoogleTest needs unique ones.
std::string live_name(bool live) { return live ? "_feed" : ""; }

INSTANTIATE_TEST_SUITE_P(Backends, Tally, ::testing::Values("sqlite", "postgres"));
INSTANTIATE_TEST_SUITE_P(Backends, TallyWithFeed,
                         ::testing::Combine(::testing::Values("sqlite", "postgres"), ::testing::Bool()),
                         [](const auto& param_info) {
                           // Gives names such as "postgres" and "postgres_feed".
                           return std::get<0>(param_info.param) + live_name(std::get<1>(param_info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Backends, StoredValues,
                         ::testing::Combine(::testing::Values("sqlite", "postgres"), ::testing::ValuesIn(kStoredCases),
                                            ::testing::Bool()),
                         [](const auto& param_info) {
                           // Gives names such as "sqlite_whole_double_feed"; the case names use
                           // just letters, digits and underscores, as GoogleTest requires.
                           return std::get<0>(param_info.param) + "_" + std::get<1>(param_info.param).name +
                                  live_name(std::get<2>(param_info.param));
                         });

// What a button's runs tell it, (revision, total), in the order their
// answers reach the main thread (reads' next tallies and commits alike),
// and the total that `count` shows after each.
struct Answer {
  room::Stamp stamp;
  std::int32_t shows;
};
struct AnswersCase {
  std::string name;
  std::vector<Answer> answers;
};

void PrintTo(const AnswersCase& c, std::ostream* os) { *os << c.name; }

// Within one revision the larger total wins, so {3, 6} arriving after {3, 7} leaves 7. A newer
// revision wins whatever its total: {9, 1} replaces 7 with 1, the late {3, 8} changes nothing
// although 8 is more, and {9, 2} then shows 2.
const std::vector<AnswersCase> kAnswersCases{
    {"in_order", {{{3, 1}, 1}, {{3, 2}, 2}, {{3, 3}, 3}}},
    {"later_commit_answers_first", {{{3, 5}, 5}, {{3, 7}, 7}, {{3, 6}, 7}}},
    {"read_before_another_commit_answers_after_it", {{{3, 2}, 2}, {{3, 4}, 4}, {{3, 3}, 4}}},
    {"reset_shows_whatever_its_total", {{{3, 7}, 7}, {{9, 1}, 1}, {{3, 8}, 1}, {{9, 2}, 2}}},
};

class RunAnswers : public ::testing::TestWithParam<AnswersCase> {};

TEST_P(RunAnswers, NeverTakeBackANewerTotalTheButtonShowed) {
  // One object takes the whole sequence, since each answer is judged against what the earlier ones
  // left.
  Shown shown;
  for (const Answer& a : GetParam().answers) {
    EXPECT_EQ(shown.show(a.stamp).total, a.shows) << a.stamp.revision << "/" << a.stamp.total;
    // Between runs, without news from the room, nothing is left to mend.
    EXPECT_EQ(shown.follow(std::nullopt), std::nullopt) << a.stamp.revision << "/" << a.stamp.total;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RunAnswers, ::testing::ValuesIn(kAnswersCases),
                         [](const auto& param_info) { return param_info.param.name; });

// Only the upper end is held. The smallest value still moves up by one, to -2147483647, and
// 2147483648 does not fit, so it is read as 0 and gives 1.
TEST(NextTally, HeldAtTheLargestWholeNumber) {
  EXPECT_EQ(next_tally("2147483647"), INT_MAX);
  EXPECT_EQ(next_tally("-2147483648"), INT_MIN + 1);
  EXPECT_EQ(next_tally("2147483648"), 1);
}

}  // namespace
}  // namespace quorvel::reactions
