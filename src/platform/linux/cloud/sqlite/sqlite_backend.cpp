// The embedded backend: one SQLite file in WAL mode, one connection per
// worker. Writers wait for each other through a short-sleeping busy handler
// (SQLite's own sleeps in steps of milliseconds, far too coarse for many
// small transactions on one document). SQLite has one writer at a time, so
// every tally has one shard row here (shard 0), and so has every key of the
// timeline: the schema is the shared one, and an increment is a short
// transaction that writes those rows only.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "core/cloud/json_fields.h"

namespace quorvel::cloud {

namespace {

// Measured from the first failed try for a lock. Once it runs out the handler gives up, SQLite
// returns SQLITE_BUSY, and step() or exec() turns that into a DatabaseError.
constexpr auto kBusyLimit = std::chrono::seconds(10);

// The revision has a default because the inserts below do not name it: a new row holds 0 only
// until the insert trigger numbers it, within the same statement.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " revision INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (collection, id)) WITHOUT ROWID";

// The documents' revisions (backend.h): one counter, moved by triggers on
// every write of a document's text, so that every writer's writes move it,
// whatever its version.
constexpr const char* kRevisionSchema =
    "CREATE TABLE IF NOT EXISTS document_revisions ("
    " id INTEGER PRIMARY KEY CHECK (id = 0), last INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO document_revisions VALUES (0, 0);"
    "CREATE TRIGGER IF NOT EXISTS document_created AFTER INSERT ON documents BEGIN"
    " UPDATE document_revisions SET last = last + 1;"
    " UPDATE documents SET revision = (SELECT last FROM document_revisions)"
    "  WHERE collection = NEW.collection AND id = NEW.id; END;"
    "CREATE TRIGGER IF NOT EXISTS document_rewritten AFTER UPDATE OF fields ON documents BEGIN"
    " UPDATE document_revisions SET last = last + 1;"
    " UPDATE documents SET revision = (SELECT last FROM document_revisions)"
    "  WHERE collection = NEW.collection AND id = NEW.id; END";

// Increments gather here beside the document's text, not in it. They do not touch the documents
// table, so its triggers do not fire and an increment leaves the document's revision as it was.
// The four-column key is the conflict target that lets kBump add to an existing row.
constexpr const char* kShardSchema =
    "CREATE TABLE IF NOT EXISTS tally_shards ("
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " field TEXT NOT NULL,"
    " shard INTEGER NOT NULL,"
    " added INTEGER NOT NULL,"
    " PRIMARY KEY (collection, id, field, shard)) WITHOUT ROWID";

// The timeline (timeline.h): buckets are seconds since 1970 UTC.
constexpr const char* kTimelineSchema =
    "CREATE TABLE IF NOT EXISTS tap_buckets ("
    " bucket INTEGER NOT NULL, speaker TEXT NOT NULL, reaction TEXT NOT NULL,"
    " shard INTEGER NOT NULL, taps INTEGER NOT NULL,"
    " PRIMARY KEY (bucket, speaker, reaction, shard)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS play_buckets ("
    " bucket INTEGER NOT NULL, speaker TEXT NOT NULL,"
    " shard INTEGER NOT NULL, devices INTEGER NOT NULL,"
    " PRIMARY KEY (bucket, speaker, shard)) WITHOUT ROWID";

// A statement prepared once per connection, reset after every use.
class Statement {
 public:
  // Only the first statement of a text is prepared, so each entry of kSql must be a single
  // statement; scripts of several go through exec(). The persistent flag tells SQLite that the
  // statement will be kept for long.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw DatabaseError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same handle a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds text parameters 1..n in order.
  template <class... S>
  Statement& bind(const S&... texts) {
    // The last use may have stopped on a row, for instance when an exception left a reading loop,
    // and SQLite refuses to bind to a statement that is still running.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // SQLite numbers parameters from 1, hence the increment before use. The comma fold runs from
    // left to right, so the first argument becomes ?1, the second ?2.
    int index = 0;
    (bind_one(++index, texts), ...);
    return *this;
  }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      sqlite3_reset(stmt_);
      return false;
    }
    // The message is copied before the reset, because a later call on the connection may overwrite
    // SQLite's own text.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError("sqlite: " + message);
  }
  // For statements whose rows do not matter. It steps to the end, so the statement is left reset,
  // and an error comes out of step() as an exception.
  void run() {
    while (step()) {
    }
  }
  // Columns count from 0, unlike the parameters of bind().
  bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const {
    // The text is fetched before its length, so that the length is that of the UTF-8 form. The
    // bytes are copied because the pointer dies with the next step or reset. A NULL column gives
    // an empty string; where the difference matters, ask is_null() first.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  // For callers that stop on a row instead of stepping until false. Outside a transaction, a
  // statement left on a row keeps its read snapshot open.
  void done() { sqlite3_reset(stmt_); }

 private:
  void bind_one(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text. check_id() depends on it: the string made by
    // value_or() is gone before the statement is stepped.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind_one(int index, std::int64_t number) { sqlite3_bind_int64(stmt_, index, number); }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A document is kept in two parts, its JSON text and the sums added since in tally_shards. Reads
// join the two, while whole writes, deletes and decisions clear the shard rows in the transaction
// that changes the text. Statements are prepared on first use and kept by their Sql index.
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    // With NOMUTEX SQLite does no locking of its own around the handle, so a connection must not
    // be used by two threads at once.
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle that carries the message and must be closed.
      // Without a handle, the text comes from the code alone, and closing null does nothing.
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw DatabaseError("sqlite: cannot open the database file: " + message);
    }
    sqlite3_busy_handler(db_, &SqliteConnection::wait_while_busy, this);
    try {
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=FULL");  // a commit is on disk before it is reported
      migrate();
    } catch (...) {
      // No destructor runs for a connection that is not made: a file that
      // opens but cannot be set up (read-only, say) would leave its handle
      // behind on every attempt.
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteConnection() override {
    // The statements go first: sqlite3_close refuses a connection that still has prepared
    // statements, and the members themselves are destroyed only after this body.
    for (auto& s : statements_) s.reset();
    sqlite3_close(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // The documents table comes first because the revision triggers are attached to it. Everything
  // is created only if missing, so a repeated call changes nothing.
  void ensure_schema() override {
    exec(kSchema);
    exec(kShardSchema);
    exec(kTimelineSchema);
    exec(kRevisionSchema);
  }

  // Moves whenever another connection commits to the file; this
  // connection's own commits leave it alone.
  std::int64_t data_version() {
    auto& s = statement(kDataVersion).bind();
    if (!s.step()) throw DatabaseError("sqlite: no data version");
    const std::int64_t version = s.integer(0);
    s.done();
    return version;
  }
  // Names no table, so it also succeeds on a database that has not been initialised.
  void ping() override { exec("SELECT 1"); }

  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    // Without the tables a read finds nothing; past this check, statement() would throw NotSetUp
    // instead.
    if (!set_up()) return {};
    return documents_of(statement(kReadCollection).bind(collection), collection);
  }

  std::optional<StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    if (!set_up()) return std::nullopt;
    // Even one document can come back as several rows, one per tallied field, so it takes the same
    // merging path as a whole collection.
    auto documents = documents_of(statement(kReadDocument).bind(collection, id), collection);
    if (documents.empty()) return std::nullopt;
    return std::move(documents.front());
  }

  IdCheck check_id(const std::string& collection, const std::optional<std::string>& id) override {
    if (!set_up()) return {};
    // The query gives exactly one row with two flags: whether the document exists, and whether the
    // collection has any document. With no id an empty text is bound, but has_value() then decides
    // the first answer. For an id "a" in a collection that holds only "b", the flags are 0 and 1
    // and the result is {false, false}.
    auto& s = statement(kCheckId).bind(collection, id.value_or(std::string()));
    s.step();
    const IdCheck check{id.has_value() && s.integer(0) != 0, s.integer(1) == 0};
    s.done();
    return check;
  }

  Counted increment(const std::string& collection, const std::string& id, const std::string& field, std::int64_t count,
                    const std::optional<TimedTap>& tap) override {
    Counted counted;
    in_transaction([&] { counted = bump(collection, id, field, count, tap); });
    return counted;
  }

  // All the increments commit together or not at all, with one result for each in the order given.
  // Later ones see earlier ones: adding 3 and then 4 to a field with no shard row reports 3 and
  // then 7 as added.
  std::vector<Counted> increment_all(const std::vector<IncrementOf>& increments) override {
    std::vector<Counted> counted;
    in_transaction([&] {
      counted.clear();
      for (const auto& i : increments) counted.push_back(bump(i.collection, i.id, i.field, i.count, i.tap));
    });
    return counted;
  }

  // Within a transaction.
  Counted bump(const std::string& collection, const std::string& id, const std::string& field, std::int64_t count,
               const std::optional<TimedTap>& tap) {
    Counted counted;
    counted.stored = stored(collection, id, &counted.revision);
    // A missing document, or a field that its text does not have, writes nothing, so no shard row
    // arises for a name that the document lacks. The caller gets the text, if any, and the
    // revision back without a sum.
    if (!counted.stored || fields_from_json(*counted.stored, collection + "/" + id).count(field) == 0) return counted;
    statement(kBump).bind(collection, id, field, std::to_string(count)).run();
    // In the same transaction as the tally, so the timeline and the tally cannot disagree after a
    // failure. The field's name is stored as the reaction.
    if (tap) statement(kTapCount).bind(tap->bucket, tap->speaker, field, count).run();
    // Read after the upsert, so the sum includes this increment: a row at 5 with a count of 2
    // reports 7. The stored text returned beside it does not contain these 7.
    auto& sum = statement(kFieldSum).bind(collection, id, field);
    sum.step();
    counted.added = sum.integer(0);
    sum.done();
    return counted;
  }

  void write_document(const std::string& collection, const std::string& id, const std::string& fields_json) override {
    in_transaction([&] {
      // The new text replaces the document as a whole; shard rows left here would carry counts
      // made against the old text over to the new one.
      statement(kTakeShards).bind(collection, id).run();
      // On a conflict this updates the row, and the trigger fires whenever fields is assigned, so
      // writing an identical text still moves the revision.
      statement(kWrite).bind(collection, id, fields_json).run();
    });
  }

  bool delete_document(const std::string& collection, const std::string& id) override {
    if (!set_up()) return false;
    bool deleted = false;
    in_transaction([&] {
      statement(kTakeShards).bind(collection, id).run();
      // No trigger runs on a delete, and the counter stays where it is. A document created again
      // under the same id therefore gets a higher revision than the deleted one had.
      statement(kDelete).bind(collection, id).run();
      // sqlite3_changes speaks of the latest write only, so it must be read right after the
      // document's delete; one step earlier it would count shard rows.
      deleted = sqlite3_changes(db_) > 0;
    });
    return deleted;
  }

  // Existing documents keep their text and their counts. An id listed twice is created once: for
  // a, b, b with a already there, the result is 1.
  std::size_t create_missing(const std::string& collection, const std::vector<std::string>& ids,
                             const std::string& fields_json) override {
    std::size_t created = 0;
    in_transaction([&] {
      for (const auto& id : ids) {
        statement(kInsertNew).bind(collection, id, fields_json).run();
        // Zero means the id was taken. Rows changed by triggers are not included in this number,
        // so the revision update does not disturb it.
        if (sqlite3_changes(db_) == 0) continue;
        statement(kTakeShards).bind(collection, id).run();  // left by a document deleted while it counted
        ++created;
      }
    });
    return created;
  }

  // Several decisions on one document share one transaction and at most one write of its text. The
  // write lock is held from before the read, so no other connection can change the document or its
  // shards between reading and writing.
  std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                      const std::vector<const StoredTransaction*>& decisions) override {
    std::vector<Decided> outcomes;
    in_transaction([&] {
      const std::optional<std::string> document = stored(collection, id);
      ShardSums taken;
      auto& shards = statement(kShardSums).bind(collection, id);
      while (shards.step()) taken[shards.text(0)] = shards.integer(1);
      // From here on the sums exist only in `taken` and last only through the text that
      // fold_and_decide returns. If anything throws, the rollback brings the rows back.
      statement(kTakeShards).bind(collection, id).run();
      const auto next = fold_and_decide(document, taken, decisions, outcomes, collection + "/" + id);
      if (next) statement(kWrite).bind(collection, id, *next).run();
    });
    return outcomes;
  }

  // A single upsert is a transaction by itself, so none is opened here. Counts for the same bucket
  // and speaker add up: 3 devices and then 2 make 5.
  void note_playing(const PlayCount& play) override {
    statement(kPlayCount).bind(play.bucket, play.speaker, play.devices).run();
  }

  Timeline read_timeline(const TimeSpan& span) override {
    Timeline timeline;
    auto& tables = statement(kTables).bind();
    tables.step();
    // Both timeline tables must exist. The flag lets the caller tell a database without a timeline
    // from a span in which nothing happened.
    timeline.recorded = tables.integer(2) == 2;
    tables.done();
    if (!timeline.recorded) return timeline;
    // The span includes its start and excludes its end: from 100 to 160 takes bucket 100 but not
    // 160, so adjoining spans count no bucket twice.
    auto& taps = statement(kReadTaps).bind(span.from, span.to);
    while (taps.step()) timeline.taps.push_back({taps.integer(0), taps.text(1), taps.text(2), taps.integer(3)});
    auto& plays = statement(kReadPlays).bind(span.from, span.to);
    while (plays.step()) timeline.plays.push_back({plays.integer(0), plays.text(1), plays.integer(2)});
    return timeline;
  }

 private:
  // SQLite calls this when a lock is taken, with the number of earlier calls for the same wait.
  // Returning 1 tries again; returning 0 lets the statement fail as busy.
  static int wait_while_busy(void* self, int attempt) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    auto now = std::chrono::steady_clock::now();
    // Attempt 0 begins a new wait, so each wait gets the full limit.
    if (attempt == 0) connection.busy_since_ = now;
    if (now - connection.busy_since_ > kBusyLimit) return 0;
    // The first 50 sleeps ask for 20 microseconds each, about 1 millisecond in all, to catch short
    // transactions quickly; after that 200 microseconds spare the processor.
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 50 ? 20 : 200));
    return 1;
  }

  // BEGIN IMMEDIATE: the write lock, before the read.
  template <class Body>
  void in_transaction(Body body) {
    // A transaction that read first and then asked for the lock could fail at once in WAL mode, if
    // another writer had committed meanwhile. This stands outside the try because a failed BEGIN
    // leaves nothing to roll back. Bodies must not call in_transaction again, since SQLite does
    // not nest BEGIN.
    statement(kBegin).bind().run();
    try {
      body();
      statement(kCommit).bind().run();
    } catch (...) {
      // The result is ignored: after some errors SQLite has already rolled back by itself, and the
      // first exception is the one worth reporting.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // The text as it was last written, without the shard sums. For a missing document `revision` is
  // left untouched.
  std::optional<std::string> stored(const std::string& collection, const std::string& id,
                                    std::int64_t* revision = nullptr) {
    auto& s = statement(kStored).bind(collection, id);
    if (!s.step()) return std::nullopt;
    std::string fields = s.text(0);
    if (revision != nullptr) *revision = s.integer(1);
    s.done();
    return fields;
  }

  // Rows of a read with shards, one or more per document, in order.
  static std::vector<StoredDocument> documents_of(Statement& s, const std::string& collection) {
    std::vector<StoredDocument> out;
    std::string id, fields;
    std::int64_t revision = 0;
    ShardSums shards;
    // An empty id means that no document has been gathered yet, so the call at the first row, and
    // the final one after a result without rows, add nothing.
    auto finish = [&] {
      if (!id.empty()) out.push_back({id, with_totals(fields, shards, collection + "/" + id), revision});
      shards.clear();
    };
    bool first = true;
    while (s.step()) {
      std::string row_id = s.text(0);
      // A new id closes the document before it, which works only while the rows of one document
      // stand together; kReadCollection's ORDER BY sees to that. Rows (a, x, 2), (a, y, 1), (b,
      // NULL) give a with the sums x=2 and y=1, then b with none.
      if (first || row_id != id) {
        finish();
        id = std::move(row_id);
        fields = s.text(1);
        revision = s.integer(4);
        first = false;
      }
      // The left join yields NULL for a document that has no shard rows.
      if (!s.is_null(2)) shards[s.text(2)] = s.integer(3);
    }
    // No further row follows to close the last document.
    finish();
    return out;
  }

  // A database made before the tallies had shards, or before the timeline,
  // gets their tables at the first connection; an empty one waits for
  // `db init`, a read-only one reads without them until then.
  void migrate() {
    auto& s = statement(kTables).bind();
    s.step();
    const bool documents = s.integer(0) > 0, shards = s.integer(1) > 0, timeline = s.integer(2) == 2,
               revisions = s.integer(3) > 0;
    s.done();
    // Called directly rather than through exec(), which would throw and make the whole connection
    // fail.
    if (documents && !shards) sqlite3_exec(db_, kShardSchema, nullptr, nullptr, nullptr);
    if (documents && !timeline) sqlite3_exec(db_, kTimelineSchema, nullptr, nullptr, nullptr);
    if (documents && !revisions) add_revisions();
  }

  // One transaction, so that copies that start at once add the column once.
  void add_revisions() {
    // If the lock cannot be had the step is skipped without an error; the next connection comes
    // through migrate() and tries again.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    // SQLite has no "add column if not exists", hence the look first. Inside the transaction, a
    // copy that waited for the lock finds the column already there. Rows from before keep revision
    // 0 until their text is next written.
    const bool ok = (has_revision_column() ||
                     sqlite3_exec(db_, "ALTER TABLE documents ADD COLUMN revision INTEGER NOT NULL DEFAULT 0", nullptr,
                                  nullptr, nullptr) == SQLITE_OK) &&
                    sqlite3_exec(db_, kRevisionSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Schema changes are transactional in SQLite, so a failure after the column was added takes
    // the column away again.
    sqlite3_exec(db_, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  }

  bool has_revision_column() {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM pragma_table_info('documents') WHERE name = 'revision'", -1, &s,
                           nullptr) != SQLITE_OK)
      return false;
    const bool has = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return has;
  }

  // These values index both kSql and statements_, so a new one goes before kSqlCount, with its
  // text at the same place in kSql.
  enum Sql {
    kReadCollection,
    kReadDocument,
    kStored,
    kShardSums,
    kTakeShards,
    kBump,
    kFieldSum,
    kTables,
    kWrite,
    kInsertNew,
    kDelete,
    kBegin,
    kCommit,
    kTapCount,
    kPlayCount,
    kReadTaps,
    kReadPlays,
    kDataVersion,
    kCheckId,
    kSqlCount
  };
  // The order must match the enum, and the compiler does not check it: a forgotten entry shifts
  // the ones after it and leaves a null pointer at the end. The numbers ?1, ?2 follow the order of
  // the arguments to bind(). The document reads sum the shards before joining, so each field gives
  // one row.
  static constexpr const char* kSql[kSqlCount] = {
      ("SELECT d.id, d.fields, s.field, s.added, d.revision FROM documents d LEFT JOIN (SELECT collection, id, field, "
       "sum(added) "
       "AS added FROM tally_shards"
       " GROUP BY collection, id, field) s"
       " ON s.collection = d.collection AND s.id = d.id WHERE d.collection = ?1 ORDER BY d.id"),
      ("SELECT d.id, d.fields, s.field, s.added, d.revision FROM documents d LEFT JOIN (SELECT collection, id, field, "
       "sum(added) "
       "AS added FROM tally_shards"
       " GROUP BY collection, id, field) s"
       " ON s.collection = d.collection AND s.id = d.id WHERE d.collection = ?1 AND d.id = ?2"),
      "SELECT fields, revision FROM documents WHERE collection = ?1 AND id = ?2",
      "SELECT field, sum(added) FROM tally_shards WHERE collection = ?1 AND id = ?2 GROUP BY field",
      "DELETE FROM tally_shards WHERE collection = ?1 AND id = ?2",
      ("INSERT INTO tally_shards (collection, id, field, shard, added) VALUES (?1, ?2, ?3, 0, CAST(?4 AS INTEGER))"
       " ON CONFLICT (collection, id, field, shard) DO UPDATE SET added = added + CAST(?4 AS INTEGER)"),
      "SELECT coalesce(sum(added), 0) FROM tally_shards WHERE collection = ?1 AND id = ?2 AND field = ?3",
      ("SELECT count(*) FILTER (WHERE name = 'documents'), count(*) FILTER (WHERE name = 'tally_shards'),"
       " count(*) FILTER (WHERE name IN ('tap_buckets', 'play_buckets')),"
       " count(*) FILTER (WHERE name = 'document_revisions') FROM sqlite_schema WHERE type = 'table'"),
      ("INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3)"
       " ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields"),
      ("INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3)"
       " ON CONFLICT (collection, id) DO NOTHING"),
      "DELETE FROM documents WHERE collection = ?1 AND id = ?2",
      "BEGIN IMMEDIATE",
      "COMMIT",
      ("INSERT INTO tap_buckets (bucket, speaker, reaction, shard, taps) VALUES (?1, ?2, ?3, 0, ?4)"
       " ON CONFLICT (bucket, speaker, reaction, shard) DO UPDATE SET taps = taps + excluded.taps"),
      ("INSERT INTO play_buckets (bucket, speaker, shard, devices) VALUES (?1, ?2, 0, ?3)"
       " ON CONFLICT (bucket, speaker, shard) DO UPDATE SET devices = devices + excluded.devices"),
      ("SELECT bucket, speaker, reaction, sum(taps) FROM tap_buckets WHERE bucket >= ?1 AND bucket < ?2"
       " GROUP BY bucket, speaker, reaction ORDER BY bucket, speaker, reaction"),
      ("SELECT bucket, speaker, sum(devices) FROM play_buckets WHERE bucket >= ?1 AND bucket < ?2"
       " GROUP BY bucket, speaker ORDER BY bucket, speaker"),
      "PRAGMA data_version",
      ("SELECT EXISTS (SELECT 1 FROM documents WHERE collection = ?1 AND id = ?2),"
       " EXISTS (SELECT 1 FROM documents WHERE collection = ?1)"),
  };

  Statement& statement(Sql which) {
    auto& slot = statements_[static_cast<std::size_t>(which)];
    // The four exceptions name none of the tables made here and so can be prepared on an empty
    // database. For the others the missing table is reported as NotSetUp, which callers can tell
    // from an SQL error.
    if (!slot && which != kBegin && which != kCommit && which != kTables && which != kDataVersion && !set_up())
      throw NotSetUp();
    // A filled slot is not replaced, so the returned reference stays good for the life of the
    // connection. Two uses of the same entry must not overlap, since bind() restarts it.
    if (!slot) slot = std::make_unique<Statement>(db_, kSql[which]);
    return *slot;
  }

  // Whether the documents' table exists; asked only until it does, since
  // nothing of ours drops it.
  bool set_up() {
    if (set_up_) return true;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'documents'", -1, &s,
                           nullptr) != SQLITE_OK)
      throw DatabaseError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    // Only a yes is remembered. A connection opened before the tables exist asks again at the next
    // call and so notices when they arrive.
    set_up_ = sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return set_up_;
  }

  // Runs a text of one or several statements and drops any rows.
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      // SQLite allocates this message, so it is copied and then released with sqlite3_free, which
      // accepts null.
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw DatabaseError("sqlite: " + message);
    }
  }

  sqlite3* db_ = nullptr;
  bool set_up_ = false;
  std::chrono::steady_clock::time_point busy_since_;
  std::unique_ptr<Statement> statements_[kSqlCount];
};

// The file's change counter, asked every few milliseconds: the question
// reads the shared memory of the write-ahead log, not the file, so a
// watching device costs next to nothing. Push and poll are the same here.
class SqliteWatch final : public ChangeWatch {
 public:
  // The watch has a connection of its own, so commits by the workers' connections count as
  // another's and move its data version.
  explicit SqliteWatch(const std::string& path) : connection_(path) {}

  // The first call returns true at once, so the caller begins with a read. Later calls ask until
  // the version differs or the slice is over, and at least once even for a slice of zero. A slice
  // of 12 ms asks at about 0, 5, 10 and 15 ms before giving up.
  bool changed(std::chrono::milliseconds slice) override {
    const auto until = std::chrono::steady_clock::now() + slice;
    for (;;) {
      const std::int64_t version = connection_.data_version();
      if (!seen_ || version != last_) {
        seen_ = true;
        // Noted before the caller reads: a commit that lands during that read moves the version
        // again and is reported by the next call. Several commits between two questions are
        // reported as one change.
        last_ = version;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kAsking);
    }
  }
  // Commits made through this connection would not be noticed by changed(), which sees only those
  // of others.
  Connection& reader() override { return connection_; }

 private:
  static constexpr auto kAsking = std::chrono::milliseconds(5);
  SqliteConnection connection_;
  bool seen_ = false;
  std::int64_t last_ = 0;
};

class SqliteBackend final : public Backend {
 public:
  // path_ is declared before description_ and so is already filled when the description is built
  // from it; the parameter has been moved from by then.
  explicit SqliteBackend(std::string path) : path_(std::move(path)), description_("sqlite " + path_) {}
  // A busy file is waited for within kBusyLimit: nothing to interrupt.
  std::unique_ptr<Connection> connect(const Interrupt& /*interrupt*/) override {
    // Each call opens the file anew and sets it up before returning, so a file that cannot be
    // opened shows here as a DatabaseError.
    return std::make_unique<SqliteConnection>(path_);
  }
  std::unique_ptr<ChangeWatch> watch(WatchMode /*mode*/, const Interrupt& /*interrupt*/) override {
    return std::make_unique<SqliteWatch>(path_);
  }
  const std::string& describe() const override { return description_; }

 private:
  std::string path_;
  std::string description_;
};

}  // namespace

// Opens nothing yet: a bad path comes to light at the first connect() or watch().
std::unique_ptr<Backend> make_sqlite_backend(std::string path) {
  return std::make_unique<SqliteBackend>(std::move(path));
}

}  // namespace quorvel::cloud
