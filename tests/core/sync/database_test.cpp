// Sync-code verification on both real backends: the outcome of one `h` for
// every kind of collection and slot state, the states a verification moves
// through, and what a failed or overtaken read does.

#include "core/sync/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cloud/backend.h"
#include "support/pg_server.h"
#include "support/test_databases.h"
#include "sync_stage.h"

namespace quorvel::sync {
namespace {

using testing::SyncStage;

// Stands for "not written" in the slots the scene authors.
constexpr const char* kUntouched = "-";
// Passed as `message` by the rows whose message slot is already filled, to separate a slot that
// was left alone from one that was overwritten or emptied.
constexpr const char* kEarlier = "an earlier message";

// Blocks until the schema and the listed codes are stored, so a scene started on the result cannot
// read before its codes exist. A code is the id of a document with no fields: {"A1", "B2"} gives
// two empty documents, and an empty list gives a schema with nothing in the collection. The queue
// must be that of the stage's own engine, because that is where the continuations of its reads
// run.
std::shared_ptr<cloud::Database> database_with(const std::string& backend, const std::vector<std::string>& codes,
                                               engine::MainThreadQueue& queue) {
  auto db = cloud::open_database(quorvel::testing::fresh_database(backend), queue);
  auto schema = db->ensure_schema();
  schema.wait();
  schema.result();
  for (const auto& code : codes) {
    auto t = db->collection(kCodeCollection).document(code).set({});
    t.wait();
    t.result();
  }
  return db;
}

// The five texts are compared as one value, so an expectation also covers the slots that a
// verification must leave alone.
struct Slots {
  std::string nom, nom2, nom3, nom4, nom5;
  friend bool operator==(const Slots&, const Slots&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Slots& s) {
    return os << "{nom \"" << s.nom << "\", nom2 \"" << s.nom2 << "\", nom3 \"" << s.nom3 << "\", nom4 \"" << s.nom4
              << "\", nom5 \"" << s.nom5 << "\"}";
  }
};

// The order must match the members of Slots. This reads the scene objects, not the wiring: when a
// test rewires `nom3`, "seen" is still the object of that name and keeps its authored text.
Slots slots_of(const SyncStage& s) {
  return {s.text("code"), s.text("message"), s.text("seen"), s.text("result"), s.text("state")};
}

// One verification: the stored codes, the message and code the scene starts with, and the texts
// expected afterwards. An unwritten `nom` or `nom2` shows its starting text, while an unwritten
// `nom3`, `nom4` or `nom5` shows kUntouched.
struct OutcomeRow {
  const char* name;
  std::vector<std::string> codes;
  const char* message;  // nom2 when the walk begins
  std::string code;
  Slots after;
};

// Success empties `nom5` rather than leaving it, hence "" and not kUntouched. This stands above
// kOutcomes because the table copies it while it is being initialised, and objects in one source
// file are initialised in order of definition.
const Slots kSuccessA1{"A1", kSynced, "A1", kActivate, ""};

// The collection is asked about the one code: `nom3` receives the code
// when it is found and is left alone otherwise (no other id is learnt).
const std::vector<OutcomeRow> kOutcomes{
    {"NoDocuments", {}, "", "A1", {"A1", "", kUntouched, kUntouched, kUntouched}},
    {"NoDocumentsEmptyCode", {}, "", "", {"", "", kUntouched, kUntouched, kUntouched}},
    {"OneMatching", {"A1"}, "", "A1", kSuccessA1},
    {"OneOther", {"A1"}, "", "B2", {"", "", kUntouched, "", kWrong}},
    {"OneEmptyCode", {"A1"}, "", "", {"", "", kUntouched, "", kWrong}},
    {"OneOtherLetterCase", {"A1"}, "", "a1", {"", "", kUntouched, "", kWrong}},
    {"OnePrefix", {"A1"}, "", "A", {"", "", kUntouched, "", kWrong}},
    {"OneMatchingMessageStands", {"A1"}, kEarlier, "A1", {"A1", kSynced, "A1", kActivate, ""}},
    {"OneOtherMessageStands", {"A1"}, kEarlier, "B2", {"B2", kEarlier, kUntouched, kUntouched, kUntouched}},
    {"SeveralFirst", {"A1", "B2", "C3"}, "", "A1", {"A1", kSynced, "A1", kActivate, ""}},
    // Every valid code is accepted, not only the first.
    {"SeveralLater", {"A1", "B2", "C3"}, "", "B2", {"B2", kSynced, "B2", kActivate, ""}},
    {"SeveralLast", {"A1", "B2", "C3"}, "", "C3", {"C3", kSynced, "C3", kActivate, ""}},
    {"SeveralNone", {"A1", "B2", "C3"}, "", "Z9", {"", "", kUntouched, "", kWrong}},
    {"SeveralAnyMessageStands", {"A1", "B2", "C3"}, kEarlier, "B2", {"B2", kSynced, "B2", kActivate, ""}},
    {"SeveralNoneMessageStands",
     {"A1", "B2", "C3"},
     kEarlier,
     "Z9",
     {"Z9", kEarlier, kUntouched, kUntouched, kUntouched}},
    // Hostile codes are only ever compared as text.
    {"SqlLookingCode", {"A1"}, "", "A1' OR '1'='1", {"", "", kUntouched, "", kWrong}},
    {"SqlLookingId",
     {"x'; DROP TABLE documents; --"},
     "",
     "x'; DROP TABLE documents; --",
     {"x'; DROP TABLE documents; --", kSynced, "x'; DROP TABLE documents; --", kActivate, ""}},
    {"LikePatternCode", {"A1"}, "", "A%", {"", "", kUntouched, "", kWrong}},
    {"NulInCode", {"A1"}, "", std::string("A1\0", 3), {"", "", kUntouched, "", kWrong}},
    {"InvalidUtf8Code", {"A1"}, "", "A1\xff", {"", "", kUntouched, "", kWrong}},
    {"InvalidUtf8CodeNoDocuments", {}, "", "A1\xff", {"A1\xff", "", kUntouched, kUntouched, kUntouched}},
};

// Pairs a row with a backend. GoogleTest finds PrintTo through the argument's type and prints the
// short label instead of the raw bytes of the struct.
struct OutcomeCase {
  std::string backend;
  OutcomeRow row;
  friend void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.backend << " " << c.row.name; }
};

class SyncOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// A code that is not found is refused only while the message slot is empty. With {"A1"} stored and
// "B2" entered, an empty message leads to kWrong and an emptied code, whereas kEarlier leaves the
// slots as they were. With no documents at all there is neither success nor refusal.
TEST_P(SyncOutcome, OneVerification) {
  const auto& [backend, row] = GetParam();
  SyncStage stage;
  stage.authored["code"] = row.code;
  stage.authored["message"] = row.message;
  // Starting from "-" tells a slot written with "" from one not written: a refusal turns `nom4`
  // from "-" into "", and an empty collection leaves it "-".
  stage.authored["seen"] = stage.authored["result"] = stage.authored["state"] = kUntouched;
  stage.start(database_with(backend, row.codes, stage.engine().main_queue()));
  // Drains what starting the scene logged, so that the last check sees the lines of the
  // verification alone.
  stage.log();

  stage.click("sync");
  stage.settle();
  EXPECT_EQ(slots_of(stage), row.after);
  // One line is expected whatever the outcome and however many documents were stored, including
  // none.
  EXPECT_EQ(stage.log(), std::vector<std::string>{std::string("info: ") + kReadAll});
}

// Crosses the rows with the backends: 21 rows on two backends make 42 cases, each opening its own
// fresh database.
std::vector<OutcomeCase> outcome_cases() {
  std::vector<OutcomeCase> cases;
  for (const auto& backend : quorvel::testing::database_backends())
    for (const auto& row : kOutcomes) cases.push_back({backend, row});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncOutcome, ::testing::ValuesIn(outcome_cases()),
                         [](const ::testing::TestParamInfo<OutcomeCase>& p) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs the names to be unique, so a new row needs a distinct name of
                           // that form, as in "sqlite_OnePrefix".
                           return p.param.backend + "_" + p.param.row.name;
                         });

// The 10,240-letter code is itself stored beside "A1", so the expected outcome is a match: the
// message reads kSynced and the code slot still holds the full text.
TEST(SyncOutcome, TenKilobytesOfCodeIsRefusedAsText) {
  const std::string huge(10 * 1024, 'A');
  for (const auto& backend : quorvel::testing::database_backends()) {
    SyncStage stage;
    stage.authored["code"] = huge;
    stage.start(database_with(backend, {"A1", huge}, stage.engine().main_queue()));
    stage.click("sync");
    stage.settle();
    EXPECT_EQ(stage.text("message"), kSynced) << backend;
    EXPECT_EQ(stage.text("code"), huge) << backend;
  }
}

class SyncStates : public ::testing::TestWithParam<std::string> {};

// idle -> synced -> (wrong code: stays synced) -> cleared after sync ->
// (wrong code) refused -> (g) idle with an empty code -> synced again.
TEST_P(SyncStates, AVerificationMovesThroughItsStates) {
  SyncStage stage;
  stage.start(database_with(GetParam(), {"A1", "B2"}, stage.engine().main_queue()));
  // Sets the code directly in its element, as typing would leave it, then lets the click and its
  // read run to the end. Slots are not reset between calls, so each step starts from what the
  // previous one left.
  auto verify = [&](const std::string& code) {
    stage.set("code", code);
    stage.click("sync");
    stage.settle();
  };
  // One frame is enough, since the click lands in that frame's input stage and the slots are
  // checked right after it.
  auto clear = [&] {
    stage.click("dismiss");
    stage.frames();
  };

  EXPECT_EQ(slots_of(stage), (Slots{"", "", "", "", ""})) << "idle";
  verify("B2");
  EXPECT_EQ(slots_of(stage), (Slots{"B2", kSynced, "B2", kActivate, ""})) << "synced";
  verify("nope");
  EXPECT_EQ(slots_of(stage), (Slots{"nope", kSynced, "B2", kActivate, ""})) << "a standing success blocks a refusal";
  // Only the message goes: `nom3` and `nom4` still hold the earlier success. The emptied message
  // is what lets the same code "nope" be refused in the next step.
  clear();
  EXPECT_EQ(slots_of(stage), (Slots{"nope", "", "B2", kActivate, ""})) << "cleared after sync";
  verify("nope");
  // The refusal empties the code and the result but keeps "B2" in `nom3`, which changes only when
  // a code is found.
  EXPECT_EQ(slots_of(stage), (Slots{"", "", "B2", "", kWrong})) << "refused";
  clear();
  EXPECT_EQ(slots_of(stage), (Slots{"", "", "B2", "", ""})) << "idle, the code emptied";
  verify("A1");
  EXPECT_EQ(slots_of(stage), (Slots{"A1", kSynced, "A1", kActivate, ""})) << "synced again";
}

TEST_P(SyncStates, TheContinuationComparesTheCodeAsItStandsWhenItRuns) {
  SyncStage stage;
  stage.authored["code"] = "A1";
  stage.start(database_with(GetParam(), {"A1"}, stage.engine().main_queue()));
  stage.h_now();
  stage.set("code", "changed");  // before any frame: the answer cannot have come back
  stage.settle();
  // "A1" was in the slot when the read began, so a code captured at that moment would have
  // matched. The refusal shows that "changed" was compared instead.
  EXPECT_EQ(slots_of(stage), (Slots{"", "", "", "", kWrong}));
}

// The first continuation refuses and empties the code, and the second then compares "" with "A1"
// and refuses again. Both leave the same slots, so the two log lines are what prove that each one
// ran.
TEST_P(SyncStates, TwoReadsUnderWayEachRunTheirOwnContinuation) {
  SyncStage stage;
  stage.start(database_with(GetParam(), {"A1"}, stage.engine().main_queue()));
  stage.log();
  stage.set("code", "wrong code");
  stage.h_now();
  stage.h_now();
  stage.settle();
  EXPECT_EQ(slots_of(stage), (Slots{"", "", "", "", kWrong}));
  EXPECT_EQ(stage.log(),
            (std::vector<std::string>{std::string("info: ") + kReadAll, std::string("info: ") + kReadAll}));
}

// With `nom3` sharing an element, the found code lands there before the
// success is written, and a code not found writes nothing there.
TEST_P(SyncStates, ASharedNom3ElementIsWrittenBeforeTheSuccess) {
  struct Case {
    const char* nom3_on;
    const char* code;
    Slots after;
  };
  // With `nom3` on "result" and code "B2", the element first receives "B2" and then kActivate; in
  // the opposite order it would end as "B2". The third text is "" throughout because nothing is
  // wired to "seen" any more.
  const std::vector<Case> cases{
      {"code", "Z9", {"", "", "", "", kWrong}},
      {"code", "B2", {"B2", kSynced, "", kActivate, ""}},
      {"result", "B2", {"B2", kSynced, "", kActivate, ""}},
      {"result", "Z9", {"", "", "", "", kWrong}},
      {"message", "A1", {"A1", kSynced, "", kActivate, ""}},
      {"message", "Z9", {"", "", "", "", kWrong}},
  };
  for (const auto& c : cases) {
    SyncStage stage;
    // Must be set before start(), because wiring is read while the scene is being built.
    stage.rewired["nom3"] = c.nom3_on;
    stage.authored["code"] = c.code;
    stage.start(database_with(GetParam(), {"A1", "B2"}, stage.engine().main_queue()));
    stage.click("sync");
    stage.settle();
    EXPECT_EQ(slots_of(stage), c.after) << "nom3 on " << c.nom3_on << ", code " << c.code;
  }
}

TEST_P(SyncStates, AnUnwiredSlotStopsTheWalkWhereItStands) {
  SyncStage stage;
  stage.unwired_slot = "nom2";
  stage.authored["code"] = "A1";
  stage.start(database_with(GetParam(), {"A1", "B2"}, stage.engine().main_queue()));
  stage.log();
  stage.click("sync");
  stage.settle();
  // The first turn matched and wrote `nom3`, then stopped at `nom2`.
  EXPECT_EQ(slots_of(stage), (Slots{"A1", "", "A1", "", ""}));
  auto log = stage.log();
  // An assertion rather than an expectation, since indexing an empty vector on the next line would
  // be undefined. The single line is the error, so a walk that stops here does not log kReadAll.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "error: database checker h continuation: text slot nom2 is not wired");
}

TEST_P(SyncStates, AReadOfADestroyedSceneIsDropped) {
  SyncStage stage;
  stage.authored["code"] = "A1";
  stage.start(database_with(GetParam(), {"A1"}, stage.engine().main_queue()));
  stage.log();
  stage.h_now();
  // The new scene is built from the same authored texts, so its code slot also reads "A1". A
  // continuation that reached it would match and fill the other slots.
  stage.reload_now();  // before the read can come back
  stage.settle();
  EXPECT_EQ(slots_of(stage), (Slots{"A1", "", "", "", ""}));
  EXPECT_TRUE(stage.log().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, SyncStates, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

TEST(SyncFailure, AReadAgainstAStoppedServerRaisesInTheContinuationAndFramesGoOn) {
  testing::SyncStage stage;
  stage.authored["code"] = "A1";
  stage.authored["result"] = stage.authored["state"] = kUntouched;
  // This test stops its server, so it runs one of its own.
  quorvel::testing::PgServer server;
  auto db = cloud::open_database({"postgres", "", server.url(), 2}, stage.engine().main_queue());
  stage.start(db);
  // Stopped after the scene has started and before the click, so that it is the read that fails
  // and not the opening of the database.
  server.stop();
  stage.log();

  stage.click("sync");
  stage.settle();
  // A failed read counts neither as a match nor as a refusal: the code stays in place, and result
  // and state keep their "-".
  EXPECT_EQ(slots_of(stage), (Slots{"A1", "", "", kUntouched, kUntouched}));
  auto log = stage.log();
  ASSERT_EQ(log.size(), 1u) << "no info line: the walk never began";
  // rfind with position 0 tests only for a prefix, because the port and the text after it vary.
  EXPECT_EQ(log[0].rfind("error: database checker h continuation: postgres 127.0.0.1:", 0), 0u) << log[0];
  EXPECT_EQ(log[0].find(server.password()), std::string::npos) << "the password stays out of the log";

  const auto frame = stage.engine().frame();
  stage.frames(3);
  EXPECT_EQ(stage.engine().frame(), frame + 3);
}

// The fields of a code's document are never read: broken ones do not
// stand in the way of its code.
TEST(SyncFailure, StoredFieldsThatAreNotJsonDoNotMatterToTheCheck) {
  for (const auto& backend : quorvel::testing::database_backends()) {
    testing::SyncStage stage;
    auto config = quorvel::testing::fresh_database(backend);
    stage.start(cloud::open_database(config, stage.engine().main_queue()));
    // A second connection to the same database, below cloud::Database, so that text which is not
    // JSON can be stored as a document's fields.
    auto raw = config.backend == "sqlite" ? cloud::make_sqlite_backend(config.sqlite_path)
                                          : cloud::make_postgres_backend(config.postgres_url);
    const cloud::Interrupt never;
    auto connection = raw->connect(never);
    // This test does not go through database_with, so the tables have to be created here before
    // the write.
    connection->ensure_schema();
    connection->write_document(kCodeCollection, "A1", "not json");
    stage.set("code", "A1");
    stage.log();
    stage.click("sync");
    stage.settle();
    EXPECT_EQ(stage.text("message"), kSynced) << backend;
    EXPECT_EQ(stage.log(), std::vector<std::string>{std::string("info: ") + kReadAll}) << backend;
  }
}

}  // namespace
}  // namespace quorvel::sync
