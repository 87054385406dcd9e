// The device API through a real WebSocket client, on both backends: each
// operation, each refusal, and what the service remembers of a device.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "hall_client.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {
namespace {

namespace hall = cloud::hall;
using std::chrono::milliseconds;

// An answer of another kind fails the test here, but an empty Error is returned so that the
// caller's comparison still runs instead of std::get throwing.
hall::Error error_of(const hall::Answer& a) {
  EXPECT_TRUE(std::holds_alternative<hall::Error>(a)) << hall::write_answer(a);
  return std::holds_alternative<hall::Error>(a) ? std::get<hall::Error>(a) : hall::Error{};
}

// Googletest builds a new fixture for each test, so each one starts its own service on the backend
// named by the parameter. The tests count on this: they expect tallies to start at 0.
class Api : public ::testing::TestWithParam<std::string> {
 protected:
  ServedHall hall_{GetParam(), test_config()};
};

TEST_P(Api, EachOperationAnswersWhatTheDatabaseHolds) {
  HallClient c(hall_.port());
  c.join(device_id(1));
  // Compared without the revision, as the test has no fixed value to expect for it.
  EXPECT_EQ(without_revision(c.ask(hall::Read{2, "heart"})),
            hall::Answer(hall::Document{2, cloud::Fields{{"heart", std::string("0")}}, std::nullopt}));
  // The second flag tells "no codes are stored" from "this code is wrong": here it is true, and
  // once one code exists an unknown code gives false for both.
  EXPECT_EQ(c.ask(hall::Check{3, "A1B2C3"}), hall::Answer(hall::Checked{3, false, true})) << "no codes at all";
  // The code is the document's id, so a document without fields is enough.
  cloud::await(hall_.db().collection("Corvanthe").document("A1B2C3").set({}));
  EXPECT_EQ(c.ask(hall::Check{4, "A1B2C3"}), hall::Answer(hall::Checked{4, true, false}));
  EXPECT_EQ(c.ask(hall::Check{5, "ZZZ"}), hall::Answer(hall::Checked{5, false, false}));
  EXPECT_EQ(without_revision(
                c.ask(hall::Tap{6, "heart", "tap-0001", 1'783'456'780, "https://event.example.org/#/speaker/01"})),
            hall::Answer(hall::Counted{6, true, std::string("1"), std::nullopt}));
  EXPECT_EQ(hall_.tally("heart"), "1");
  EXPECT_EQ(c.ask(hall::Playing{7, 1'783'456'780, "https://event.example.org/#/speaker/01"}),
            hall::Answer(hall::Noted{7}));
  // Reads the database itself, so this shows that the tap and the play were stored and not merely
  // acknowledged.
  const auto timeline = cloud::await(hall_.db().read_timeline());
  // An assertion that stops the test, since the first element is read next.
  ASSERT_EQ(timeline.taps.size(), 1u);
  EXPECT_EQ(timeline.taps[0].speaker, "https://event.example.org/#/speaker/01");
  ASSERT_EQ(timeline.plays.size(), 1u);
  EXPECT_EQ(timeline.plays[0].devices, 1);
  // A play noted again by the same device is not a second device.
  EXPECT_EQ(c.ask(hall::Playing{8, 1'783'456'780, "https://event.example.org/#/speaker/01"}),
            hall::Answer(hall::Noted{8}));
  EXPECT_EQ(cloud::await(hall_.db().read_timeline()).plays[0].devices, 1);
}

TEST_P(Api, AListenerGetsTheRoomAtOnceAndEachChange) {
  HallClient c(hall_.port());
  c.join(device_id(1));
  c.send(hall::Listen{2});
  EXPECT_EQ(c.receive(), hall::Answer(hall::Listening{2}));
  // This room arrives without any change being made. It lists all five reactions, the untouched
  // ones at 0, and has no switch because that document has not been written yet.
  auto first = std::get<hall::Room>(c.receive());
  EXPECT_EQ(first.reactions.size(), 5u);
  EXPECT_EQ(first.reactions.at("like").at("like"), cloud::Value(std::string("0")));
  EXPECT_FALSE(first.room_switch);
  // Both writes go directly to the database, not through the client's connection, so the service
  // has to pass on changes it was not asked for by a device.
  cloud::await(hall_.db().collection("room").document("switch").set({{"reactions", std::string("off")}}));
  cloud::await(hall_.db().collection("reaction").document("like").increment("like"));
  hall::Room now = first;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The two changes may come in one room or in separate ones, so rooms are read until one shows
  // both. The time limit is looked at between messages.
  while ((!now.room_switch || now.reactions.at("like").at("like") != cloud::Value(std::string("1"))) &&
         std::chrono::steady_clock::now() < until)
    now = std::get<hall::Room>(c.receive());
  ASSERT_TRUE(now.room_switch);
  EXPECT_EQ(now.room_switch->at("reactions"), cloud::Value(std::string("off")));
  EXPECT_EQ(now.reactions.at("like").at("like"), cloud::Value(std::string("1")));
}

TEST_P(Api, EveryRefusalIsOneErrorAndTheConnectionStaysOpen) {
  HallClient c(hall_.port());
  // A well-formed read is refused too until the connection has joined.
  EXPECT_EQ(error_of(c.ask(hall::Read{2, "heart"})), (hall::Error{2, "not joined"}));
  c.join(device_id(1));
  // An error repeats the request's id when the text could be parsed, and has none when it could
  // not. "switch" and "Corvanthe" are names in the database but not reactions, so they are not
  // allowed. The 5000 spaces are not valid JSON either; getting "too large" shows that the size is
  // checked before the parsing.
  const std::pair<std::string, hall::Error> cases[] = {
      {"{\"kind\":\"read\"", {std::nullopt, "malformed: not valid JSON"}},
      {R"({"kind":"reset","id":3})", {3, "unknown kind: reset"}},
      {R"({"kind":"read","id":4,"reaction":"switch"})", {4, "not allowed"}},
      {R"({"kind":"tap","id":5,"reaction":"Corvanthe","tap":"abcdefgh","bucket":1,"speaker":""})", {5, "not allowed"}},
      {std::string(5000, ' '), {std::nullopt, "too large"}},
  };
  for (const auto& [text, expected] : cases) {
    c.send_text(text);
    EXPECT_EQ(error_of(c.answer()), expected) << text.substr(0, 60);
  }
  // The same connection still serves a proper request after the five refusals.
  EXPECT_TRUE(std::holds_alternative<hall::Document>(c.ask(hall::Read{6, "like"})));
}

TEST_P(Api, ManyRefusalsInARowCloseTheConnection) {
  HallClient c(hall_.port());
  for (int i = 0; i < 8; ++i) c.send_text("nonsense");
  // All eight refusals must be answered before the close, so they are read first. The test above
  // has five in a row and stays open.
  for (int i = 0; i < 8; ++i) error_of(c.answer());
  EXPECT_TRUE(closed_by_the_service(c, milliseconds(5000)));
}

TEST_P(Api, AWrongCodeIsRefusedAndTheNextAnswerFromThatAddressIsSlowed) {
  HallClient c(hall_.port());
  EXPECT_EQ(error_of(c.ask(hall::Join{1, "00000000000", device_id(1)})), (hall::Error{1, "refused"}));
  // The refused join leaves the connection open but not joined.
  EXPECT_EQ(error_of(c.ask(hall::Read{2, "like"})), (hall::Error{2, "not joined"}));
  const auto before = std::chrono::steady_clock::now();
  // A new connection with another device id, so the delay cannot come from a memory of the first
  // connection or device.
  HallClient other(hall_.port());
  EXPECT_EQ(error_of(other.ask(hall::Join{3, "00000000000", device_id(2)})), (hall::Error{3, "refused"}));
  EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(250));
  // The right code still gets in after two wrong ones.
  other.join(device_id(2), kCode);
}

TEST_P(Api, ATapFasterThanTheCooldownIsToldSoAndNotCounted) {
  HallClient c(hall_.port());
  c.join(device_id(1));
  int counted = 0, too_fast = 0;
  for (int i = 0; i < 10; ++i) {
    // Each tap has an id of its own, fast-1000 to fast-1009, so none of them can pass as a repeat
    // of an earlier one.
    const auto a = c.ask(hall::Tap{10 + i, "sad", "fast-" + std::to_string(1000 + i), 1, ""});
    if (std::holds_alternative<hall::Counted>(a)) ++counted;
    if (std::holds_alternative<hall::Error>(a)) {
      EXPECT_EQ(std::get<hall::Error>(a).error, "too fast");
      ++too_fast;
    }
  }
  // How many are counted depends on how quickly the answers come back, so only a lower bound is
  // set for the refusals. The sum of 10 rules out any third kind of answer, and the tally must
  // match what the device was told.
  EXPECT_GE(too_fast, 5);
  EXPECT_EQ(counted + too_fast, 10);
  EXPECT_EQ(hall_.tally("sad"), std::to_string(counted));
  // Other reactions keep their own pace.
  EXPECT_TRUE(std::holds_alternative<hall::Counted>(c.ask(hall::Tap{30, "haha", "other-01", 1, ""})));
}

// A tap whose send was lost with its connection goes again after the
// reconnection, just before the device's next tap: both are counted, and
// a third at once is too fast.
TEST_P(Api, ATapSentAgainAfterAReconnectionAndTheNextOneRightAfterAreBothCounted) {
  {
    HallClient c(hall_.port());
    c.join(device_id(5));
    EXPECT_TRUE(std::holds_alternative<hall::Counted>(c.ask(hall::Tap{2, "haha", "pace-001", 1, ""})));
    std::this_thread::sleep_for(milliseconds(150));  // the device's pace; its next tap is lost with the link
    c.cut();
  }
  // With the 150 ms above, at least 250 ms lie between pace-001 and pace-002. The test relies on
  // that gap leaving room for two taps in a row.
  std::this_thread::sleep_for(milliseconds(100));
  HallClient c(hall_.port());
  c.join(device_id(5));
  EXPECT_TRUE(std::holds_alternative<hall::Counted>(c.ask(hall::Tap{2, "haha", "pace-002", 1, ""}))) << "sent again";
  EXPECT_TRUE(std::holds_alternative<hall::Counted>(c.ask(hall::Tap{3, "haha", "pace-003", 1, ""}))) << "the next";
  EXPECT_EQ(error_of(c.ask(hall::Tap{4, "haha", "pace-004", 1, ""})), (hall::Error{4, "too fast"}));
  EXPECT_EQ(hall_.tally("haha"), "3");
}

TEST_P(Api, ATapSentAgainAfterACutConnectionIsCountedOnce) {
  {
    HallClient c(hall_.port());
    c.join(device_id(7));
    c.send(hall::Tap{2, "like", "again-001", 1, ""});
    // The service may or may not have counted the tap by now. Either way the second sending must
    // report a total of 1.
    c.cut();  // before its answer came
  }
  HallClient c(hall_.port());
  c.join(device_id(7));
  // The request id is new, 3 instead of 2; the repeat is known by the tap id together with the
  // device.
  const auto a = c.ask(hall::Tap{3, "like", "again-001", 1, ""});
  EXPECT_EQ(without_revision(a), hall::Answer(hall::Counted{3, true, std::string("1"), std::nullopt}));
  EXPECT_EQ(hall_.tally("like"), "1");
  // Another device's tap of the same id is its own.
  HallClient d(hall_.port());
  d.join(device_id(8));
  EXPECT_EQ(without_revision(d.ask(hall::Tap{4, "like", "again-001", 1, ""})),
            hall::Answer(hall::Counted{4, true, std::string("2"), std::nullopt}));
}

// One connection carries one device; one device is on one connection.
TEST_P(Api, AConnectionCarriesOneDeviceAndADeviceOneConnection) {
  HallClient c(hall_.port());
  c.join(device_id(1));
  // Even the right code does not let a joined connection change to another device.
  EXPECT_EQ(error_of(c.ask(hall::Join{2, kCode, device_id(2)})), (hall::Error{2, "not allowed"}));
  EXPECT_EQ(error_of(c.ask(hall::Join{3, "00000000000", device_id(3)})), (hall::Error{3, "not allowed"}))
      << "refused before the code is looked at";
  EXPECT_EQ(c.ask(hall::Join{4, kCode, device_id(1)}), hall::Answer(hall::Joined{4})) << "the same device again";
  EXPECT_EQ(without_revision(c.ask(hall::Tap{5, "angry", "one-0001", 1, ""})),
            hall::Answer(hall::Counted{5, true, std::string("1"), std::nullopt}));
  // Two joins at once with two devices: one of them is refused.
  c.send(hall::Join{6, kCode, device_id(4)});
  // Sent without waiting for the answer to 6. The connection already belongs to device 1, so
  // device 4 is refused although its join came first, and the answers keep the order of the
  // requests.
  c.send(hall::Join{7, kCode, device_id(1)});
  EXPECT_EQ(error_of(c.answer()), (hall::Error{6, "not allowed"}));
  EXPECT_EQ(c.answer(), hall::Answer(hall::Joined{7}));

  // The device joined on a second connection: the first one is closed, the
  // second one serves it, and its taps keep the device's memory.
  HallClient again(hall_.port());
  again.join(device_id(1));
  EXPECT_TRUE(closed_by_the_service(c, milliseconds(5000)));
  // The total stays at 1, because the first connection already had this tap counted under request
  // 5.
  EXPECT_EQ(without_revision(again.ask(hall::Tap{2, "angry", "one-0001", 1, ""})),
            hall::Answer(hall::Counted{2, true, "1", std::nullopt}))
      << "a tap id it counted before";
  // one-0002 is a new tap of the same reaction, so the pause keeps it from being refused as too
  // fast.
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(without_revision(again.ask(hall::Tap{3, "angry", "one-0002", 1, ""})),
            hall::Answer(hall::Counted{3, true, "2", std::nullopt}));
  // The closed connection going does not free the device from the new one:
  // a third connection still closes the second.
  HallClient third(hall_.port());
  third.join(device_id(1));
  EXPECT_TRUE(closed_by_the_service(again, milliseconds(5000)));
  // The newest connection goes on working after the one it replaced has closed.
  EXPECT_TRUE(std::holds_alternative<hall::Document>(third.ask(hall::Read{2, "angry"})));
}

// Runs each test above once per available backend, with the backend in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Api, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

}  // namespace
}  // namespace quorvel::serve::testing
