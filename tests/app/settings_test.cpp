/*
 * Loads settings written as TOML into a temporary folder and checks the values, defaults and
 * resolved paths, or the one-line refusal. Most tests start from kGood and replace a piece of its
 * text, so its spelling and line order matter to them. Refusals are also searched for the access
 * code or password that was in the input. One test feeds the same database mistakes to a session
 * script, which has to word them as the settings do. Environment variables are shared by the whole
 * process, so the tests that set them clear them again.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/exit_codes.h"
#include "app/session_script.h"
#include "fixture.h"

namespace quorvel::app {
namespace {

using quorvel::testing::TempFolder;

const char* kGood = R"(access_code = "40917735521"
website = "https://event.example.org"
[database]
backend = "sqlite"
path = "data/q.db"
[camera]
source = "pictures/code.png"
[room]
live = true
)";

TEST(Settings, ReadsValuesAndResolvesPathsAgainstTheFile) {
  TempFolder dir;
  // The file lies in a subfolder, so a path resolved against the temporary folder itself would not
  // match.
  const Settings s = load_settings(dir.write("config/q.toml", kGood));
  EXPECT_EQ(s.access_code, "40917735521");
  EXPECT_EQ(s.website, "https://event.example.org");
  EXPECT_EQ(s.start_scene, "entry");
  // Paths compare element by element, without being normalised: the default "../scenes" has to be
  // joined to the file's folder with its ".." still in place.
  EXPECT_EQ(s.scenes, dir.path() / "config" / "../scenes");
  EXPECT_EQ(s.database.backend, "sqlite");
  EXPECT_EQ(s.database.path, dir.path() / "config" / "data/q.db");
  EXPECT_EQ(s.camera_source, (dir.path() / "config/pictures/code.png").string());
  EXPECT_EQ(s.database.watch, "push");
  EXPECT_TRUE(s.room.live);
  EXPECT_TRUE(s.room.others);
}

TEST(Settings, TheEnvironmentOverridesTheCodeAndTheDatabaseUrl) {
  TempFolder dir;
  const auto file = dir.write("q.toml", kGood);
  // The code is text, not a number: its ten leading zeros must survive. The last argument, 1,
  // replaces a value that is already set.
  setenv("QUORVEL_ACCESS_CODE", "00000000001", 1);
  setenv("QUORVEL_DATABASE_URL", "postgresql://u@127.0.0.1:1/x", 1);
  const Settings s = load_settings(file);
  // Cleared straight after the load, since later tests in this process would otherwise read these
  // values in place of their files'.
  unsetenv("QUORVEL_ACCESS_CODE");
  unsetenv("QUORVEL_DATABASE_URL");
  EXPECT_EQ(s.access_code, "00000000001");
  // The URL is taken from the environment although the backend in the file is still sqlite.
  EXPECT_EQ(s.database.url, "postgresql://u@127.0.0.1:1/x");
}

TEST(Settings, AMissingOrMalformedValueIsRefusedWithoutEchoingSecrets) {
  const struct {
    // Text that occurs in kGood. Some rows span two lines, backend and path together, because the
    // hall backend refuses a path and would report that first or instead.
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {R"(access_code = "40917735521")", "", "access_code: expected exactly 11 digits"},
      {R"(access_code = "40917735521")", R"(access_code = "4091773552")", "access_code: expected exactly 11 digits"},
      {R"(access_code = "40917735521")", R"(access_code = "409177355219")", "access_code: expected exactly 11 digits"},
      {R"(access_code = "40917735521")", R"(access_code = "4091773552x")", "access_code: expected exactly 11 digits"},
      {R"(access_code = "40917735521")", R"(access_code = " 4091773552")", "access_code: expected exactly 11 digits"},
      {R"(access_code = "40917735521")", "access_code = 40917735521", "access_code: expected a text"},
      {R"("https://event.example.org")", R"("https://event.example.org/")",
       R"(website "https://event.example.org/" must not end with a slash)"},
      {R"("https://event.example.org")", R"("event.example.org")",
       R"(website "event.example.org" must be a scheme and host)"},
      {R"("https://event.example.org")", R"("https://event.example.org/x")",
       R"(website "https://event.example.org/x" must be a scheme and host)"},
      {R"(backend = "sqlite")", R"(backend = "mysql")", R"(database.backend: expected "sqlite", "postgres" or "hall")"},
      // A device of the hall holds no database credentials.
      {"backend = \"sqlite\"\npath = \"data/q.db\"",
       "backend = \"hall\"\nurl = \"wss://hall.example.org:8443\"\npath = \"q.db\"",
       "database.path: not for the hall backend"},
      {"backend = \"sqlite\"\npath = \"data/q.db\"",
       "backend = \"hall\"\nurl = \"wss://h.example.org\"\nread_url = \"postgresql://u:pw@127.0.0.1:2/x\"",
       "database.read_url: not for the hall backend"},
      {"backend = \"sqlite\"\npath = \"data/q.db\"", "backend = \"hall\"\nurl = \"postgresql://u:pw@127.0.0.1:2/x\"",
       "database.url: hall url: expected wss://HOST:PORT"},
      {"backend = \"sqlite\"\npath = \"data/q.db\"", "backend = \"hall\"",
       "database.url: expected the hall's wss://HOST:PORT"},
      {"backend = \"sqlite\"\npath = \"data/q.db\"", "backend = \"hall\"\nurl = \"ws://10.0.0.2:8080\"",
       "database.url: hall url: ws:// (without TLS) is only for a loopback host"},
      {R"(path = "data/q.db")", R"(ca = "ca.pem")",
       R"(database.ca: expected no value unless database.backend is "hall")"},
      {R"(backend = "sqlite")", R"(backend = "postgres")", "database.url: expected a libpq URI"},
      {"website =", "colour = 1\nwebsite =", "colour: unknown setting"},
      {R"(path = "data/q.db")", R"(pth = "data/q.db")", "database.pth: unknown setting"},
      {R"(path = "data/q.db")", R"(read_url = "postgresql://u@127.0.0.1:2/x")",
       R"(database.read_url: expected no value unless database.backend is "postgres")"},
      {"[database]", "[database", "not a valid settings file"},
      {"live = true", "live = tr",
       "not a valid settings file (line 9: Error while parsing boolean: expected 'true', saw 'tr\\n')"},
      {"live = true", "live = \"yes\"", "room.live: expected true or false"},
      {"live = true", "lively = true", "room.lively: unknown setting"},
      {R"(backend = "sqlite")", "backend = \"sqlite\"\nwatch = \"often\"",
       R"(database.watch: expected "push" or "poll")"},
      {"[database]", "[serve]\nport = 1\n[database]", "serve.port: unknown setting"},
      {"[database]", "[serve]\nlisten = \"0.0.0.0:8443\"\n[database]",
       "serve.certificate: expected a PEM certificate and key (serve.key) to listen on an address other than loopback"},
      {"[database]", "[serve]\nlisten = \"127.0.0.1\"\n[database]", "serve.listen: expected ADDRESS:PORT"},
      {"[database]", "[serve]\nlisten = \"127.0.0.1:99999\"\n[database]", "serve.listen: expected ADDRESS:PORT"},
      {"[database]", "[serve]\ncertificate = \"c.pem\"\n[database]", "serve.key: expected a PEM file"},
      {"[database]", "[serve]\nbatch_ms = 1000\n[database]", "serve.batch_ms: expected a whole number from 0 to 200"},
      {"[database]", "serve = 1\n[database]", "serve: expected a table"},
  };
  for (const auto& c : cases) {
    std::string text = kGood;
    // If a row's text no longer occurs in kGood, find gives npos and replace throws
    // std::out_of_range, which fails the test.
    text.replace(text.find(c.from), std::string(c.from).size(), c.to);
    TempFolder dir;
    const auto file = dir.write("q.toml", text);
    try {
      load_settings(file);
      // Reached only when the broken text was accepted; the loop goes on to the next row.
      ADD_FAILURE() << "accepted: " << c.to;
    } catch (const Refused& e) {
      const std::string what = e.what();
      // Looks for the file and message anywhere in the text, so words before or after them are
      // allowed.
      EXPECT_NE(what.find(file.string() + ": " + c.message), std::string::npos) << what;
      // Searches for the code's first ten digits, not all eleven, so that the rows with a
      // shortened, lengthened or otherwise altered code are covered as well.
      EXPECT_EQ(what.find("4091773552"), std::string::npos) << "echoes the code: " << what;
      // The row with the broken boolean depends on this: the parser's message quotes a line break,
      // which has to appear as a backslash and an n.
      EXPECT_EQ(what.find('\n'), std::string::npos) << "more than one line: " << what;
    }
  }
}

// Gives the refusal's text, so that one row can compare two loaders. Only Refused is caught;
// another exception passes through and fails the test.
std::string refusal_of(const std::function<void()>& load) {
  try {
    load();
  } catch (const Refused& e) {
    return e.what();
  }
  // Matches no expected message, as those begin with a file's path, so an accepted input fails the
  // caller's comparison and shows up by this word.
  return "accepted";
}

// A [database] key is named database.NAME whatever is wrong with it, in the
// settings file and in a script's own database table alike.
TEST(Settings, EveryDatabaseKeyIsNamedOneWayInTheSettingsAndInAScript) {
  const struct {
    // The same mistake in both notations: a line for the [database] table, and a member for the
    // script's "database" object.
    const char* toml;
    const char* json;
    const char* message;
  } cases[] = {
      {"backend = 5", R"("backend": 5)", "database.backend: expected a text, got a number"},
      {"path = true", R"("path": true)", "database.path: expected a text, got true or false"},
      {R"(url = ["postgresql://quorvel:PASSWORD@h/q"])", R"("url": ["postgresql://quorvel:PASSWORD@h/q"])",
       "database.url: expected a text, got an array"},
      {"read_url = 5433", R"("read_url": 5433)", "database.read_url: expected a text, got a number"},
      {"watch = 20.5", R"("watch": 20.5)", "database.watch: expected a text, got a number"},
      {R"(backend = "mysql")", R"("backend": "mysql")", R"(database.backend: expected "sqlite", "postgres" or "hall")"},
      {R"(watch = "often")", R"("watch": "often")", R"(database.watch: expected "push" or "poll")"},
      {"backend = \"postgres\"\nurl = \"PASSWORD\"", R"("backend": "postgres", "url": "PASSWORD")",
       "database.url: expected a libpq URI"},
      {R"(pth = "q.db")", R"("pth": "q.db")", "database.pth: unknown setting"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    // The access code and website are valid, and [database] comes last so that the row's line
    // falls inside that table. What is refused is then the row's own mistake.
    const auto settings = dir.write(
        "q.toml", std::string("access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\n[database]\n") +
                      c.toml + "\n");
    const auto script = dir.write("s.json", std::string(R"({"database": {)") + c.json + R"(}, "steps": []})");
    const std::string in_settings = refusal_of([&] { load_settings(settings); });
    const std::string in_script = refusal_of([&] { load_session_script(script); });
    // Compares the whole text, unlike the test above: nothing may stand before the file's path or
    // follow the message.
    EXPECT_EQ(in_settings, settings.string() + ": " + c.message) << c.toml;
    EXPECT_EQ(in_script, script.string() + ": " + c.message) << c.json;
    // Joins both texts to search them at once. The rows with PASSWORD in a URL give each loader
    // something it could repeat.
    EXPECT_EQ((in_settings + in_script).find("PASSWORD"), std::string::npos) << in_settings << "\n" << in_script;
  }
}

TEST(Settings, AHallDeviceTakesTheServiceUrlAndItsCaBesideTheFile) {
  TempFolder dir;
  // Set to show that a hall device ignores it: the URL expected below is the one in the file.
  setenv("QUORVEL_DATABASE_URL", "postgresql://u:pw@127.0.0.1:1/x", 1);
  // 37 is the length of the two lines replaced: 18 characters for backend, a line break, and 18
  // for path. The position is found in one copy of kGood and used in another, which holds the same
  // text.
  const Settings s = load_settings(dir.write(
      "config/q.toml",
      std::string(kGood).replace(std::string(kGood).find("backend = \"sqlite\"\npath = \"data/q.db\""), 37,
                                 "backend = \"hall\"\nurl = \"wss://hall.example.org:8443\"\nca = \"certs/ca.pem\"")));
  unsetenv("QUORVEL_DATABASE_URL");
  EXPECT_EQ(s.database.backend, "hall");
  EXPECT_EQ(s.database.url, "wss://hall.example.org:8443") << "the database's URL has no place on a hall device";
  EXPECT_EQ(s.database.ca, dir.path() / "config" / "certs/ca.pem");
  // A path that is not given stays empty; it is not turned into the file's folder.
  EXPECT_TRUE(s.database.path.empty());
}

TEST(Settings, TheCommittedSettingsLoad) {
  const Settings s = load_settings(quorvel::testing::source_path("config/quorvel.toml"));
  EXPECT_EQ(s.start_scene, "entry");
  // Checks on disk that the scenes folder, resolved from the settings file's place, holds the
  // start scene's file.
  EXPECT_TRUE(std::filesystem::exists(s.scenes / "entry.json"));
}

}  // namespace
}  // namespace quorvel::app
