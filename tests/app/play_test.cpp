// `quorvel play` end to end: the binary, a settings file and scripts.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "support/clip.h"

namespace quorvel::testing {
namespace {

// Drives the program as a user would and judges it by exit status and printed output: 0 for a
// session that ran through, 1 for a step or expectation that failed in it, 2 for input refused up
// front. The fixture writes the settings first, since each script names them by a path relative to
// the shared temporary folder; play() then wraps a list of steps into a script and runs it. With
// --trace - the frames come back as JSON lines, which show states that last a single frame. The
// CheckScene and Settings tests use folders of their own, as they need other settings or no
// session.
class Play : public ::testing::Test {
 protected:
  std::string play(const std::string& steps, int expected_status, const std::string& extra = "") {
    const auto script = dir_.write("s.json", R"({"settings": "q.toml", "steps": [)" + steps + "]}");
    const auto result = run_quorvel("play " + script.string() + " " + extra);
    EXPECT_EQ(result.status, expected_status) << result.output;
    return result.output;
  }
  TempFolder dir_;
  void SetUp() override { dir_.write("q.toml", test_settings(source_path("scenes"))); }
};

// Near misses of the code, each wrong in one way: the first digit missing, the last digit changed,
// a space after or before, nothing typed, and a full-width digit one in last place. They pin the
// comparison to the exact text, with no trimming and no folding of digits.
TEST_F(Play, TheGateOpensTheMainSceneForExactlyTheAccessCode) {
  const struct {
    const char* typed;
    bool opens;
  } cases[] = {
      {"40917735521", true},   {"0917735521", false}, {"40917735522", false},  {"40917735521 ", false},
      {" 40917735521", false}, {"", false},           {"4091773552１", false},
  };
  for (const auto& c : cases) {
    // The message shows in the frame of the submit; a load then replaces
    // the scene at the end of that frame, so the trace is where it is seen.
    const std::string out =
        play(R"({"type": ["code", ")" + std::string(c.typed) + R"("]}, {"click": "submit"}, {"frames": 1},
                {"expect": {"scene": ")" +
                 std::string(c.opens ? "Quorvel" : "entry") + R"("}})",
             0, "--trace -");
    // The search below includes the quotes around the value, so only a message of exactly this
    // text matches.
    const std::string message = c.opens ? "Got it" : "No Credential";
    EXPECT_NE(out.find(R"("message":")" + message + R"(")"), std::string::npos) << c.typed << out;
  }
}

// Typing replaces what the field held: had the code been appended to the earlier "1", the gate
// would see twelve digits and stay shut. The second submit without a dismiss between shows that a
// refusal does not lock the gate.
TEST_F(Play, ARefusalCanBeRetriedAndClearedWithoutTouchingTheTypedCode) {
  play(R"({"type": ["code", "1"]}, {"click": "submit"}, {"frames": 1}, {"click": "submit"}, {"frames": 1},
          {"expect": {"object": "message", "text": "No Credential"}}, {"expect": {"scene": "entry"}},
          {"click": "dismiss"}, {"frames": 1},
          {"expect": {"object": "message", "text": ""}}, {"expect": {"object": "code", "text": "1"}},
          {"type": ["code", "40917735521"]}, {"click": "submit"}, {"frames": 2},
          {"expect": {"scene": "Quorvel"}})",
       0);
}

TEST_F(Play, WithItsMessageSlotUnwiredTheGateDoesNotOpenEvenForTheRightCode) {
  // This copy of the entry scene leaves showkey out of the gate's fields. It lies in a scenes
  // folder of its own, which the script selects with "scenes", so the settings and the real entry
  // scene stay untouched.
  dir_.write("scenes/entry.json", R"({"name": "entry", "objects": [
    {"id": "code", "text": "", "input": true},
    {"id": "submit", "button": ["gate.f"],
     "behaviours": [{"id": "gate", "class": "es", "fields": {"getkey": "code"}}]}]})");
  const auto script = dir_.write("u.json", R"({"settings": "q.toml", "scenes": "scenes", "steps": [
    {"type": ["code", "40917735521"]}, {"click": "submit"}, {"frames": 2}, {"expect": {"scene": "entry"}}]})");
  const auto result = run_quorvel("play " + script.string() + " --trace -");
  // An error in the log does not fail the session: the status stays 0, and only the trace tells of
  // the unwired slot.
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(R"([["error","gate.f: text slot showkey is not wired",true]])"), std::string::npos)
      << result.output;
}

// The expectation is meant to fail, hence status 1: a mismatch on the code field is what would
// print its text. The message gives eleven bullets for the eleven digits typed and does not quote
// the script's expected text either. Both --trace and --narrate are on, so the search for the code
// covers their output as well.
TEST_F(Play, TheTypedAccessCodeIsNeverShownInTheTraceOrInMessages) {
  const std::string out = play(R"({"type": ["code", "40917735521"]}, {"frames": 1},
                                  {"expect": {"object": "code", "text": "x"}})",
                               1, "--trace - --narrate");
  EXPECT_EQ(out.find("40917735521"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(code text: expected the script's text, got "•••••••••••")"), std::string::npos) << out;
}

// Steps count from 0 and frames from 1: the expectation is the second step, so steps[1], and it
// runs after the three frames of the first.
TEST_F(Play, AFailedExpectationNamesTheStepTheFrameAndBothValues) {
  const std::string out = play(R"({"frames": 3}, {"expect": {"object": "message", "text": "Got it"}})", 1);
  EXPECT_NE(out.find(R"(steps[1] (frame 3): message text: expected "Got it", got "")"), std::string::npos) << out;
}

// A step aimed at an object that is not there, or that cannot take it,
// stops the session rather than passing silently.
TEST_F(Play, InputStepsOnAMissingObjectFailNamingTheStep) {
  // Three of the cases misspell an id; the other types into "message", which exists but takes no
  // input. Each message therefore says what kind of object the step needs, not merely that one was
  // not found.
  const struct {
    const char* steps;
    const char* message;
  } cases[] = {
      {R"({"click": "sumbit"})", "steps[1] (frame 1): click: expected an object of entry, got sumbit"},
      {R"({"type": ["cod", "40917735521"]})",
       "steps[1] (frame 1): type: expected an object with an input text element, got cod"},
      {R"({"type": ["message", "x"]})",
       "steps[1] (frame 1): type: expected an object with an input text element, got message"},
      {R"({"set": ["mesage", "x"]})", "steps[1] (frame 1): set: expected an object with a text element, got mesage"},
  };
  for (const auto& c : cases) {
    // The leading frame puts the faulty step at index 1 in frame 1, as the messages expect. The
    // frame after it would let the session go on to a normal end if the fault were passed over,
    // and the status would then be 0 instead of 1.
    const std::string out = play(std::string(R"({"frames": 1}, )") + c.steps + R"(, {"frames": 1})", 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(Play, ARefusedScriptExitsWithTwoAndSaysWhere) {
  // These faults lie in the script itself, not in what happens during the session, hence status 2
  // and a path to the key instead of a frame number. The bounds differ by step: frames may be 0,
  // while settle needs at least 1.
  const struct {
    const char* steps;
    const char* message;
  } cases[] = {
      {R"({"frames": -1})", "steps[0].frames: expected a whole number of at least 0"},
      {R"({"frames": 1.5})", "steps[0].frames: expected a whole number"},
      {R"({"settle": 0})", "steps[0].settle: expected a whole number of at least 1"},
      {R"({"type": "code"})", "steps[0].type: expected [object, text]"},
      {R"({"jump": 1})", "steps[0].jump: expected a step"},
      {R"({"frames": 1, "click": "submit"})", "steps[0]: expected a step with exactly one key"},
      {R"({"expect": {"text": "x"}})", "steps[0].expect: expected \"scene\" or \"object\""},
      {R"({"expect": {"object": "x", "colour": 1}})", "steps[0].expect.colour: unknown key"},
  };
  for (const auto& c : cases) {
    // Each case is the only step of its script, so its path begins with steps[0].
    const std::string out = play(c.steps, 2);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(Play, TheTraceHasOneLinePerFrameWithWhatChanged) {
  // Three frames are reported but only two see an action: the typing falls in frame 1, the submit
  // in frame 2, and frame 3 is left with nothing to report.
  const std::string out =
      play(R"({"type": ["code", "12"]}, {"frames": 1}, {"click": "submit"}, {"frames": 2})", 0, "--trace -");
  std::istringstream lines(out);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  // A rfind from position 0 that must return 0 is a starts-with check. The first line is tested
  // only by its beginning and two samples, since it lists the whole freshly loaded scene; the next
  // two are short enough to compare in full.
  std::getline(lines, third);
  // The code field is secret: the trace shows a bullet per character.
  EXPECT_EQ(first.rfind(R"({"frame":1,"scene":"entry","loaded":true,"texts":{"code":"••","dismiss":"Clear",)", 0), 0u)
      << first;
  EXPECT_NE(first.find(R"("scales":{"canvas":[1,1,1],)"), std::string::npos) << first;
  EXPECT_NE(first.find(R"("title":[1.6,1.6,1])"), std::string::npos) << first;
  // Only the refusal message is listed: the code typed before frame 1 is unchanged since then and
  // is not repeated. Empty groups are still written, so a reader of the trace finds the same keys
  // on these lines.
  EXPECT_EQ(
      second,
      R"({"frame":2,"scene":"entry","loaded":false,"texts":{"message":"No Credential"},"positions":{},"scales":{},"active":{},"log":[]})");
  EXPECT_EQ(third,
            R"({"frame":3,"scene":"entry","loaded":false,"texts":{},"positions":{},"scales":{},"active":{},"log":[]})");
}

// One good file comes first, then two with different faults: an unknown key, and a name that does
// not match the file's. Both faults must be reported, so checking may not stop at the first, and
// one good file does not soften the exit status.
TEST(CheckScene, ReportsEveryRefusedFile) {
  TempFolder dir;
  const auto good = source_path("scenes/entry.json");
  const auto bad1 = dir.write("bad1.json", R"({"name": "bad1", "objects": [{"id": "a", "wat": 1}]})");
  const auto bad2 = dir.write("bad2.json", R"({"name": "nope", "objects": []})");
  const auto result = run_quorvel("check-scene " + good.string() + " " + bad1.string() + " " + bad2.string());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find(good.string() + ": ok"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(bad1.string() + ": objects[0].wat: unknown key"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(bad2.string() + ": name: expected"), std::string::npos) << result.output;
}

TEST(Settings, ARefusedSettingsFileExitsWithTwo) {
  TempFolder dir;
  dir.write("q.toml", "access_code = \"123\"\nwebsite = \"https://e.org\"\n");
  // The script has no steps, so nothing in it can be the cause of the refusal.
  const auto script = dir.write("s.json", R"({"settings": "q.toml", "steps": []})");
  const auto result = run_quorvel("play " + script.string());
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.output.find("access_code: expected exactly 11 digits"), std::string::npos) << result.output;
}

// The organiser's commands need the database's own credentials: on a hall
// device's settings each refuses at once, with one line, and connects to
// nothing.
TEST(Settings, TheOrganisersCommandsRefuseTheHall) {
  TempFolder dir;
  // The settings are well formed, so the refusal can only come from the hall backend. The address
  // is on the loopback interface, and a command that did try to connect would add its own words to
  // the output or replace the expected ones.
  const auto file = dir.write("hall.toml",
                              "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\n"
                              "[database]\nbackend = \"hall\"\nurl = \"ws://127.0.0.1:9\"\n");
  // Commands that read and commands that write are both listed, since a read needs the credentials
  // just as a write does.
  for (const char* command : {"db init", "db get reaction heart", "codes list", "codes add A1", "room off", "tallies",
                              "tallies --reset", "report"}) {
    const auto result = run_quorvel("--settings " + file.string() + " " + command);
    EXPECT_EQ(result.status, 2) << command << ": " << result.output;
    EXPECT_NE(result.output.find("the organiser's commands need the database's own credentials"), std::string::npos)
        << command << ": " << result.output;
    // One line break in the whole output means one line: no usage text and no second error after
    // the refusal.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << command << ": " << result.output;
  }
}

// A malformed database URL or access code, in the file or in the
// environment, is refused by every command before anything else happens,
// naming where it came from and never echoing it.
TEST(Settings, EveryCommandRefusesAMalformedValueNamingItsSource) {
  TempFolder dir;
  // One marker plays two parts: the password inside the malformed URL and the malformed access
  // code itself. A single search of the output then covers both kinds of secret.
  const std::string secret = "s3cr3t";
  // The backend and url lines are appended without a table header of their own. They belong to the
  // table that the text of test_settings() ends in, which has to be [database] for the error to
  // name database.url. The URL is malformed by "%zz", which is not a valid percent escape.
  const auto file = dir.write("q.toml", test_settings(source_path("scenes")) +
                                            "backend = \"postgres\"\nurl = \"postgresql://u:" + secret + "@%zz\"\n");
  // These settings are valid, so in the cases that use them only the environment variable can be
  // at fault.
  dir.write("good.toml", test_settings(source_path("scenes")));
  const auto script = dir.write("s.json", R"({"settings": "q.toml", "steps": [{"frames": 1}]})");
  const auto good_script = dir.write("g.json", R"({"settings": "good.toml", "steps": [{"frames": 1}]})");
  // The assignment is put in front of the command for the shell to apply, so it holds for that one
  // process and does not leak into the next case. The single quotes keep the shell from reading
  // the value, and the trailing space separates it from the program's path.
  const std::string bad_url = "QUORVEL_DATABASE_URL='postgresql://u:" + secret + "@%zz' ";
  const std::string bad_code = "QUORVEL_ACCESS_CODE='" + secret + "' ";
  const std::string in_file = "--settings " + file.string() + " ";
  const std::string good = "--settings " + (dir.path() / "good.toml").string() + " ";
  const std::string url_setting = file.string() + ": database.url: expected a libpq URI";
  const struct {
    std::string environment, args, message;
  } cases[] = {
      {"", in_file + "db init", url_setting},
      {"", in_file + "db get reaction heart", url_setting},
      {"", in_file + "db set reaction heart '{}'", url_setting},
      {"", in_file + "codes list", url_setting},
      {"", in_file + "codes add A1", url_setting},
      {"", in_file + "tallies", url_setting},
      {"", "play " + script.string(), url_setting},
      {bad_url, good + "codes list", "QUORVEL_DATABASE_URL: expected a libpq URI"},
      {bad_url, "play " + good_script.string(), "QUORVEL_DATABASE_URL: expected a libpq URI"},
      {bad_code, good + "db init", "QUORVEL_ACCESS_CODE: expected exactly 11 digits"},
      {bad_code, "play " + good_script.string(), "QUORVEL_ACCESS_CODE: expected exactly 11 digits"},
  };
  for (const auto& c : cases) {
    // The command line is built by hand because the assignment has to stand before the path of the
    // binary.
    const auto result = run_command(c.environment + QUORVEL_BINARY_DIR + "/quorvel " + c.args);
    EXPECT_EQ(result.status, 2) << c.environment << c.args << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.args << "\n" << result.output;
    EXPECT_EQ(result.output.find(secret), std::string::npos) << "echoes the secret: " << result.output;
  }
}

// Thirty gaps lie between 31 frames, and 30 × 0.033333335 s is 1.00000005 s. The last digit is
// rounded up on purpose: with 0.033333333 the sum would be 0.99999999 s, just short of the limit.
TEST_F(Play, RealtimePacesFramesOnTheWallClock) {
  // 31 frames a thirtieth of a second apart take a second at least.
  const auto script = dir_.write("r.json", R"({"settings": "q.toml", "start": "entry", "frame_time": 0.033333335,
                                              "steps": [{"frames": 31}]})");
  // The steady clock cannot be set back or forward while the session runs. Only a lower limit is
  // checked, so a slow machine cannot fail the test.
  const auto begin = std::chrono::steady_clock::now();
  const auto result = run_quorvel("play " + script.string() + " --realtime");
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_GE(took, std::chrono::milliseconds(1000));
}

TEST_F(Play, TheRoomDisplayShowsTheRoomsTotals) {
  // The database has to be initialised and given its tally before the session starts. The three
  // runs are separate processes that share only the database named in q.toml, so the 17 on the
  // display must have been read from there.
  ASSERT_EQ(run_quorvel("--settings " + (dir_.path() / "q.toml").string() + " db init").status, 0);
  ASSERT_EQ(run_quorvel("--settings " + (dir_.path() / "q.toml").string() + R"( db set reaction like '{"like": "17"}')")
                .status,
            0);
  // Half a second on the wall clock: the feed's first snapshot comes well within it.
  const auto live = dir_.write("e.json", R"({"settings": "q.toml", "start": "room", "steps": [
    {"frames": 30}, {"expect": {"object": "likeTotal", "text": "17"}}]})");
  const auto result = run_quorvel("play " + live.string() + " --realtime --trace -");
  EXPECT_EQ(result.status, 0) << result.output;
  // Only "like" was set, so another reaction must read as a total of 0 with nothing launched, not
  // be absent from the trace.
  EXPECT_NE(result.output.find(R"("room":{"angry":{"total":0,"launched":0})"), std::string::npos) << result.output;
}

// A scene's players open their clips once its behaviours are created: in
// a scene whose scanner switches the log off, FFmpeg's words on a damaged
// clip are lines of a switched-off log like the panel's own; elsewhere both
// are output.
TEST_F(Play, FfmpegsWordsOnABadClipFollowTheLogSwitchOfTheScene) {
  const auto good = dir_.path() / "good.mp4";
  test::write_test_clip(good, 1.0, 30, 64, 48, 1);
  // Half the file is enough to lose the index that the MP4 format keeps in its "moov" atom, so the
  // clip cannot be opened at all. That gives FFmpeg and the panel one definite failure each to
  // log.
  test::write_truncated(good, dir_.path() / "broken.mp4", std::filesystem::file_size(good) / 2);
  // Both scenes hold this same object, so the scanner is the difference that matters between them.
  // The panel's datav names the object "scanned", which each scene must therefore define.
  const std::string panel = R"({"id": "speaker09", "video": {"clip": "broken.mp4"}, "mesh": true,
      "behaviours": [{"id": "panel09", "class": "v9", "fields": {"datav": "scanned"}}]})";
  dir_.write("scanning.json", R"({"name": "scanning", "objects": [
    {"id": "feed", "image": true}, {"id": "scanCount", "text": "0"}, {"id": "seconds", "text": ""},
    {"id": "scanned", "text": "", "behaviours": [{"id": "scanner", "class": "MainRuntimeBehaviour", "fields":
      {"scannedText": "scanned", "zeroget": "scanCount", "secondsPassedText": "seconds", "cameraFeed": "feed"}}]},
    )" + panel + "]}");
  dir_.write("plain.json", R"({"name": "plain", "objects": [{"id": "scanned", "text": ""}, )" + panel + "]}");
  // Each scene is paired with the flag its log entries must carry: false where the scanner has
  // switched the log off, true in the plain scene.
  for (const auto& [scene, output] : {std::pair{"scanning", false}, std::pair{"plain", true}}) {
    const auto script =
        dir_.write("v.json", R"({"settings": "q.toml", "scenes": ".", "start": ")" + std::string(scene) + R"(",
                     "steps": [{"frames": 3}]})");
    const auto result = run_quorvel("play " + script.string() + " --trace -");
    ASSERT_EQ(result.status, 0) << result.output;
    int ffmpeg = 0, panel_errors = 0;
    std::istringstream trace(result.output);
    for (std::string line; std::getline(trace, line);) {
      const nlohmann::json frame = nlohmann::json::parse(line);
      // The frame is const, and looking up a key with [] on a const nlohmann object requires the
      // key to exist. This relies on the trace writing "log" even for a frame that logged nothing.
      for (const auto& entry : frame["log"]) {
        // A log entry is an array of kind, text and whether it counts as output; the text and the
        // flag are read here.
        const std::string text = entry[1];
        // Other lines of the log are left out of the count. What remains begins with either F or
        // E, so the first letter is enough to tell FFmpeg's lines from the panel's.
        if (text.rfind("FFmpeg [", 0) != 0 && text.rfind("Error: broken", 0) != 0) continue;
        (text[0] == 'F' ? ffmpeg : panel_errors) += 1;
        EXPECT_EQ(entry[2], output) << scene << ": " << line;
      }
    }
    EXPECT_NE(result.output.find("moov atom not found"), std::string::npos) << result.output;
    // How many lines FFmpeg writes about a bad file is its own affair, so at least one is enough;
    // the panel must report exactly once. The lower limit also keeps the flag check in the loop
    // from passing merely because no line was found.
    EXPECT_GE(ffmpeg, 1) << result.output;
    EXPECT_EQ(panel_errors, 1) << result.output;
  }
}

}  // namespace
}  // namespace quorvel::testing
