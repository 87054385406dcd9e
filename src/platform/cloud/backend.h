#pragma once
// What a database backend gives the client: connections that run one
// request at a time on the worker that owns them. Fields travel as JSON
// text; the client turns them into values (json_fields.h).

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cloud {

struct StoredDocument {
  std::string id;
  std::string fields_json;
};

// Given the stored JSON (none: no document), the JSON to store, or none.
using StoredTransaction =
    std::function<std::optional<std::string>(const std::optional<std::string>& stored)>;

struct Decided {
  std::optional<std::string> committed;  // none: no document
  std::exception_ptr error;
};

// Runs the decisions on `stored` in order (what transact_batch does between
// its read and its write); true when any of them wrote.
bool decide_in_turn(std::optional<std::string>& stored, const std::vector<const StoredTransaction*>& decisions,
                    std::vector<Decided>& outcomes);

class Connection {
 public:
  virtual ~Connection() = default;

  virtual void ensure_schema() = 0;
  virtual void ping() = 0;
  // In byte order of the ids.
  virtual std::vector<StoredDocument> read_collection(const std::string& collection) = 0;
  virtual std::optional<std::string> read_document(const std::string& collection,
                                                   const std::string& id) = 0;
  virtual void write_document(const std::string& collection, const std::string& id,
                              const std::string& fields_json) = 0;
  virtual bool delete_document(const std::string& collection, const std::string& id) = 0;
  // Runs the decisions one after another with the document locked against
  // every other writer, each on what the one before it left, and commits
  // what the last one left in one transaction. Each outcome is the document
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
  // is no document. By default a transaction.
  virtual bool merge_document(const std::string& collection, const std::string& id,
                              const std::string& patch_json);

  // The connection can no longer serve (its server went away): the worker
  // drops it and opens a new one for its next request.
  virtual bool broken() const { return false; }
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
  // Called on the worker that will own the connection.
  virtual std::unique_ptr<Connection> connect() = 0;
  // Called on the watch thread, which owns it.
  virtual std::unique_ptr<ChangeWatch> watch(WatchMode mode) = 0;
  // Fit for messages; never a password.
  virtual const std::string& describe() const = 0;
};

std::unique_ptr<Backend> make_sqlite_backend(std::string path);
std::unique_ptr<Backend> make_postgres_backend(std::string url);

}  // namespace quorvel::cloud
