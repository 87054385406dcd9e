#pragma once
// What a database backend gives the client: connections that run one
// request at a time on the worker that owns them. Fields travel as JSON
// text; the client turns them into values (json_fields.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cloud/database.h"
#include "core/cloud/timeline.h"

namespace quorvel::cloud {

// `revision` moves on every write of a document's text, never on an
// increment: taken from one counter for the whole database, so that a
// document written later (reset, replaced, deleted and made again) always
// has the higher one, whichever writer wrote it. Between two revisions a
// tally only rises; 0: not written since the revisions came.
struct StoredDocument {
  std::string id;
  std::string fields_json;
  std::int64_t revision = 0;
};

// Given the stored JSON (none: no document), the JSON to store, or none.
using StoredTransaction = std::function<std::optional<std::string>(const std::optional<std::string>& stored)>;

struct Decided {
  std::optional<std::string> committed;  // none: no document
  std::exception_ptr error;
};

// Runs the decisions on `stored` in order (what transact_batch does between
// its read and its write); true when any of them wrote.
bool decide_in_turn(std::optional<std::string>& stored, const std::vector<const StoredTransaction*>& decisions,
                    std::vector<Decided>& outcomes);

// Tallies are kept in shard rows beside their document (table
// tally_shards: collection, id, field, shard, added), so that increments
// from many devices at once never wait for one another on one hot row. A
// field with shard rows reads as the text of its total (tally_total), which
// a fold writes back into the document now and then; a field without them
// reads as stored. By field name: what the shards of one document add.
using ShardSums = std::map<std::string, std::int64_t, std::less<>>;

// A stored field's value taken as a 32-bit whole number (anything else
// counts as 0), plus what its shards add, held at 2147483647: what as many
// increments one after the other on the stored text would leave.
std::string tally_total(std::string_view stored_json, std::string_view field, std::int64_t added);

// The stored JSON with each sharded field that it holds as its total's
// text; every other member keeps its exact text. Shards of a field the
// document does not hold are left out (an increment that raced with the
// field's removal).
std::string with_totals(const std::string& stored_json, const ShardSums& shards, std::string_view source);

// What a transaction writes once it has taken (deleted) the document's
// shard rows: the decisions run on the document with its totals, and what
// they leave is written with every untouched member's exact text. None:
// nothing to write (no decision wrote and no shard was taken).
std::optional<std::string> fold_and_decide(const std::optional<std::string>& stored, const ShardSums& taken,
                                           const std::vector<const StoredTransaction*>& decisions,
                                           std::vector<Decided>& outcomes, std::string_view source);

// What an increment left: the document as stored (none: no document) and
// what the field's shards add in all, the increment's own count included
// (-1: the document lacks the field and nothing was counted).
struct Counted {
  std::optional<std::string> stored;
  std::int64_t added = -1;
  std::int64_t revision = 0;  // of the stored text
};

// One of the increments that Connection::increment_all commits together.
struct IncrementOf {
  std::string collection;
  std::string id;
  std::string field;
  std::int64_t count = 1;
  std::optional<TimedTap> tap;
};

class Connection {
 public:
  virtual ~Connection() = default;

  virtual void ensure_schema() = 0;
  virtual void ping() = 0;
  // In byte order of the ids.
  virtual std::vector<StoredDocument> read_collection(const std::string& collection) = 0;
  virtual std::optional<StoredDocument> read_document(const std::string& collection, const std::string& id) = 0;
  // Runs `reads` (reads of this connection) so that they cost the database
  // one transaction and see one snapshot where the backend can; by default
  // as they come.
  virtual void read_together(const std::function<void()>& reads) { reads(); }
  // Whether the collection holds `id` (none: an id that cannot be one, never
  // found) and whether it holds nothing at all; reads no fields.
  virtual IdCheck check_id(const std::string& collection, const std::optional<std::string>& id) = 0;
  virtual void write_document(const std::string& collection, const std::string& id, const std::string& fields_json) = 0;
  virtual bool delete_document(const std::string& collection, const std::string& id) = 0;
  // Adds `count` to the tally in `field` of the document in one commit
  // that touches only a shard row of that field (the document's own text
  // stays as it is); the shards' sum it gives holds every increment
  // committed before this one, and this one. A document without the field
  // counts nothing. An increment that counts also counts `tap` (when there
  // is one) `count` times in the timeline under the field's name, in the
  // same commit, so that a tally and its timeline never disagree.
  virtual Counted increment(const std::string& collection, const std::string& id, const std::string& field,
                            std::int64_t count, const std::optional<TimedTap>& tap) = 0;
  // The increments in order in one transaction and one commit, each as
  // increment() does it (the sum a later one gives holds the earlier ones
  // of its field); all of them count or none. Such commits under way at
  // once, from any clients, are told sums as if they had committed one
  // after another (on PostgreSQL they share one shard row a field and wait
  // for each other there: they are few, a batch each; a single increment on
  // its own shard that commits meanwhile may be missed by one of them, never
  // lost). By default each
  // increment commits on its own.
  virtual std::vector<Counted> increment_all(const std::vector<IncrementOf>& increments);
  // Runs the decisions one after another with the document locked against
  // every other writer, each on what the one before it left, and commits
  // what the last one left in one transaction, folding the document's
  // shards into it. Each outcome is the document
  // as that decision left it, or the error it raised (its decision is then
  // skipped). Throws when the transaction as a whole fails.
  virtual std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                              const std::vector<const StoredTransaction*>& decisions) = 0;
  // One decision alone; its error is thrown.
  std::optional<std::string> transact(const std::string& collection, const std::string& id,
                                      const StoredTransaction& decide);
  // Creates each document of `ids` that does not exist yet, with
  // `fields_json`, in one transaction; returns how many it created.
  virtual std::size_t create_missing(const std::string& collection, const std::vector<std::string>& ids,
                                     const std::string& fields_json) = 0;
  // Merges `patch` (a JSON object) into the stored fields; false when there
  // is no document. A transaction.
  bool merge_document(const std::string& collection, const std::string& id, const std::string& patch_json);

  // One device played `play.speaker` during `play.bucket`.
  virtual void note_playing(const PlayCount& play) = 0;
  // The timeline within `span`, shards summed; not recorded when the
  // tables are missing (they are never made here).
  virtual Timeline read_timeline(const TimeSpan& span) = 0;

  // The connection can no longer serve (its server went away): the worker
  // drops it and opens a new one for its next request.
  virtual bool broken() const { return false; }
};

// Raised once, when the client closes and a request has outlived the close
// bound: a connection that waits for its server polls fd() beside its
// socket and gives up at once (-1 on a platform whose backends wait on no
// file descriptor: they ask raised()). Raising is safe from any thread.
class Interrupt {
 public:
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  void raise();
  bool raised() const { return raised_.load(); }
  int fd() const { return fd_; }  // readable once raised

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

// How a client learns that documents may have changed.
//   push: the server says so (PostgreSQL LISTEN/NOTIFY, on a session of
//         its own); SQLite watches its file either way.
//   poll: a cheap question every few milliseconds that holds no session
//         state, so that it works through a transaction pooler and on a
//         standby.
enum class WatchMode { push, poll };

// A connection that waits for signs of change, and reads on the same
// session. Lives on the client's watch thread.
class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
  // Waits at most about `slice` for a sign that documents changed since
  // the last call; true when they may have. Throws when the connection is
  // lost (the client then opens a new watch and reads everything again).
  virtual bool changed(std::chrono::milliseconds slice) = 0;
  virtual Connection& reader() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Called on the worker that will own the connection; `interrupt` outlives
  // the connection.
  virtual std::unique_ptr<Connection> connect(const Interrupt& interrupt) = 0;
  // Called on the watch thread, which owns it; `interrupt` outlives it.
  virtual std::unique_ptr<ChangeWatch> watch(WatchMode mode, const Interrupt& interrupt) = 0;
  // Fit for messages; never a password.
  virtual const std::string& describe() const = 0;
  // Whether increments of one tally waiting side by side may run as one
  // increment by their number (the hall counts each tap under its own id).
  virtual bool joins_increments() const { return true; }
};

// A backend built in a library of its own (the hall's): open_database
// makes it for a config whose backend is `name`.
using BackendMaker = std::unique_ptr<Backend> (*)(const DatabaseConfig& config);
void provide_backend(const std::string& name, BackendMaker make);
// The maker provided for `name`, or null.
BackendMaker provided_backend(const std::string& name);

std::unique_ptr<Backend> make_sqlite_backend(std::string path);
// `read_url` (may be empty): a streaming replica that serves the plain
// reads; while it cannot be reached they go to `url`, and `note` is called
// once, on a worker thread, with a line that says so.
std::unique_ptr<Backend> make_postgres_backend(std::string url, std::string read_url = {},
                                               std::function<void(const std::string&)> note = {});

}  // namespace quorvel::cloud
