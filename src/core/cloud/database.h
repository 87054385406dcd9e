#pragma once
// The document database client: collections by name, documents by id,
// each document's fields a map of values. Every request runs on a worker
// thread with its own connection and finishes a task; the main thread never
// waits on the database.
//
//   auto db = cloud::open_database(config, engine.main_queue());
//   db->collection("reaction").document("like").get().continue_on_main(...);
//   engine::Subscription s = db->collection("reaction").listen(
//       [](const cloud::QuerySnapshot& now) { ... });  // on the main thread
//
// Two backends serve the same schema (one table of documents keyed by
// collection and id, fields as JSON text, and the tallies' shard rows
// beside it, backend.h): SQLite, the embedded default, and PostgreSQL.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/cloud/task.h"
#include "core/cloud/timeline.h"
#include "core/cloud/value.h"
#include "core/engine/lifetime.h"
#include "core/engine/main_queue.h"

namespace quorvel::cloud {

struct DatabaseConfig {
  std::string backend = "sqlite";  // "sqlite", "postgres" or "hall" (hall/hall.h)
  std::string sqlite_path;         // sqlite: the database file
  std::string postgres_url;        // postgres: a libpq URI (may hold a password)
  int workers = 4;                 // worker threads, each with its own connection
  // postgres, optional: a streaming replica for the plain reads; writes and
  // transactions go to postgres_url, and so do reads while it is away.
  std::string postgres_read_url = {};
  // Called on a worker thread with a line for the log (the replica went
  // away); none: the line is dropped.
  std::function<void(const std::string&)> note = {};
  // How listeners learn of changes (postgres; SQLite watches its file):
  // "push" keeps a session that the server notifies, "poll" asks where the
  // server's log stands every few milliseconds, through a transaction
  // pooler or on a standby as well.
  std::string watch = "push";
  // hall: the service's wss:// URL, a PEM file of certificates to trust
  // beyond the system's (may be empty), and the event's access code (a
  // secret) that the service checks.
  std::string hall_url = {};
  std::string hall_ca = {};
  std::string access_code = {};
};

// A request that failed: the message names the database (never its
// password) and, where there is one, the document.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An update of a document that does not exist.
class DocumentMissing : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// A write to a database whose documents' table has not been made yet
// (`quorvel db init` makes it). Reads of such a database find nothing.
class NotSetUp : public DatabaseError {
 public:
  NotSetUp() : DatabaseError("the database is not set up yet: run `quorvel db init` first") {}
  using DatabaseError::DatabaseError;
};

class DocumentSnapshot {
 public:
  DocumentSnapshot() = default;
  // No fields: the document does not exist.
  DocumentSnapshot(std::string id, std::optional<Fields> fields, std::int64_t revision = 0)
      : id_(std::move(id)), fields_(std::move(fields)), revision_(revision) {}

  bool exists() const { return fields_.has_value(); }
  const std::string& id() const { return id_; }
  // In field-name order; empty when the document does not exist.
  const Fields& fields() const { return fields_ ? *fields_ : kNoFields; }
  // Of a read or an increment: moves with every write of the document's
  // fields (a reset, a replacement, the document made anew), never with an
  // increment, and is higher for a later write; between two writes a tally
  // only rises. So (revision, tally) orders what two reads saw of a tally.
  // 0 for a transaction's result and a document not written since the
  // revisions came.
  std::int64_t revision() const { return revision_; }

 private:
  static inline const Fields kNoFields{};
  std::string id_;
  std::optional<Fields> fields_;
  std::int64_t revision_ = 0;
};

// A whole collection: its documents in id order (byte order of the ids).
class QuerySnapshot {
 public:
  QuerySnapshot() = default;
  explicit QuerySnapshot(std::vector<DocumentSnapshot> documents) : documents_(std::move(documents)) {}

  const std::vector<DocumentSnapshot>& documents() const { return documents_; }
  std::size_t size() const { return documents_.size(); }
  bool empty() const { return documents_.empty(); }

 private:
  std::vector<DocumentSnapshot> documents_;
};

// Given the document as it stands (locked against other writers), says
// what to write: the document's new fields, all of them (the document is
// created when it did not exist), or nothing. Runs on a worker thread, may
// run more than once when a conflict makes the database retry, and must
// not touch the scene.
using Transaction = std::function<std::optional<Fields>(const DocumentSnapshot& current)>;

// What a collection says about one id: whether a document has it, and
// whether the collection holds no document at all.
struct IdCheck {
  bool exists = false;
  bool empty = true;
  bool operator==(const IdCheck&) const = default;
};

class Database;

// Called on the main thread with the data as it stands: once soon after
// listening starts, then after each change, until the subscription goes.
// Changes that come close together may arrive as one snapshot; a write of
// the text that was there is a change (its revision moves).
using DocumentListener = std::function<void(const DocumentSnapshot&)>;
using CollectionListener = std::function<void(const QuerySnapshot&)>;

class DocumentRef {
 public:
  const std::string& collection() const { return collection_; }
  const std::string& id() const { return id_; }

  Task<DocumentSnapshot> get() const;
  // The document's fields as exact_fields_json (json_fields.h) gives them
  // from the stored text (tallies with their shards summed in); none when
  // the document does not exist.
  Task<std::optional<std::string>> get_exact_json() const;
  // Sets the given fields, keeping the others; fails with DocumentMissing
  // when the document does not exist.
  Task<void> update(Fields fields) const;
  // Replaces all fields, creating the document when needed.
  Task<void> set(Fields fields) const;
  // True when there was a document to delete.
  Task<bool> remove() const;
  // Adds one to the tally in `field`: the field read as a 32-bit whole
  // number (anything else counts as 0), plus one, held at 2147483647. One
  // commit that touches neither the document's other fields nor a row that
  // other devices' increments wait for. The result is the document with the
  // field's committed total (as read, without counting, when the document
  // lacks the field; not existing when there is no document).
  // With a tap, an increment that counts also lands in the timeline
  // (timeline.h): `tap`'s bucket and speaker, under `field`.
  Task<DocumentSnapshot> increment(std::string field, std::optional<TimedTap> tap = std::nullopt) const;
  // `count` (at least 1) such increments in that one commit, and in the
  // timeline `count` taps; the result holds the total after all of them.
  Task<DocumentSnapshot> increment(std::string field, std::int64_t count, std::optional<TimedTap> tap) const;
  // One atomic read-decide-write on this document; the result is the
  // document as this decision left it (as read, when it wrote nothing).
  // Transactions on one document queued back to back in this client share
  // one database transaction and commit: each decides on what the one
  // before it left, one that raises fails alone, and a failed commit fails
  // them all.
  Task<DocumentSnapshot> transact(Transaction decide) const;

  engine::Subscription listen(DocumentListener on_snapshot) const;

 private:
  friend class CollectionRef;
  DocumentRef(std::shared_ptr<Database> db, std::string collection, std::string id);
  std::shared_ptr<Database> db_;
  std::string collection_;
  std::string id_;
};

class CollectionRef {
 public:
  const std::string& id() const { return id_; }
  DocumentRef document(std::string id) const;
  // Every document of the collection, in id order.
  Task<QuerySnapshot> get() const;
  // Whether the collection holds a document with id `id`, and whether it is
  // empty, without reading any fields or other ids. Any text may be asked
  // about: one that cannot be a document id is never found.
  Task<IdCheck> check(std::string id) const;
  // Creates, in one transaction, each of these documents that does not
  // exist yet, with `fields`; existing ones are left as they are. The
  // result is how many were created.
  Task<std::size_t> create_missing(std::vector<std::string> ids, Fields fields = {}) const;

  engine::Subscription listen(CollectionListener on_snapshot) const;

 private:
  friend class Database;
  CollectionRef(std::shared_ptr<Database> db, std::string id);
  std::shared_ptr<Database> db_;
  std::string id_;
};

class Backend;
class Watcher;

// How long closing the client lets the requests under way finish; a
// request still waiting for its server then fails, so that closing never
// takes much longer, whatever the server does.
inline constexpr std::chrono::seconds kCloseBound{3};

class Database : public std::enable_shared_from_this<Database> {
 public:
  // Continuations on the main thread go to `main`; without one, callers
  // wait for their tasks (tools) or continue on workers. `watch`: "push"
  // or "poll" (DatabaseConfig).
  Database(std::unique_ptr<Backend> backend, int workers, engine::MainQueueHandle main = {},
           std::string watch = "push");
  // Requests still queued are cancelled; the one running on each worker
  // finishes first, within kCloseBound.
  ~Database();
  Database(const Database&) = delete;

  // The same, now: the app calls it when it goes, since a pending request
  // (an SDK check, say) may keep the client alive past its owner, and its
  // workers would run on past the app. Later requests are cancelled at once;
  // listeners deliver nothing more.
  void close();
  Database& operator=(const Database&) = delete;

  CollectionRef collection(std::string id);

  // Creates the documents' table when it is missing (idempotent).
  Task<void> ensure_schema();
  // Connects and runs a trivial statement.
  Task<void> ping();

  // Increments of several tallies (each as DocumentRef::increment with its
  // count and tap) in one transaction and one commit: all count or none.
  // Each result is the document as its increment left it; one later in the
  // list of the same field holds the earlier ones. Several under way at
  // once (from this client or others) are told totals as if they had
  // committed one after another: no total twice among them (a single
  // increment committed at that moment may be missed by one's total, and
  // is still counted).
  struct Increment {
    std::string collection;
    std::string id;
    std::string field;
    std::int64_t count = 1;
    std::optional<TimedTap> tap;
  };
  Task<std::vector<DocumentSnapshot>> increment_all(std::vector<Increment> increments);

  // The timeline (timeline.h): this device played `speaker` during `bucket`.
  Task<void> note_playing(std::int64_t bucket, std::string speaker);
  Task<Timeline> read_timeline(TimeSpan span = {});

  // From now on the listeners read everything they listen to every
  // `every` (in one read transaction where the backend can) and ask the
  // database nothing in between, whether or not anything changed; 0: they
  // read when the watch ("push" or "poll") says that something may have
  // changed. For a client that shows changes at its own pace anyway (the
  // hall service): its watch then costs the database one read a period.
  // Before the first listener.
  void read_listeners_every(std::chrono::milliseconds every) { listen_every_ = every; }

  // Where the data lives, fit for messages: the backend and file, or host,
  // port and database name; never a password.
  const std::string& describe() const;

  const engine::MainQueueHandle& main_queue() const { return main_; }

  class Impl;

 private:
  friend class DocumentRef;
  friend class CollectionRef;
  // Started with the first listener, on the main thread.
  Watcher& watcher();
  std::unique_ptr<Impl> impl_;
  const engine::MainQueueHandle main_;
  std::string watch_;
  std::chrono::milliseconds listen_every_{0};
  std::unique_ptr<Watcher> watcher_;
  bool closed_ = false;
};

// Non-empty UTF-8 text without NUL: what a collection name or document id
// must be.
bool valid_document_id(std::string_view id);

// Whether libpq takes `url` as a connection URI or key/value string.
bool valid_postgres_url(const std::string& url);

// The database that `config` names; throws DatabaseError for a config that
// names no usable backend (nothing is connected yet: that happens on the
// workers, at the first request).
std::shared_ptr<Database> open_database(const DatabaseConfig& config, engine::MainQueueHandle main = {});

}  // namespace quorvel::cloud
