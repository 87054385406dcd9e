// The hall backend through the cloud client, against a small service in
// the test that speaks the hall protocol: each request of the device's API,
// what is refused, a connection cut mid-tap, the pauses between attempts
// and the room feed after a reconnection.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "core/cloud/database.h"
#include "core/cloud/hall/endpoint.h"
#include "core/cloud/hall/hall.h"
#include "core/cloud/hall/session.h"
#include "core/engine/main_queue.h"
#include "fake_hall.h"

namespace quorvel::cloud::hall {
namespace {

using testing::FakeHall;
using testing::Reply;

// The one code that Model lets in; a Join with any other is refused.
constexpr const char* kCode = "40917735521";

// The service's side of a room with one tally per reaction: taps counted
// once per tap id, codes A1 and B2.
struct Model {
  // Requests are answered on FakeHall's thread while the test runs on its own, so a test that
  // changes the model during a connection has to take this lock.
  std::mutex mutex;
  std::map<std::string, std::int64_t> totals{{"heart", 41}};
  std::int64_t revision = 6;                    // of every document; the switch's is one more
  std::map<std::string, std::string> answered;  // tap id -> total
  std::vector<Tap> taps;                        // as they came, sent-again ones too
  std::set<std::string> devices;

  // Holds the lock for the whole request and lets overload resolution pick the answer by the
  // request's type. The connection number is not used.
  Reply operator()(int, const Request& request) {
    std::lock_guard lock(mutex);
    return std::visit([&](const auto& r) { return answer(r); }, request);
  }
  Reply answer(const Join& j) {
    // Noted before the code is checked, so a refused device is recorded too.
    devices.insert(j.device);
    if (j.code != kCode) return {{Error{j.id, "refused"}}};
    return {{Joined{j.id}}};
  }
  Reply answer(const Read& r) {
    auto it = totals.find(r.reaction);
    // An unknown reaction is answered with neither fields nor revision, which the client shows as
    // a document that does not exist.
    if (it == totals.end()) return {{Document{r.id, std::nullopt, std::nullopt}}};
    return {{Document{r.id, Fields{{r.reaction, std::to_string(it->second)}, {"note", std::int64_t{7}}}, revision}}};
  }
  Reply answer(const Check& c) { return {{Checked{c.id, c.code == "A1" || c.code == "B2", false}}}; }
  Reply answer(const Tap& t) {
    // Recorded before duplicates are sorted out, so taps.size() counts deliveries while
    // answered.size() counts distinct taps.
    taps.push_back(t);
    // The lookup inserts an empty string for a new tap id, and only then is the total raised. From
    // 41 a new tap stores and answers "42"; the same id again finds "42" and answers it without
    // counting.
    auto& total = answered[t.tap];
    if (total.empty()) total = std::to_string(++totals[t.reaction]);
    return {{hall::Counted{t.id, true, total, revision}}};
  }
  Reply answer(const Playing& p) { return {{Noted{p.id}}}; }
  Reply answer(const Listen& l) {
    Room room;
    for (const auto& [name, n] : totals) {
      room.reactions[name] = Fields{{name, std::to_string(n)}};
      room.revisions[name] = revision;
    }
    room.room_switch = Fields{{"reactions", std::string("on")}};
    room.switch_revision = revision + 1;
    // The acknowledgement is followed at once by the whole room, so a device that listens again
    // after a break gets the current state without asking.
    return {{Listening{l.id}, room}};
  }
};

std::shared_ptr<Database> open_hall(const std::string& url, engine::MainQueueHandle main = {},
                                    std::string code = kCode) {
  // Called on every open, so it has to bear being called repeatedly within one process.
  provide();
  DatabaseConfig config;
  config.backend = "hall";
  config.hall_url = url;
  config.access_code = std::move(code);
  return open_database(config, std::move(main));
}

// Gives the message of a DatabaseError, or a fixed text when the task succeeds; any other
// exception escapes and fails the test.
std::string failure_of(Task<DocumentSnapshot> t) {
  t.wait();
  try {
    t.result();
  } catch (const DatabaseError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(HallClient, TheDeviceApiAnswersAsTheOtherBackendsDo) {
  Model model;
  // The handler refers to model, so model is declared first: the hall's destructor joins its
  // thread before model is destroyed. The client, declared last, goes before both.
  FakeHall hall([&](int n, const Request& r) { return model(n, r); });
  auto db = open_hall(hall.url());
  auto heart = db->collection("reaction").document("heart");

  auto read = await(heart.get());
  ASSERT_TRUE(read.exists());
  EXPECT_EQ(read.fields(), (Fields{{"heart", std::string("41")}, {"note", std::int64_t{7}}}));
  EXPECT_EQ(read.revision(), 6);
  EXPECT_FALSE(await(db->collection("reaction").document("sad").get()).exists());

  auto counted = await(heart.increment("heart", TimedTap{178345670, "https://event.example.org/#/speaker/01"}));
  // The answer to a tap carries only the counted field, so "note", which the read above returned,
  // is not in it.
  EXPECT_EQ(counted.fields(), (Fields{{"heart", std::string("42")}}));
  EXPECT_EQ(counted.revision(), 6);
  ASSERT_EQ(model.taps.size(), 1u);
  EXPECT_EQ(model.taps[0].bucket, 178345670);
  EXPECT_EQ(model.taps[0].speaker, "https://event.example.org/#/speaker/01");

  EXPECT_EQ(await(db->collection("Corvanthe").check("B2")), (IdCheck{true, false}));
  EXPECT_EQ(await(db->collection("Corvanthe").check("Z9")), (IdCheck{false, false}));
  EXPECT_EQ(await(db->collection("Corvanthe").check("")), (IdCheck{false, false})) << "asked with a stand-in";
  EXPECT_EQ(await(db->collection("Corvanthe").check(std::string(300, 'A'))), (IdCheck{false, false}));
  await(db->note_playing(178345670, "https://event.example.org/#/speaker/01"));
  await(db->ensure_schema());  // nothing to make: the service's database is its organiser's
}

TEST(HallClient, WhatTheApiDoesNotCarryFailsSayingSo) {
  Model model;
  FakeHall hall([&](int n, const Request& r) { return model(n, r); });
  auto db = open_hall(hall.url());
  // Takes any kind of task. A result that comes back is a failure of the test, and so is a
  // DatabaseError with other wording.
  auto expect_refused = [](auto task, const char* what) {
    task.wait();
    try {
      task.result();
      ADD_FAILURE() << what << " went through";
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("not available through the hall"), std::string::npos) << e.what();
    }
  };
  expect_refused(db->collection("Corvanthe").get(), "a list of the codes");
  expect_refused(db->collection("reaction").get(), "a list of the reactions");
  expect_refused(db->collection("reaction").document("heart").set({}), "a write");
  expect_refused(db->collection("reaction").document("heart").update({}), "an update");
  expect_refused(db->collection("Corvanthe").document("A1").remove(), "a removal");
  expect_refused(db->collection("Corvanthe").create_missing({"C3"}), "new codes");
  expect_refused(db->collection("reaction").document("heart").transact([](const auto&) { return Fields{}; }),
                 "a transaction");
  expect_refused(db->collection("users").document("x").get(), "another collection");
  // A tap may only raise the field named after its document, so "other" on "heart" is refused.
  expect_refused(db->collection("reaction").document("heart").increment("other"), "another field");
  expect_refused(db->read_timeline(), "the timeline");
  expect_refused(db->collection("users").check("x"), "another collection's ids");
}

TEST(HallClient, RefusalsOfTheServiceFailTheTaskAndNeverShowACount) {
  struct Case {
    const char* error;
    bool join;  // the join is what is refused
  };
  for (const Case c : {Case{"unavailable", false}, Case{"too fast", false}, Case{"refused", true}}) {
    FakeHall hall([&](int, const Request& r) -> Reply {
      // With join set, the connection is refused before any tap is answered; otherwise the join
      // succeeds and each later request gets the error under its own id. The explicit Answer gives
      // both branches of the conditional a common type.
      if (const auto* j = std::get_if<Join>(&r)) return {{c.join ? Answer(Error{j->id, c.error}) : Joined{j->id}}};
      return {{Error{std::visit([](const auto& m) { return m.id; }, r), c.error}}};
    });
    auto db = open_hall(hall.url());
    const std::string failure = failure_of(db->collection("reaction").document("heart").increment("heart"));
    // A refused join is put in the client's own words, while the other errors pass on the
    // service's text.
    const std::string want = c.join ? "the hall refused the event's access code" : c.error;
    // The port is picked by the system for each FakeHall, so it is read from the end of the URL.
    EXPECT_EQ(failure, "hall 127.0.0.1:" + hall.url().substr(hall.url().rfind(':') + 1) + ": " + want) << c.error;
    EXPECT_EQ(failure.find(kCode), std::string::npos);
  }
}

// The first tap of a connection is taken in but its answer is never sent:
// the connection is cut. The device sends it again after reconnecting,
// under the same tap id, and the service counts it once.
TEST(HallClient, ATapCutMidFlightIsSentAgainUnderItsIdAndCountedOnce) {
  Model model;
  std::atomic<int> cuts{0};
  FakeHall hall([&](int n, const Request& r) {
    // The model runs before the cut is decided, so the tap is already counted when its answer is
    // dropped.
    Reply reply = model(n, r);
    // The first three connections each end at their first tap; from the fourth on, taps are
    // answered.
    if (std::holds_alternative<Tap>(r) && n <= 3) {
      ++cuts;
      return Reply{{}, true};  // counted, but the answer is lost with the connection
    }
    return reply;
  });
  auto db = open_hall(hall.url());
  std::vector<Task<DocumentSnapshot>> taps;
  // All three are started before any is awaited, so several can be pending when a connection is
  // cut.
  for (int i = 0; i < 3; ++i) taps.push_back(db->collection("reaction").document("heart").increment("heart"));
  std::set<std::string> totals;
  // Collected in a set because which tap gets which total is not fixed; three different values
  // show that no two taps shared a count.
  for (auto& t : taps) totals.insert(value_text(await(t).fields().at("heart")));
  EXPECT_EQ(totals, (std::set<std::string>{"42", "43", "44"}));
  EXPECT_EQ(model.totals["heart"], 44) << "three taps, each counted once";
  EXPECT_EQ(model.answered.size(), 3u);
  EXPECT_GT(model.taps.size(), 3u) << "some were sent again";
  EXPECT_EQ(model.devices.size(), 1u) << "one device id across reconnections";
  EXPECT_GE(cuts.load(), 3);
}

TEST(HallClient, PausesBetweenAttemptsGrowFromFiftyMillisecondsToAFewSecondsWithJitter) {
  struct Row {
    int attempt;
    double unit;
    long ms;
  };
  // The rows fit 50 ms doubled per attempt, capped at 3000, then scaled by 0.75 + unit / 2.
  // Attempt 0 with unit 0.0 gives 37.5, cut to 37; attempt 3 with 0.5 gives 400; attempt 6 would
  // be 3200 and is held at 3000; attempt 1000 with 0.0 gives 2250. The large attempts check that
  // the doubling does not overflow.
  for (const Row r : {Row{0, 0.5, 50}, Row{0, 0.0, 37}, Row{0, 0.999, 62}, Row{1, 0.5, 100}, Row{3, 0.5, 400},
                      Row{6, 0.5, 3000}, Row{60, 0.5, 3000}, Row{1000, 0.0, 2250}})
    EXPECT_EQ(reconnect_pause(r.attempt, r.unit).count(), r.ms) << r.attempt << " " << r.unit;

  // A service that cuts every connection at once: the attempts come
  // further and further apart.
  FakeHall hall([](int, const Request&) { return Reply{{}, true}; });
  // No request is made: the client is expected to connect, and to keep trying, by itself.
  auto db = open_hall(hall.url());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (hall.arrivals().size() < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto at = hall.arrivals();
  ASSERT_GE(at.size(), 6u);
  const auto gap = [&](std::size_t i) { return at[i] - at[i - 1]; };
  // The shortest first pause in the table is 37 ms, so 30 leaves a little room.
  EXPECT_GE(gap(1), std::chrono::milliseconds(30));
  // If these are the first and fifth pauses, the first is at most about 62 ms, and four times that
  // is 248, while the fifth is 800 ms less a quarter at worst, 600. Jitter alone cannot reverse
  // the comparison.
  EXPECT_GT(gap(5), gap(1) * 4) << "the pause doubles, jitter or not";
}

TEST(HallClient, TheRoomFeedResumesWithWhatItMissedAfterAReconnection) {
  Model model;
  FakeHall hall([&](int n, const Request& r) { return model(n, r); });
  engine::MainThreadQueue queue;
  // With this handle the listeners run when the test drains the queue, on the test's own thread,
  // so the two vectors need no lock.
  auto db = open_hall(hall.url(), queue.handle());
  std::vector<std::string> hearts;
  std::vector<std::string> switches;
  auto reactions = db->collection("reaction").listen([&](const QuerySnapshot& s) {
    for (const auto& d : s.documents())
      if (d.id() == "heart") hearts.push_back(value_text(d.fields().at("heart")) + "@" + std::to_string(d.revision()));
  });
  auto room_switch = db->collection("room").document("switch").listen([&](const DocumentSnapshot& s) {
    switches.push_back((s.exists() ? value_text(s.fields().at("reactions")) : "none") + "@" +
                       std::to_string(s.revision()));
  });
  auto run_until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // An error raised in a listener is thrown on into the test instead of being lost in the
      // queue.
      queue.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, so that a condition met just as the time ran out still counts.
    return done();
  };
  ASSERT_TRUE(run_until([&] { return !hearts.empty() && !switches.empty(); }));
  EXPECT_EQ(hearts, std::vector<std::string>{"41@6"}) << "with its revision";
  EXPECT_EQ(switches, std::vector<std::string>{"on@7"});

  // While the device is away the room moves on; the first push on the new
  // connection brings it.
  {
    std::lock_guard lock(model.mutex);
    // Changed without a push and without raising the revision, so the device can learn of it only
    // from the room sent when it listens again.
    model.totals["heart"] = 90;
  }
  hall.cut_all();
  ASSERT_TRUE(run_until([&] { return hearts.size() == 2; })) << hall.arrivals().size() << " connections";
  // The revision is still 6: a changed document has to reach its listener even when its revision
  // is the same as before.
  EXPECT_EQ(hearts.back(), "90@6");
  // The new connection sends the whole room again, switch included, but a listener is called only
  // when its own document differs.
  EXPECT_EQ(switches.size(), 1u) << "the switch did not change";

  Room later;
  later.reactions["heart"] = Fields{{"heart", std::string("91")}};
  later.revisions["heart"] = 8;  // a write: a reset's would come so
  // A room without a switch reaches the listener as a missing document with revision 0, hence
  // "none@0" below.
  later.room_switch = std::nullopt;
  hall.push(later);
  ASSERT_TRUE(run_until([&] { return hearts.size() == 3 && switches.size() == 2; }));
  EXPECT_EQ(hearts.back(), "91@8");
  EXPECT_EQ(switches.back(), "none@0");
  // The vectors are declared after db and so are destroyed before it; closing here ends the client
  // while everything its listeners refer to still exists.
  db->close();
}

TEST(HallClient, UrlsThatTheDeviceCannotUseAreRefused) {
  struct Row {
    const char* url;
    bool good;
  };
  // The rows set these rules: plain ws only to the device itself, wss to any host, a port from 1
  // to 65535 if a colon is given, no path other than /hall, no user or password, and a closed
  // bracket around an IPv6 address.
  for (const Row r :
       {Row{"wss://hall.example.org:8443", true}, Row{"wss://hall.example.org", true},
        Row{"wss://10.0.0.2:8443/hall", true}, Row{"wss://[fd00::1]:8443", true}, Row{"ws://127.0.0.1:8080", true},
        Row{"ws://[::1]:8080", true}, Row{"ws://localhost:8080", true}, Row{"ws://10.0.0.2:8080", false},
        Row{"ws://hall.example.org:8080", false}, Row{"https://hall.example.org", false},
        Row{"wss://hall.example.org:0", false}, Row{"wss://hall.example.org:99999", false},
        Row{"wss://hall.example.org:", false}, Row{"wss://hall.example.org/other", false},
        Row{"wss://user:pw@hall.example.org", false}, Row{"wss://", false}, Row{"wss://[fd00::1", false}}) {
    bool parsed = true;
    try {
      parse_endpoint(r.url);
    } catch (const DatabaseError& e) {
      parsed = false;
      // The message may say what is wrong but must not repeat the URL, which can hold a password,
      // as one of the rows does.
      EXPECT_EQ(std::string(e.what()).find(r.url), std::string::npos) << "the URL is the settings' to show";
    }
    EXPECT_EQ(parsed, r.good) << r.url;
  }
}

}  // namespace
}  // namespace quorvel::cloud::hall
