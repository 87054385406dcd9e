// The live room across devices on one database (both backends): taps reach
// the other devices' counts and room emoji but not their own twice, an
// attendee can hide others' emoji, the organiser's switch stops taps
// everywhere, a burst of thousands launches at most the cap, and without
// the feed the trace has no room and the counts stay the buttons' own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/admin/operations.h"
#include "app/app.h"
#include "app/fixture.h"
#include "app/trace.h"
#include "core/room/feed.h"
#include "core/room/switch.h"
#include "support/test_databases.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;

// Runs whole apps in one process against one database and watches what each shows. A tap is queued
// as a click, a frame runs it, the database stores it, and the other devices' feeds bring it back
// as a new total and as emoji launches. The test thread steps the devices in turn, mostly through
// run_until, while the organiser writes through a client of its own. Where launches are counted,
// the test first waits for the device's starting total, so that later changes are news. Each test
// has a fresh database.
DatabaseSettings settings_of(const cloud::DatabaseConfig& config) {
  DatabaseSettings db;
  db.backend = config.backend;
  db.path = config.sqlite_path;
  db.url = config.postgres_url;
  return db;
}

AppOptions device_options(const cloud::DatabaseConfig& config, RoomSettings room) {
  AppOptions options;
  options.settings.file = "room-test settings";
  options.settings.access_code = "40917735521";
  options.settings.website = "https://event.example.org";
  options.settings.scenes = testing::source_path("scenes");
  options.settings.database = settings_of(config);
  options.settings.room = room;
  options.scenes = options.settings.scenes;
  return options;
}

// One device on the main scene, with what its feed launched so far.
class Device {
 public:
  Device(const cloud::DatabaseConfig& config, RoomSettings room = {})
      : app_(device_options(config, room)), trace_(trace_text_) {
    app_.add_presenter(trace_);
    app_.engine().start("Quorvel");
  }
  // The feed's news is about the frame just run, so it has to be added up after each one; checking
  // only now and then would miss launches. A device without the feed has no service to ask, and
  // its sums stay 0.
  void frame() {
    app_.engine().run_frame();
    if (const auto* feed = app_.engine().find_service<room::Feed>())
      for (std::size_t k = 0; k < room::Feed::kKinds; ++k)
        if (feed->news()[k]) launched_[k] += feed->news()[k]->launched;
  }
  void tap(const std::string& reaction) { app_.engine().queue_input(engine::input::Click{reaction + "Button"}); }
  const std::string& text(const std::string& object) { return app_.engine().scene().find(object)->text->text; }
  const engine::Vec3& scale(const std::string& object) { return app_.engine().scene().find(object)->scale; }
  int launched(const std::string& reaction) const { return launched_[*room::kind_of(reaction)]; }
  // The room's total as this device's feed took it (none before its first snapshot).
  std::optional<std::int32_t> total(const std::string& reaction) {
    return app_.engine().service<room::Feed>().total(reaction);
  }
  bool idle() { return app_.engine().main_queue().idle(); }
  std::string trace() const { return trace_text_.str(); }

 private:
  App app_;
  std::ostringstream trace_text_;
  TracePresenter trace_;
  std::array<int, room::Feed::kKinds> launched_{};
};

class RoomDevices : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    config_ = testing::fresh_database(GetParam());
    organiser_ = cloud::open_database(config_, organiser_queue_);
    std::ostringstream quiet;
    admin::db_init(*organiser_, quiet);
  }
  void TearDown() override { organiser_->close(); }

  // Held by pointer because a device's trace_ writes to its own text stream, so a Device must keep
  // its address when the vector grows.
  std::vector<std::unique_ptr<Device>> devices(int n, RoomSettings room = {}) {
    std::vector<std::unique_ptr<Device>> out;
    for (int i = 0; i < n; ++i) out.push_back(std::make_unique<Device>(config_, room));
    return out;
  }
  // Frames on every device, side by side, until `done` holds.
  static bool run_until(const std::vector<Device*>& all, const std::function<bool()>& done,
                        std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the first frame and again after each round, so one that
    // already holds costs no frames and each round's state is seen. The limit is checked only
    // while the condition does not hold, and passing it gives false.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      for (Device* d : all) d->frame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  static std::vector<Device*> raw(const std::vector<std::unique_ptr<Device>>& ds) {
    std::vector<Device*> out;
    for (const auto& d : ds) out.push_back(d.get());
    return out;
  }
  // Each device taps heart once; each then shows the room's total and has
  // launched one room emoji per other device.
  void every_device_taps_heart(const std::vector<Device*>& all);
  void organiser_sets(const std::string& collection, const std::string& id, cloud::Fields fields) {
    auto task = organiser_->collection(collection).document(id).set(std::move(fields));
    task.wait();
    task.result();
  }

  cloud::DatabaseConfig config_;
  engine::MainThreadQueue organiser_queue_;
  std::shared_ptr<cloud::Database> organiser_;
};

TEST_P(RoomDevices, TwoAndEightCopiesSeeEachOthersTaps) {
  for (int copies : {2, 8}) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    // Both rounds share the test's database. Without this the second would start from the first
    // one's 2 and never reach the total of 0 that the helper waits for.
    organiser_sets("reaction", "heart", {{"heart", cloud::Value(std::string("0"))}});
    const auto ds = devices(copies);
    const auto all = raw(ds);
    every_device_taps_heart(all);
  }
}

void RoomDevices::every_device_taps_heart(const std::vector<Device*>& all) {
  const std::string n = std::to_string(all.size());
  // An empty total also differs from 0, so this waits for each device's first snapshot as well as
  // for the value.
  ASSERT_TRUE(run_until(all, [&] {
    for (Device* d : all)
      if (d->total("heart") != 0) return false;
    return true;
  })) << "every device has the room's totals before the taps";
  for (Device* d : all) d->tap("heart");
  const int others = static_cast<int>(all.size()) - 1;
  // Waits for at least the expected launches, 1 with two devices and 7 with eight, so that one too
  // many still ends the wait and then fails the exact check below.
  const bool reached = run_until(all, [&] {
    for (Device* d : all)
      if (d->text("heartTally") != n || d->launched("heart") < others || !d->idle()) return false;
    return true;
  });
  // Comes before the check of reached, so that a timeout also names the devices that lagged.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->text("heartTally"), n) << "device " << i;
    EXPECT_EQ(all[i]->launched("heart"), others)
        << "device " << i << ": one room emoji for every other device's tap, none for its own";
  }
  EXPECT_TRUE(reached);
}

TEST_P(RoomDevices, AnAttendeeWithOthersOffSeesTotalsButNoRoomEmoji) {
  Device tapper(config_);
  // The first flag keeps the feed on and the second turns others' emoji off, so totals still
  // arrive.
  Device quiet(config_, RoomSettings{true, false});
  const std::vector<Device*> all{&tapper, &quiet};
  ASSERT_TRUE(run_until(all, [&] { return quiet.total("like") == 0 && tapper.total("like") == 0; }));
  tapper.tap("like");
  ASSERT_TRUE(run_until(all, [&] { return quiet.text("likeTally") == "1" && tapper.idle(); }));
  // The total is already shown here; the extra frames give a late launch the chance to appear
  // before 0 is accepted.
  for (int i = 0; i < 30; ++i) quiet.frame();
  EXPECT_EQ(quiet.launched("like"), 0);
}

TEST_P(RoomDevices, TheOrganisersSwitchStopsTapsEverywhereAndStartsThemAgain) {
  auto ds = devices(2);
  const auto all = raw(ds);
  organiser_sets(std::string(room::kRoomCollection), std::string(room::kSwitchDocument),
                 {{std::string(room::kReactionsField), false}});
  // Each device learns of the switch through its own feed, so the tap has to wait until both show
  // it.
  ASSERT_TRUE(run_until(all, [&] {
    return ds[0]->text("roomStatus") == room::kReactionsOffText && ds[1]->text("roomStatus") == room::kReactionsOffText;
  }));
  const engine::Vec3 resting = ds[0]->scale("sadButton");
  ds[0]->tap("sad");
  for (int i = 0; i < 20; ++i) ds[0]->frame();
  EXPECT_EQ(ds[0]->scale("sadButton"), resting) << "the button did not take its pressed scale";
  EXPECT_EQ(ds[0]->text("reaction"), "") << "no emoji were triggered";
  ASSERT_TRUE(run_until(all, [&] { return ds[0]->idle(); }));
  EXPECT_EQ(ds[0]->text("sadTally"), "0");

  organiser_sets(std::string(room::kRoomCollection), std::string(room::kSwitchDocument),
                 {{std::string(room::kReactionsField), true}});
  // Device 1 has to know its total of 0 before the tap, so that the one launch is counted from
  // there.
  ASSERT_TRUE(run_until(all, [&] { return ds[0]->text("roomStatus").empty() && ds[1]->total("sad") == 0; }));
  ds[0]->tap("sad");
  EXPECT_TRUE(run_until(all, [&] { return ds[1]->text("sadTally") == "1" && ds[1]->launched("sad") == 1; }));
}

TEST_P(RoomDevices, ABurstOfThousandsLaunchesAtMostTheCap) {
  Device device(config_);
  const std::vector<Device*> all{&device};
  ASSERT_TRUE(run_until(all, [&] { return device.total("angry") == 0; }));
  organiser_sets("reaction", "angry", {{"angry", cloud::Value(std::string("5000"))}});
  ASSERT_TRUE(run_until(all, [&] { return device.text("angryTally") == "5000"; }));
  // The 5000 arrive in one write, of which 8 launch; the extra frames would let launches past the
  // cap show in the sum.
  for (int i = 0; i < 60; ++i) device.frame();
  EXPECT_EQ(device.launched("angry"), room::kRoomEmojiLimits.per_burst);
  EXPECT_NE(device.trace().find("\"room\":{\"angry\":{\"total\":5000,\"launched\":8}}"), std::string::npos);
}

TEST_P(RoomDevices, WithoutTheFeedTheCountsAreTheButtonsOwnAndTheTraceHasNoRoom) {
  organiser_sets("reaction", "haha", {{"haha", cloud::Value(std::string("41"))}});
  Device off(config_, RoomSettings{false, true});
  Device on(config_);
  const std::vector<Device*> all{&off, &on};
  ASSERT_TRUE(run_until(all, [&] { return on.text("hahaTally") == "41"; }));
  EXPECT_EQ(off.text("hahaTally"), "0") << "the scene's text, until this device's own run";
  off.tap("haha");
  // The tap's run starts from the stored 41 and adds one, so this device goes from 0 straight to
  // 42; the number on display is not what is counted up.
  ASSERT_TRUE(run_until(all, [&] { return off.text("hahaTally") == "42" && on.text("hahaTally") == "42"; }));
  EXPECT_EQ(off.trace().find("\"room\""), std::string::npos);
  EXPECT_NE(on.trace().find("\"room\":{\"haha\":{\"total\":42,\"launched\":1}}"), std::string::npos);
}

// Increments refused at the database: a tap's commit fails.
void refuse_increments(const cloud::DatabaseConfig& config) {
  if (config.backend == "sqlite") {
    // A SQLite trigger takes a single event, so insert and update each get one, refuse_INSERT and
    // refuse_UPDATE. PostgreSQL below covers both with one trigger, whose function has to exist
    // first.
    for (const char* change : {"INSERT", "UPDATE"})
      testing::run_sql(config, std::string("CREATE TRIGGER refuse_") + change + " BEFORE " + change +
                                   " ON tally_shards BEGIN SELECT RAISE(ABORT, 'increments refused'); END");
    return;
  }
  testing::run_sql(config,
                   "CREATE FUNCTION refuse_increments() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$ BEGIN RAISE EXCEPTION 'increments refused'; END $$");
  testing::run_sql(config,
                   "CREATE TRIGGER refuse_increments BEFORE INSERT OR UPDATE ON tally_shards"
                   " FOR EACH ROW EXECUTE FUNCTION refuse_increments()");
}

TEST_P(RoomDevices, AFailedCommitKeepsTheRunsDisplayAndAResetToTheStoredTextStillShows) {
  organiser_sets("reaction", "heart", {{"heart", cloud::Value(std::string("41"))}});
  Device device(config_);
  const std::vector<Device*> all{&device};
  ASSERT_TRUE(run_until(all, [&] { return device.text("heartTally") == "41"; }));
  refuse_increments(config_);
  // What the count showed, frame by frame, repeats left out.
  std::vector<std::string> shown{"41"};
  // run_until asks its condition once per round, so calling look() there sees each frame of the
  // device. Only changes are kept: 41, 41, 42, 42 becomes 41, 42.
  const auto look = [&] {
    if (device.text("heartTally") != shown.back()) shown.push_back(device.text("heartTally"));
  };
  device.tap("heart");
  ASSERT_TRUE(run_until(all, [&] {
    look();
    return device.text("heartTally") == "42" && device.idle();
  }));
  const auto quiet_until = std::chrono::steady_clock::now() + 1500ms;  // past the feed's heartbeat
  // The result is not used: this wait is there to pass time and ends when its own 1.5 seconds are
  // over. A feed that put the stored 41 back would add a third entry to shown.
  run_until(all, [&] {
    look();
    return std::chrono::steady_clock::now() > quiet_until;
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"41", "42"})) << "the run's next tally stays, as without the feed";
  // Writes the text that is already stored, since the commit failed. The count still has to go
  // back from 42 to 41, so the feed cannot go by the value alone.
  organiser_sets("reaction", "heart", {{"heart", cloud::Value(std::string("41"))}});
  EXPECT_TRUE(run_until(all, [&] {
    look();
    return device.text("heartTally") == "41";
  })) << "the organiser wrote 41 anew";
  EXPECT_EQ(shown, (std::vector<std::string>{"41", "42", "41"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RoomDevices, ::testing::ValuesIn(testing::database_backends()),
                         testing::backend_name);

}  // namespace
}  // namespace quorvel::app
