// A button's count with the room feed on, against both real backends and
// watched frame by frame. The feed's snapshots are real reads of the
// database, handed to the feed when they matter: one read before the tap's
// commit that arrives after it (the first snapshot of a slow watch, or a
// replica behind the primary) never takes back what the run showed, while
// the organiser's reset, a later write of the document, always comes
// through, even when it writes the very text that was stored before.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/reactions/clicker.h"
#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"
#include "core/room/feed.h"

namespace quorvel::reactions {
namespace {

using testing::TallyDatabase;

using testing::text;

// The heart button, talking to `db`, with a feed that the test feeds.
struct FedButton {
  explicit FedButton(TallyDatabase& db) {
    count = stage.text("count", "count");
    getkey = stage.text("getkey");
    zeroget = stage.text("zeroget", "0");
    clicker = &stage.attach(stage.object("button"), std::make_unique<Clicker>(kClickerKinds[2]), "heartclicker");
    clicker->count = count;
    clicker->getkey = getkey;
    clicker->zeroget = zeroget;
    stage.start();
    database = db.open(stage.engine().main_queue());
    stage.engine().provide<cloud::Database>(database);
    stage.engine().provide(feed);
    feeding = stage.engine().on_stage(engine::Stage::devices,
                                      [f = feed.get(), &e = stage.engine()] { f->advance(e.frame_time()); });
    shows.push_back(count.read());
  }
  // The room as the database holds it now.
  cloud::QuerySnapshot read_room() const { return cloud::await(database->collection("reaction").get()); }
  // Frames, each followed by a look at the count.
  void look() {
    if (count.read() != shows.back()) shows.push_back(count.read());
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      stage.frames(1);
      look();
    }
  }
  // The tap, its cooldown and its run to the end.
  void tap_and_settle() {
    stage.click("button");
    frames(10);
    ASSERT_FALSE(clicker->armed());
    ASSERT_TRUE(testing::frames_until(stage.engine(), [&] {
      look();
      return stage.engine().main_queue().idle();
    }));
    frames(5);
  }

  testing::Stage stage;
  board::TextSlot count, getkey, zeroget;
  Clicker* clicker = nullptr;
  std::shared_ptr<cloud::Database> database;
  std::shared_ptr<room::Feed> feed = std::make_shared<room::Feed>(nullptr, room::FeedOptions{});
  engine::Subscription feeding;
  std::vector<std::string> shows;  // what the count showed, frame by frame, repeats left out
};

struct CountCase {
  std::string name;
  cloud::Value stored;
  bool refused;        // the tap's commit fails
  bool first_before;   // the feed's first snapshot came before the tap (else only after its run)
  std::string before;  // the feed's total before the tap, as the count shows it
  std::string shown;   // what the tap's run leaves shown
  std::string reset;   // what the organiser's reset writes
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CountCase> kCountCases{
    {"stored_41", text("41"), false, false, "41", "42", "0"},
    {"beyond_32_bits", text("2147483648"), false, false, "0", "1", "0"},  // read as 0
    // The display keeps the next tally that the database never took; a
    // reset to the text that is stored still shows.
    {"refused_commit", text("41"), true, false, "41", "42", "41"},
    {"refused_commit_room_known", text("41"), true, true, "41", "42", "41"},
};

class RoomCount : public ::testing::TestWithParam<std::tuple<std::string, CountCase>> {};

TEST_P(RoomCount, AnOlderSnapshotNeverTakesBackTheTapsTotalAndAResetAlwaysShows) {
  const auto& [backend, c] = GetParam();
  const bool first_before = c.first_before;
  TallyDatabase db(backend);
  db.set("heart", {{"heart", c.stored}});
  if (c.refused) db.refuse_updates();
  FedButton button(db);
  const cloud::QuerySnapshot before = button.read_room();
  if (first_before) {
    button.feed->take(before);
    button.frames(2);
    ASSERT_EQ(button.count.read(), c.before);
  }
  button.tap_and_settle();
  ASSERT_EQ(button.count.read(), c.shown);

  button.feed->take(before);  // read before the commit, arriving after it
  button.frames(30);
  button.feed->take(button.read_room());  // the room now
  button.frames(30);
  std::vector<std::string> expected{"count", c.shown};
  if (first_before) expected.insert(expected.begin() + 1, c.before);
  EXPECT_EQ(button.shows, expected);

  if (c.refused) db.accept_updates();
  db.set("heart", {{"heart", text(c.reset.c_str())}});
  button.feed->take(button.read_room());
  button.frames(30);
  expected.push_back(c.reset);
  EXPECT_EQ(button.shows, expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomCount,
                         ::testing::Combine(::testing::Values("sqlite", "postgres"), ::testing::ValuesIn(kCountCases)),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param) + "_" + std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace quorvel::reactions
