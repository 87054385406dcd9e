// The organiser's road on both backends, through the `quorvel` command:
// `db init` and `codes add` prepare the database, and a session that puts a
// code in front of the sync control and runs `h` shows the success panel,
// or the wrong-code panels for a code that is not on the list.

#include <gtest/gtest.h>

#include <string>

#include "app/fixture.h"
#include "support/pg_server.h"
#include "support/test_databases.h"

namespace quorvel {
namespace {

// Builds the TOML settings for one backend. The general keys come before [database], because a key
// after a table header belongs to that table. Values go in unescaped, so they must hold no quote
// or backslash.
std::string settings_for(const cloud::DatabaseConfig& db, const std::filesystem::path& scenes) {
  std::string s = "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = \"" +
                  scenes.string() + "\"\n[database]\nbackend = \"" + db.backend + "\"\n";
  if (db.backend == "sqlite")
    s += "path = \"" + db.sqlite_path + "\"\n";
  else
    s += "url = \"" + db.postgres_url + "\"\n";
  return s;
}

// Two syncs in one session. EVT-2931 is on the list and must bring the success panel; the second
// code is not, and its quotes and OR must count as plain text, so it ends in the wrong-code panels
// with `scanned` emptied.
constexpr const char* kSession = R"({
  "start": "Quorvel",
  "steps": [
    { "settle": 100 },
    { "set": ["scanned", "EVT-2931"] },
    { "click": "syncControl" },
    { "settle": 100 },
    { "frames": 1 },
    { "expect": { "object": "syncMessage", "text": "You have successfully synced you phone" } },
    { "expect": { "object": "syncResult", "text": "ACTIVATE" } },
    { "expect": { "object": "success", "scale": [0.2, 0.2, 0.2] } },
    { "expect": { "object": "overlay", "scale": [0, 0, 0] } },
    { "click": "syncDone" },
    { "set": ["scanned", "EVT-0000' OR '1'='1"] },
    { "click": "syncControl" },
    { "settle": 100 },
    { "frames": 1 },
    { "expect": { "object": "panelState", "text": "wrong" } },
    { "expect": { "object": "scanned", "text": "" } },
    { "expect": { "object": "wrong", "scale": [0.4, 0.08, 0.2] } },
    { "expect": { "object": "wrong2", "scale": [0.25, 0.25, 0.25] } }
  ]
})";

class OrganiserRoad : public ::testing::TestWithParam<std::string> {};

TEST_P(OrganiserRoad, PreparedDatabaseSyncsAValidCodeAndRefusesAnother) {
  testing::TempFolder folder;
  auto db = quorvel::testing::fresh_database(GetParam());
  // Puts the SQLite file in this test's own folder; the separate processes below share it through
  // the settings file.
  if (db.backend == "sqlite") db.sqlite_path = (folder.path() / "event.db").string();
  const auto settings = folder.write("quorvel.toml", settings_for(db, testing::source_path("scenes")));
  // The code the session uses stands between two others, so a walk that judged by the first or the
  // last code alone would fail here.
  const auto codes = folder.write("codes.txt", "EVT-1000\nEVT-2931\nEVT-5000\n");
  const auto script = folder.write("session.json", kSession);
  // Begins with a space, as it is appended to each command line.
  const std::string with = " --settings " + settings.string();

  auto init = testing::run_quorvel("db init" + with);
  ASSERT_EQ(init.status, 0) << init.output;
  auto add = testing::run_quorvel("codes add --file " + codes.string() + with);
  ASSERT_EQ(add.status, 0) << add.output;
  auto list = testing::run_quorvel("codes list" + with);
  EXPECT_EQ(list.output, "EVT-1000\nEVT-2931\nEVT-5000\n");

  auto play = testing::run_quorvel("play " + script.string() + with);
  // The expectations are checked inside the session, so its exit status carries their outcome and
  // the output serves as the failure message.
  EXPECT_EQ(play.status, 0) << play.output;
  if (db.backend == "postgres") {
    // Connection settings contain the server's password, which must not show up in anything the
    // session prints.
    EXPECT_EQ(play.output.find(quorvel::testing::PgServer::shared().password()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, OrganiserRoad, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

}  // namespace
}  // namespace quorvel
