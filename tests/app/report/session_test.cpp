// The report of a session, on both backends: taps made through the real
// reaction buttons, at moments and under speakers that the test sets, come
// out of the CSV per bin and speaker and out of the timeline per
// bucket; the totals add up to the tallies; a span without taps and a
// database from before the timeline still give a report.

#include "app/report/report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../fixture.h"
#include "app/exit_codes.h"
#include "app/report/chart.h"
#include "app/report/utc_time.h"
#include "core/reactions/clicker.h"
#include "core/reactions/reaction_names.h"
#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"
#include "core/timeline/now_playing.h"
#include "core/timeline/tap_moment.h"

namespace quorvel::app::report {
namespace {

using reactions::testing::TallyDatabase;
using std::chrono::system_clock;

// Plays a fixed list of taps into a test database and reads them back as a report. Phone is the
// writing side: it runs the real clickers on a stage, with a clock and a playing speaker set for
// each tap, and settles one tap before the next. The fixture is the reading side: it opens a
// further client on the same database and calls run_report, or reads the raw timeline to compare.
// SetUp stores a tally of 0 for each reaction before either side runs.
constexpr const char* kSpeaker09 = "https://event.example.org/#/speaker/09";
constexpr const char* kSpeaker01 = "https://event.example.org/#/speaker/01";

struct Tap {
  const char* at;
  const char* speaker;  // playing on the device, or empty
  const char* reaction;
};

// A phone's five reaction buttons on a real engine, with a clock and a
// speaker video that the test sets.
class Phone {
 public:
  explicit Phone(TallyDatabase& db) {
    for (const reactions::ClickerKind& kind : reactions::kClickerKinds) {
      const std::string name(kind.reaction);
      auto* clicker =
          &stage_.attach(stage_.object(name), std::make_unique<reactions::Clicker>(kind), std::string(kind.class_name));
      clicker->count = stage_.text(name + "Tally", "0");
      clicker->getkey = stage_.text(name + "Key");
      clicker->zeroget = stage_.text(name + "Cooldown", "0");
    }
    stage_.start();
    engine::Engine& e = stage_.engine();
    e.provide<cloud::Database>(db.open(e.main_queue()));
    e.provide(now_playing_);
    // The clock reads clock_ anew at each call, so tap() moves time just by assigning it. The
    // lambda holds this, so a Phone has to stay at its address while its engine lives.
    e.provide(std::make_shared<timeline::WallClock>(timeline::WallClock{[this] { return clock_; }}));
  }

  // The tap, its cooldown, and the tally run it starts.
  void tap(const Tap& t) {
    clock_ = system_clock::time_point(std::chrono::seconds(parse_utc(t.at, "tap")));
    // Declared outside the if so that the video is still playing when the click is handled; with
    // an empty speaker it stays empty and the tap counts under no video.
    engine::Subscription video;
    if (*t.speaker != '\0') video = now_playing_->playing(t.speaker);
    stage_.click(t.reaction);
    stage_.frames(1);
    video.reset();  // the cooldown ends after the video: the tap's moment counts
    stage_.frames(10);
    // Waits until the tally run has finished before the next tap is made. A failed assertion here
    // leaves only tap(), and the caller's loop goes on to the next tap.
    ASSERT_TRUE(reactions::testing::settle(stage_.engine()));
  }

 private:
  reactions::testing::Stage stage_;
  std::shared_ptr<timeline::NowPlaying> now_playing_ = std::make_shared<timeline::NowPlaying>();
  system_clock::time_point clock_;
};

// The moments sit on both sides of bin edges: 14:00:05 and 14:00:07 share the bin from 14:00:00,
// while 14:00:59 and 14:01:00 are a second apart but in different bins and minutes. The three taps
// from 14:03:10 share a bin and differ by speaker. In all there are 9: heart 4, angry 2, and haha,
// like and sad 1 each. The expected tables below follow from these rows, so a change here changes
// them too.
const Tap kSession[] = {
    {"2026-12-30T14:00:05Z", "", "heart"},         {"2026-12-30T14:00:07Z", "", "heart"},
    {"2026-12-30T14:00:15Z", kSpeaker09, "haha"},  {"2026-12-30T14:00:59Z", kSpeaker09, "heart"},
    {"2026-12-30T14:01:00Z", kSpeaker09, "heart"}, {"2026-12-30T14:01:30Z", kSpeaker09, "like"},
    {"2026-12-30T14:03:10Z", "", "sad"},           {"2026-12-30T14:03:11Z", kSpeaker01, "angry"},
    {"2026-12-30T14:03:12Z", kSpeaker01, "angry"},
};

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportOfASession : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    for (std::string_view name : reactions::kReactionNames)
      db_.set(std::string(name), {{std::string(name), cloud::Value(std::string("0"))}});
  }
  void play_session() {
    Phone phone(db_);
    for (const Tap& tap : kSession) phone.tap(tap);
  }
  // What `quorvel report` with these options prints and writes.
  std::string report(ReportOptions options) {
    engine::MainThreadQueue unused;
    auto client = db_.open(unused, 1);
    std::ostringstream out;
    run_report(*client, options, out);
    return out.str();
  }
  std::string csv(ReportOptions options = {}) {
    // Replaces whatever csv path the caller gave, on a copy of the options. Repeated calls in one
    // test write the same file, so the report must replace it and not append.
    options.csv = (folder_.path() / "report.csv").string();
    report(options);
    return file_text(options.csv);
  }
  cloud::Timeline timeline() {
    engine::MainThreadQueue unused;
    auto client = db_.open(unused, 1);
    auto task = client->read_timeline();
    task.wait();
    return task.result();
  }

  TallyDatabase db_{GetParam()};
  testing::TempFolder folder_;
};

TEST_P(ReportOfASession, TheCsvHoldsTheSessionsTapsPerMinuteAndSpeaker) {
  play_session();
  // Bins without taps have no row: nothing stands between 14:00:10 and 14:00:50. Within one bin
  // the taps without a video come before those under a speaker.
  EXPECT_EQ(csv(),
            "time_10s,speaker,angry,haha,heart,like,sad\n"
            "2026-12-30T14:00:00Z,,0,0,2,0,0\n"
            "2026-12-30T14:00:10Z,https://event.example.org/#/speaker/09,0,1,0,0,0\n"
            "2026-12-30T14:00:50Z,https://event.example.org/#/speaker/09,0,0,1,0,0\n"
            "2026-12-30T14:01:00Z,https://event.example.org/#/speaker/09,0,0,1,0,0\n"
            "2026-12-30T14:01:30Z,https://event.example.org/#/speaker/09,0,0,0,1,0\n"
            "2026-12-30T14:03:10Z,,0,0,0,0,1\n"
            "2026-12-30T14:03:10Z,https://event.example.org/#/speaker/01,2,0,0,0,0\n");
  const std::int64_t t = parse_utc("2026-12-30T14:00:00Z", "test");
  // The offsets are bucket starts in seconds: the tap at 14:00:15 is in t + 10, the one at
  // 14:01:30 in t + 90, and 14:03:10 is t + 190.
  EXPECT_EQ(timeline().taps, (std::vector<cloud::TapCount>{{t, "", "heart", 2},
                                                           {t + 10, kSpeaker09, "haha", 1},
                                                           {t + 50, kSpeaker09, "heart", 1},
                                                           {t + 60, kSpeaker09, "heart", 1},
                                                           {t + 90, kSpeaker09, "like", 1},
                                                           {t + 190, "", "sad", 1},
                                                           {t + 190, kSpeaker01, "angry", 2}}));
  // The end is exclusive: the tap at 14:00:59 is inside and the one at exactly 14:01:00 is not.
  EXPECT_EQ(csv({"2026-12-30T14:00:30Z", "2026-12-30T14:01:00Z", "", ""}),
            "time_10s,speaker,angry,haha,heart,like,sad\n"
            "2026-12-30T14:00:50Z,https://event.example.org/#/speaker/09,0,0,1,0,0\n");
  // An hour's report counts by the minute.
  EXPECT_EQ(csv({"2026-12-30T14:00Z", "2026-12-30T15:00Z", "", ""}),
            "time_1min,speaker,angry,haha,heart,like,sad\n"
            "2026-12-30T14:00:00Z,,0,0,2,0,0\n"
            "2026-12-30T14:00:00Z,https://event.example.org/#/speaker/09,0,1,1,0,0\n"
            "2026-12-30T14:01:00Z,https://event.example.org/#/speaker/09,0,0,1,1,0\n"
            "2026-12-30T14:03:00Z,,0,0,0,0,1\n"
            "2026-12-30T14:03:00Z,https://event.example.org/#/speaker/01,2,0,0,0,0\n");
}

TEST_P(ReportOfASession, TheTotalsPerTalkAddUpToTheTallies) {
  play_session();
  // Without options the span is taken from the taps and widened to whole minutes, from 14:00:05
  // down to 14:00 and from 14:03:12 up to 14:04.
  EXPECT_EQ(report({}),
            "Reactions per talk, 2026-12-30 14:00 to 14:04 UTC\n"
            "talk                                     angry    haha   heart    like     sad   total\n"
            "https://event.example.org/#/speaker/01       2       0       0       0       0       2\n"
            "https://event.example.org/#/speaker/09       0       1       2       1       0       4\n"
            "(no video)                                   0       0       2       0       1       3\n"
            "all                                          2       1       4       1       1       9\n");
  // The tally is stored as text, apart from the timeline; its 4 must equal the 2 + 2 of the heart
  // column.
  EXPECT_EQ(db_.get("heart"), (cloud::Fields{{"heart", cloud::Value(std::string("4"))}}));
  EXPECT_EQ(db_.get("angry"), (cloud::Fields{{"angry", cloud::Value(std::string("2"))}}));
}

TEST_P(ReportOfASession, ASpanWithoutTapsGivesAnEmptyChartAndTable) {
  play_session();
  ReportOptions options{"2026-12-30T15:00Z", "2026-12-30T16:00Z", (folder_.path() / "empty.png").string(),
                        (folder_.path() / "empty.csv").string()};
  EXPECT_EQ(report(options),
            "No reactions between 2026-12-30 15:00 and 16:00 UTC\n"
            "table: " +
                options.csv + " (0 rows)\nchart: " + options.png + "\n");
  // The bin comes from the length of the span, not from the taps, so an empty hour still has the
  // one-minute header.
  EXPECT_EQ(file_text(options.csv), "time_1min,speaker,angry,haha,heart,like,sad\n");
  EXPECT_TRUE(std::filesystem::exists(options.png));
}

TEST_P(ReportOfASession, ADatabaseFromBeforeTheTimelineReportsItsTotalsWithoutTimes) {
  db_.set("heart", {{"heart", cloud::Value(std::string("7"))}});
  db_.set("like", {{"like", cloud::Value(std::string("2"))}});
  // Removing both tables leaves the tallies, 7 and 2, which the report then shows as 9 not timed.
  db_.sql("DROP TABLE tap_buckets");
  db_.sql("DROP TABLE play_buckets");
  EXPECT_EQ(report({}),
            "This database keeps no reaction times (it was made before they were kept): totals only.\n"
            "talk          angry    haha   heart    like     sad   total\n"
            "(not timed)       0       0       7       2       0       9\n"
            "all               0       0       7       2       0       9\n");
  ReportOptions files{std::nullopt, std::nullopt, (folder_.path() / "old.png").string(),
                      (folder_.path() / "old.csv").string()};
  EXPECT_EQ(report(files).substr(0, 45), "No reaction times in this database: it predat");
  EXPECT_EQ(file_text(files.csv), "time_10s,speaker,angry,haha,heart,like,sad\n");
  EXPECT_TRUE(std::filesystem::exists(files.png));
}

TEST_P(ReportOfASession, TapsFromBeforeTheTimelineShowAsNotTimed) {
  // Five are stored with no moment, and the session adds one timed tap. The tally is then 6 and
  // the timeline holds 1, so 5 remain not timed and the grand total grows from 9 to 14.
  db_.set("sad", {{"sad", cloud::Value(std::string("5"))}});
  play_session();
  const std::string table = report({});
  EXPECT_NE(table.find("(not timed)                                  0       0       0       0       5       5\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("all                                          2       1       4       1       6      14\n"),
            std::string::npos)
      << table;
}

TEST_P(ReportOfASession, SpansOutOfOrderOrTooLongAreRefused) {
  EXPECT_THROW(report({"2026-12-30T15:00Z", "2026-12-30T15:00Z", "", ""}), Refused);
  EXPECT_THROW(report({"2026-12-30T15:00Z", "yesterday", "", ""}), Refused);
  // Fourteen days and one minute is refused; exactly 14 days, on the next line, is accepted.
  EXPECT_THROW(report({"2026-12-01T00:00Z", "2026-12-15T00:01Z", "", ""}), Refused);
  EXPECT_NO_THROW(report({"2026-12-01T00:00Z", "2026-12-15T00:00Z", "", ""}));
  // One device whose clock was at 1970 would stretch the whole event's span.
  play_session();
  Phone phone(db_);
  phone.tap({"1970-01-01T00:00:00Z", "", "like"});
  // With no options the span would run from 1970 to 2026, far over the limit. Naming the hour, as
  // below, leaves the stray tap out and the report works again.
  EXPECT_THROW(report({}), Refused);
  EXPECT_NE(report({"2026-12-30T14:00Z", "2026-12-30T15:00Z", "", ""}).find("all "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportOfASession, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace quorvel::app::report
