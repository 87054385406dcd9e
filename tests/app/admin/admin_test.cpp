// The organisers' commands on both backends, through the command line as a
// user types it.

#include "app/admin/admin.h"
#include "app/admin/operations.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/exit_codes.h"
#include "core/reactions/reaction_names.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace quorvel::app::admin {
namespace {

struct Result {
  int status;
  std::string out, err;
};

// What the command line makes of an error that left a command.
Result failed(const std::exception_ptr& error, const std::string& out, const std::string& err) {
  // Mirrors a command that ended in an exception: what it had already printed is kept, and the
  // error line is added to the error text.
  return {static_cast<int>(exit_code_for(error)), out, err + error_line(error) + "\n"};
}

// The parameter is the backend's name. GoogleTest builds a new fixture for each test, so each asks
// for a database of its own and begins with `db init`.
class Admin : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs one command line in this process. The app and its streams are new on each call, so only
  // the database and the files carry over from one command to the next.
  Result run(std::vector<std::string> args) {
    CLI::App app("quorvel");
    app.require_subcommand(1);
    std::ostringstream out, err;
    AdminContext ctx;
    // Called with `this` and returning a copy, so each command gets the fixture's settings
    // unchanged.
    ctx.database_config = [this] { return config_; };
    ctx.out = &out;
    ctx.err = &err;
    add_commands(app, ctx);
    // The pointers lead into `args`, which is held by value and so lives until the parse is over.
    std::vector<const char*> argv{"quorvel"};
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
      // The command itself runs inside parse(), so its own errors come out here as well as those
      // of the command line.
      app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
      // CLI11 returns 0 for a help request and various other codes for mistakes; the latter all
      // become 2. This catch has to stand before the general one, which would take parse errors
      // too.
      return {app.exit(e, out, err) == 0 ? 0 : 2, out.str(), err.str()};
    } catch (...) {
      return failed(std::current_exception(), out.str(), err.str());
    }
    return {0, out.str(), err.str()};
  }
  // The counter gives codes-1.txt, codes-2.txt and so on, so a second file in a test does not
  // replace the first.
  std::string file(const std::string& content) {
    return files_.write("codes-" + std::to_string(++written_) + ".txt", content).string();
  }
  std::vector<std::string> list() {
    Result r = run({"codes", "list"});
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> codes;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) codes.push_back(line);
    return codes;
  }

  cloud::DatabaseConfig config_ = quorvel::testing::fresh_database(GetParam());

 private:
  const quorvel::testing::TempFolder files_{"quorvel-codes"};
  int written_ = 0;
};

// A second `db init` fills gaps and overwrites nothing. A tally is text, "0" and not 0, in a field
// named after its document.
TEST_P(Admin, InitSetsUpTheFiveTalliesAndKeepsThemWhenRunAgain) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  for (const std::string_view reaction : reactions::kReactionNames) {
    const std::string name(reaction);
    Result r = run({"db", "get", "reaction", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"" + name + "\":\"0\"}\n");
  }
  // Three states for the second run to meet: a tally in use with an extra field, which must stay
  // at 41; a document without its tally, which gains "sad":"0" beside `other`; and a deleted
  // document, which comes back at zero.
  ASSERT_EQ(run({"db", "set", "reaction", "like", R"({"like": "41", "note": 1})"}).status, 0);
  ASSERT_EQ(run({"db", "set", "reaction", "sad", R"({"other": true})"}).status, 0);
  ASSERT_EQ(run({"db", "delete", "reaction", "haha"}).status, 0);
  Result again = run({"db", "init"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(run({"db", "get", "reaction", "like"}).out, "{\"like\":\"41\",\"note\":1}\n");
  EXPECT_EQ(run({"db", "get", "reaction", "sad"}).out, "{\"other\":true,\"sad\":\"0\"}\n");
  EXPECT_EQ(run({"db", "get", "reaction", "haha"}).out, "{\"haha\":\"0\"}\n");
}

TEST_P(Admin, SetReplacesTheFieldsAndGetShowsThemAsJson) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  ASSERT_EQ(run({"db", "set", "c", "d", R"({"t": "x", "i": -5, "f": 2.5, "w": 3.0, "b": false, "n": null})"}).status,
            0);
  // The fields come back sorted by name. 3.0 keeps its fraction, so a floating-point value does
  // not turn into an integer on the way.
  EXPECT_EQ(run({"db", "get", "c", "d"}).out, "{\"b\":false,\"f\":2.5,\"i\":-5,\"n\":null,\"t\":\"x\",\"w\":3.0}\n");
  // All six earlier fields must be gone afterwards: `db set` replaces the document and does not
  // merge into it.
  ASSERT_EQ(run({"db", "set", "c", "d", R"({"only": "this"})"}).status, 0);
  EXPECT_EQ(run({"db", "get", "c", "d"}).out, "{\"only\":\"this\"}\n");
}

// What another writer stored (the hall service, a hand-written statement):
// `db get` shows each value in the text the database keeps.
TEST_P(Admin, GetShowsEveryValueAsStored) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  // Numbers keep their digits even where no 64-bit integer or double could hold them (1.50 keeps
  // its zero); only the space between tokens, a leading byte-order mark and the order of the
  // fields change. The nested object gives 1 and not 2, since the fault lies in stored data, not
  // in what the user typed.
  const struct {
    const char* stored;
    int status;
    const char* shown;  // the output, or part of the error line
  } cases[] = {
      {R"({"big":12345678901234567890})", 0, R"({"big":12345678901234567890})"},
      {R"({"big":-9223372036854775809,"small":-9223372036854775808})", 0,
       R"({"big":-9223372036854775809,"small":-9223372036854775808})"},
      {R"({"f":0.1000000000000000055511151231257827,"g":1.50,"h":2E-3})", 0,
       R"({"f":0.1000000000000000055511151231257827,"g":1.50,"h":2E-3})"},
      {R"( { "w" : 3.0 , "i":-0, "t" : "caf\u00e9 \"q\"" } )", 0, R"({"i":-0,"t":"caf\u00e9 \"q\"","w":3.0})"},
      {R"({"n":null,"b":true,"t":"41"})", 0, R"({"b":true,"n":null,"t":"41"})"},
      {"\xEF\xBB\xBF{\"big\": 12345678901234567890}", 0, R"({"big":12345678901234567890})"},
      {R"({"deep":{"x":1}})", 1, R"(database document c/d: field "deep" is not null, boolean, number or text)"},
  };
  for (const auto& c : cases) {
    // Every case uses the same document c/d, so the row of the case before goes first.
    quorvel::testing::run_sql(config_, "DELETE FROM documents WHERE collection = 'c'");
    // SQL writes the text as it is, where `db set` would refuse a nested object. The text stands
    // between single quotes, so a new case must not contain one.
    quorvel::testing::run_sql(
        config_, std::string("INSERT INTO documents (collection, id, fields) VALUES ('c', 'd', '") + c.stored + "')");
    const Result r = run({"db", "get", "c", "d"});
    EXPECT_EQ(r.status, c.status) << c.stored << ": " << r.err;
    if (c.status == 0)
      EXPECT_EQ(r.out, std::string(c.shown) + "\n") << c.stored;
    else
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.stored << ": " << r.err;
  }
}

TEST_P(Admin, TheRoomSwitchIsOnUntilTheOrganiserTurnsItOff) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  EXPECT_EQ(run({"room"}).out, "on\n");
  EXPECT_EQ(run({"room", "off"}).out, "off\n");
  EXPECT_EQ(run({"room"}).out, "off\n");
  EXPECT_EQ(run({"db", "get", "room", "switch"}).out, "{\"reactions\":false}\n");
  EXPECT_EQ(run({"room", "on"}).out, "on\n");
  // A refused word must leave the switch alone, which the next line checks.
  EXPECT_EQ(run({"room", "maybe"}).status, 2);
  EXPECT_EQ(run({"room"}).out, "on\n");
}

struct CheckCase {
  std::vector<std::string> args;
  int status;
  const char* says;  // part of the one error line
};

// Status 1 is a proper command that found nothing to act on; 2 is input that was refused.
// 18446744073709551615 is 2^64 - 1, above the largest signed 64-bit integer, and the byte 0xFF
// occurs in no UTF-8 text.
TEST_P(Admin, FailedChecksAndRefusedInputGiveTheirStatusAndOneLine) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  const std::vector<CheckCase> cases{
      {{"db", "get", "reaction", "missing"}, 1, "no document reaction/missing"},
      {{"db", "delete", "reaction", "missing"}, 1, "no document reaction/missing"},
      {{"codes", "remove", "never-added"}, 1, "no code never-added"},
      {{"db", "set", "c", "d", "{not json"}, 2, "not valid JSON"},
      {{"db", "set", "c", "d", "[1, 2]"}, 2, "expected an object"},
      {{"db", "set", "c", "d", R"({"deep": {"x": 1}})"}, 2, "JSON member \"deep\""},
      {{"db", "set", "c", "d", R"({"big": 18446744073709551615})"}, 2, "beyond 64 bits"},
      {{"db", "get", "reaction", "\xff"}, 2, "DOCUMENT: expected non-empty UTF-8"},
      {{"codes", "add", "two\nlines"}, 2, "a code is one line"},
      {{"codes", "add"}, 2, "give codes"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    // The message names args[1], so each case needs at least two arguments.
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // None of the refused `codes add` calls may have stored a part of its input.
  EXPECT_TRUE(list().empty());
}

TEST_P(Admin, CodesAreAddedListedInOrderAndRemoved) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  // Has to be stored, listed and removed as plain text; its quote must not end an SQL literal.
  const std::string hostile = "x'; DROP TABLE documents; --";
  ASSERT_EQ(run({"codes", "add", "B2", "A1", hostile}).status, 0);
  // The file has CR LF ends, a blank line and A1 a second time: the blank line is skipped and A1
  // is listed once, without an error.
  ASSERT_EQ(run({"codes", "add", "--file", file("C3\r\n\r\nD4\nA1\n")}).status, 0);
  EXPECT_EQ(list(), (std::vector<std::string>{"A1", "B2", "C3", "D4", hostile}));
  ASSERT_EQ(run({"codes", "remove", "B2", hostile}).status, 0);
  EXPECT_EQ(list(), (std::vector<std::string>{"A1", "C3", "D4"}));
  EXPECT_EQ(run({"db", "get", "reaction", "like"}).status, 0) << "the other documents stay";
}

// What an editor on another system writes: a byte-order mark before the
// first code and CR LF line ends. Neither is part of a code.
TEST(CodeFile, AByteOrderMarkAndCarriageReturnsAreNotPartOfTheCodes) {
  const quorvel::testing::TempFolder dir("quorvel-bom");
  // The literals are split after the mark because a hex escape takes every hex digit that follows:
  // "\xBFC3" would be read as one escape.
  const auto path = dir.write("codes.txt",
                              "\xEF\xBB\xBF"
                              "C3\r\nD4\r\n\xEF\xBB\xBF"
                              "E5\r\n");
  const auto codes = read_code_file(path);
  // Only the file's own mark goes: one inside the file is the code's.
  EXPECT_EQ(codes, (std::vector<std::string>{"C3", "D4",
                                             "\xEF\xBB\xBF"
                                             "E5"}));
}

TEST_P(Admin, ACodeFileWithABadLineIsRefusedWholeNamingTheLine) {
  ASSERT_EQ(run({"db", "init"}).status, 0);
  for (const std::string& content : {std::string("A1\nB\xff\n"), std::string("A1\nB\0C\n", 7)}) {
    std::string path = file(content);
    Result r = run({"codes", "add", "--file", path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(path + ":2: expected non-empty UTF-8 text without NUL"), std::string::npos) << r.err;
  }
  Result missing = run({"codes", "add", "--file", "/nonexistent/codes.txt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(list().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Admin, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

// Works without the fixture, since here the settings themselves fail. In the first case the config
// function throws, which gives 2; in the second it returns settings whose folder does not exist,
// so opening the database fails, which gives 1.
TEST(AdminSettings, ARefusedSettingIsExitStatusTwoAndADeadDatabaseOne) {
  struct Case {
    std::function<cloud::DatabaseConfig()> config;
    int status;
    const char* says;
  };
  const std::vector<Case> cases{
      {[]() -> cloud::DatabaseConfig { throw std::runtime_error("settings: database.backend: expected sqlite"); }, 2,
       "database.backend"},
      {[] {
         return cloud::DatabaseConfig{"sqlite", "/nonexistent-folder/q.db", "", 1};
       },
       1, "cannot open"},
  };
  for (const auto& c : cases) {
    CLI::App app("quorvel");
    std::ostringstream out, err;
    AdminContext ctx{c.config, &out, &err};
    add_commands(app, ctx);
    const char* argv[] = {"quorvel", "codes", "list"};
    // Stays at status 0 if nothing is thrown, and then fails the checks below, as both cases
    // expect an error.
    Result r{0, "", ""};
    try {
      app.parse(3, argv);
    } catch (...) {
      r = failed(std::current_exception(), out.str(), err.str());
    }
    EXPECT_EQ(r.status, c.status);
    // rfind from position 0 finds only a match at the very start: the line must begin with the
    // command that failed.
    EXPECT_EQ(r.err.rfind("quorvel codes list: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quorvel::app::admin
