// The embedded backend: one SQLite file in WAL mode, one connection per
// worker. Writers wait for each other through a short-sleeping busy handler
// (SQLite's own sleeps in steps of milliseconds, far too coarse for many
// small transactions on one document).

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "platform/cloud/backend.h"
#include "platform/cloud/database.h"

namespace quorvel::cloud {

namespace {

// Measured from the first refusal of one wait, not from the start of the request or transaction.
constexpr auto kBusyLimit = std::chrono::seconds(10);

// WITHOUT ROWID keeps the rows in primary key order, so reading a collection ordered by id walks
// one contiguous range and needs no sort.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " PRIMARY KEY (collection, id)) WITHOUT ROWID";

// A statement prepared once per connection, reset after every use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves stmt_ null, so nothing has to be finalized when the constructor
    // throws.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw DatabaseError(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds text parameters 1..n in order.
  template <class... S>
  Statement& bind(const S&... texts) {
    // SQLite refuses to bind to a statement that is still in the middle of its rows. The reset
    // also ends a read that was left early, for instance by an exception.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int index = 0;
    (bind_one(++index, texts), ...);
    return *this;
  }
  // True while there is a row.
  bool step() {
    // Both ways out other than a row reset the statement, so a finished or failed one does not
    // hold a read transaction open.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      sqlite3_reset(stmt_);
      return false;
    }
    // Copied before the reset, because the text belongs to the connection and later calls on it
    // may replace it.
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError("sqlite: " + message);
  }
  void run() {
    while (step()) {
    }
  }
  std::string text(int column) const {
    // Fetched before sqlite3_column_bytes, so that the length counts the bytes of the UTF-8 form.
    // NULL comes back as a null pointer and becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  // Needed after a read that takes one row and does not step to the end; otherwise the statement
  // stays active and keeps its snapshot of the database.
  void done() { sqlite3_reset(stmt_); }

 private:
  void bind_one(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go once bind()
    // returns. An empty string has a non-null data() and is therefore stored as empty text, not as
    // NULL.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs the document operations on one SQLite handle, with statements prepared on first use and
// kept until the destructor. Single reads and writes commit by themselves, while create_missing()
// and transact_batch() wrap several in one transaction. The handle is opened without SQLite's own
// mutex, so two threads must not use a connection at the same time.
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually returns a handle even when opening fails, and it carries the detailed
      // message. Without one only the code's general text is left, and closing null does nothing.
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw DatabaseError("sqlite: cannot open the database file: " + message);
    }
    sqlite3_busy_handler(db_, &SqliteConnection::wait_while_busy, this);
    try {
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=FULL");  // a commit is on disk before it is reported
    } catch (...) {
      // No destructor runs for a connection that is not made: a file that
      // opens but cannot be set up (read-only, say) would leave its handle
      // behind on every attempt.
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteConnection() override {
    // Finalized before the close: sqlite3_close refuses while prepared statements remain, and the
    // members themselves are destroyed only after this body.
    for (auto& s : statements_) s.reset();
    sqlite3_close(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void ensure_schema() override { exec(kSchema); }

  // Moves whenever another connection commits to the file; this
  // connection's own commits leave it alone.
  std::int64_t data_version() {
    auto& s = statement(kDataVersion).bind();
    if (!s.step()) throw DatabaseError("sqlite: no data version");
    const std::int64_t version = s.integer(0);
    s.done();
    return version;
  }
  void ping() override { exec("SELECT 1"); }

  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    auto& s = statement(kReadCollection).bind(collection);
    std::vector<StoredDocument> out;
    while (s.step()) out.push_back({s.text(0), s.text(1)});
    return out;
  }

  std::optional<std::string> read_document(const std::string& collection, const std::string& id) override {
    auto& s = statement(kReadDocument).bind(collection, id);
    if (!s.step()) return std::nullopt;
    std::string fields = s.text(0);
    s.done();
    return fields;
  }

  void write_document(const std::string& collection, const std::string& id,
                      const std::string& fields_json) override {
    statement(kWrite).bind(collection, id, fields_json).run();
  }

  bool delete_document(const std::string& collection, const std::string& id) override {
    statement(kDelete).bind(collection, id).run();
    // Counts the rows of the DELETE just run: 1 when the document existed, 0 when it did not.
    return sqlite3_changes(db_) > 0;
  }

  std::size_t create_missing(const std::string& collection, const std::vector<std::string>& ids,
                             const std::string& fields_json) override {
    // One transaction for all ids, so that a failure part way leaves none of them behind. BEGIN
    // stands outside the try because there is nothing to roll back when it fails.
    statement(kBegin).bind().run();
    try {
      std::size_t created = 0;
      for (const auto& id : ids) {
        statement(kInsertNew).bind(collection, id, fields_json).run();
        // An id that already exists adds 0. For ids a, b, a with b already stored, the sum is 1 +
        // 0 + 0 = 1.
        created += static_cast<std::size_t>(sqlite3_changes(db_));
      }
      statement(kCommit).bind().run();
      return created;
    } catch (...) {
      // Called directly rather than through exec(), which would throw and replace the error being
      // handled, for instance when SQLite has already rolled back by itself.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                      const std::vector<const StoredTransaction*>& decisions) override {
    statement(kBegin).bind().run();  // BEGIN IMMEDIATE: the write lock, before the read
    try {
      std::optional<std::string> document = read_document(collection, id);
      std::vector<Decided> outcomes;
      // These two calls open no transaction of their own and so run inside this one. The whole
      // batch costs at most one write; when decide_in_turn() returns false, the row is left alone.
      if (decide_in_turn(document, decisions, outcomes)) write_document(collection, id, *document);
      statement(kCommit).bind().run();
      return outcomes;
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  // SQLite calls this each time a lock is refused; attempt counts the earlier calls for the same
  // wait. Returning 1 tries again, returning 0 lets the statement fail as busy. The first 50 calls
  // ask for 20 microseconds of sleep, about 1 ms in all, and later ones for 200.
  static int wait_while_busy(void* self, int attempt) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    auto now = std::chrono::steady_clock::now();
    if (attempt == 0) connection.busy_since_ = now;
    if (now - connection.busy_since_ > kBusyLimit) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 50 ? 20 : 200));
    return 1;
  }

  // Indexes both kSql and statements_, so a new entry needs its SQL at the same position, and
  // kSqlCount must stay last.
  enum Sql { kReadCollection, kReadDocument, kWrite, kInsertNew, kDelete, kBegin, kCommit, kDataVersion, kSqlCount };
  static constexpr const char* kSql[kSqlCount] = {
      "SELECT id, fields FROM documents WHERE collection = ?1 ORDER BY id",
      "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2",
      ("INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3)"
       " ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields"),
      ("INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3)"
       " ON CONFLICT (collection, id) DO NOTHING"),
      "DELETE FROM documents WHERE collection = ?1 AND id = ?2",
      "BEGIN IMMEDIATE",
      "COMMIT",
      "PRAGMA data_version",
  };

  Statement& statement(Sql which) {
    auto& slot = statements_[static_cast<std::size_t>(which)];
    // Prepared late because a statement on documents cannot be prepared before ensure_schema() has
    // made the table. If preparing throws, the slot stays empty and the next use tries again.
    if (!slot) slot = std::make_unique<Statement>(db_, kSql[which]);
    return *slot;
  }

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw DatabaseError("sqlite: " + message);
    }
  }

  sqlite3* db_ = nullptr;
  std::chrono::steady_clock::time_point busy_since_;
  std::unique_ptr<Statement> statements_[kSqlCount];
};

// The file's change counter, asked every few milliseconds: the question
// reads the shared memory of the write-ahead log, not the file, so a
// watching device costs next to nothing. Push and poll are the same here.
class SqliteWatch final : public ChangeWatch {
 public:
  explicit SqliteWatch(const std::string& path) : connection_(path) {}

  // Asks at least once, even with a slice of zero. The first call returns true whatever the
  // version is, so that the client reads the present state before it waits for changes.
  bool changed(std::chrono::milliseconds slice) override {
    const auto until = std::chrono::steady_clock::now() + slice;
    for (;;) {
      const std::int64_t version = connection_.data_version();
      if (!seen_ || version != last_) {
        seen_ = true;
        // Stored before the caller reads: a commit that lands in between is reported by the next
        // call, at the price of one extra read.
        last_ = version;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(kAsking);
    }
  }
  // The same connection that data_version() asks, so a write made through it would not be reported
  // by changed().
  Connection& reader() override { return connection_; }

 private:
  static constexpr auto kAsking = std::chrono::milliseconds(5);
  SqliteConnection connection_;
  bool seen_ = false;
  std::int64_t last_ = 0;
};

class SqliteBackend final : public Backend {
 public:
  explicit SqliteBackend(std::string path) : path_(std::move(path)), description_("sqlite " + path_) {}
  std::unique_ptr<Connection> connect() override { return std::make_unique<SqliteConnection>(path_); }
  std::unique_ptr<ChangeWatch> watch(WatchMode /*mode*/) override {
    return std::make_unique<SqliteWatch>(path_);
  }
  const std::string& describe() const override { return description_; }

 private:
  // Must stay declared before description_, whose initializer reads it.
  std::string path_;
  std::string description_;
};

}  // namespace

std::unique_ptr<Backend> make_sqlite_backend(std::string path) {
  return std::make_unique<SqliteBackend>(std::move(path));
}

}  // namespace quorvel::cloud
