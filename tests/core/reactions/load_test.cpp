// Many devices against one database: 16 clients, each with an engine, a
// scene of five buttons and a database connection of its own, tap every
// button 500 times; every tally must end exactly 8000 higher.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/reactions/clicker.h"
#include "core/reactions/reaction_names.h"
#include "core/reactions/stage.h"
#include "core/reactions/tally_database.h"

namespace quorvel::reactions {
namespace {

constexpr int kClients = 16;
constexpr int kTaps = 500;

// One device: taps each of the five buttons once per cooldown.
bool run_client(const testing::TallyDatabase& db) {
  testing::Stage stage;
  board::TextSlot output = stage.text("output");
  for (const ClickerKind& kind : kClickerKinds) {
    const std::string name(kind.reaction);
    Clicker& c = stage.attach(stage.object(name), std::make_unique<Clicker>(kind), std::string(kind.class_name));
    c.getkey = output;
    c.count = stage.text(name + ".count");
    c.zeroget = stage.text(name + ".zeroget", "0");
  }
  stage.start();
  stage.engine().provide<cloud::Database>(db.open(stage.engine().main_queue(), 1));
  for (int tap = 0; tap < kTaps; ++tap) {
    for (const ClickerKind& kind : kClickerKinds) stage.click(std::string(kind.reaction));
    stage.frames(10);
  }
  return testing::settle(stage.engine(), std::chrono::seconds(300));
}

class ManyDevices : public ::testing::TestWithParam<std::string> {};

TEST_P(ManyDevices, LoseNoTap) {
  testing::TallyDatabase db(GetParam());
  for (std::string_view name : kReactionNames)
    db.set(std::string(name), {{std::string(name), std::string("1000")}, {"label", std::string("x")}});

  std::vector<std::thread> clients;
  std::vector<char> settled(kClients, 0);
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] { settled[static_cast<std::size_t>(i)] = run_client(db); });
  for (auto& t : clients) t.join();

  for (char ok : settled) EXPECT_TRUE(ok);
  for (std::string_view name : kReactionNames)
    EXPECT_EQ(db.get(std::string(name)),
              (cloud::Fields{{std::string(name), std::string("9000")}, {"label", std::string("x")}}))
        << name;
}

INSTANTIATE_TEST_SUITE_P(Backends, ManyDevices, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace quorvel::reactions
