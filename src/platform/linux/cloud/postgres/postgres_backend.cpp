// The shared backend: PostgreSQL through libpq, one connection per worker
// (postgres/link.h: no named prepared statements, so a pooler in
// transaction mode serves). A tally's increment is one statement on a shard
// row of its own: the shard is the server process that runs the
// statement, which runs one transaction at a time, so no two increments in
// flight ever wait for the same row lock, and there are never more shard
// rows than server connections (folded back when there are). Batched
// increments (increment_all) take one shared shard row instead, so that
// they wait for each other and each is told a total of its own. The
// timeline's rows (timeline.h) take the same shards. With a read replica,
// the plain reads go there and fall back to the primary. Every wait for a
// server has a bound (link.h).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "platform/linux/cloud/postgres/link.h"
#include "platform/linux/cloud/postgres/servers.h"
#include "platform/linux/cloud/postgres/statements.h"

namespace quorvel::cloud {

namespace {

using pg::Link;
using pg::Replica;
using pg::Result;

// A read that finds more shard rows on a field than this folds them: more
// than the server's connections have been serving the tally over time.
constexpr long long kFoldAbove = 256;

struct ReadRows {
  std::vector<StoredDocument> documents;  // in byte order of the ids
  std::vector<std::string> to_fold;
};

ReadRows documents_of(const Result& r, const std::string& collection) {
  std::map<std::string, std::pair<std::string, std::int64_t>> fields;  // and revision
  std::map<std::string, ShardSums> shards;
  std::set<std::string> fold;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    std::string id = pg::text(r, i, 0);
    if (!pg::is_null(r, i, 1)) {
      fields.emplace(std::move(id), std::pair(pg::text(r, i, 1), pg::number(r, i, 3)));
      continue;
    }
    shards[id][pg::text(r, i, 2)] = pg::number(r, i, 3);
    if (pg::number(r, i, 4) > kFoldAbove) fold.insert(std::move(id));
  }
  ReadRows out;
  for (auto& [id, stored] : fields) {
    auto& [json, revision] = stored;
    const auto sharded = shards.find(id);
    out.documents.push_back(
        {id, sharded == shards.end() ? std::move(json) : with_totals(json, sharded->second, collection + "/" + id),
         revision});
    if (fold.count(id) > 0) out.to_fold.push_back(id);
  }
  return out;
}

// The increments on the shared shard row (pg::kSharedShard) in place of
// the server process's own.
struct SharedStatements {
  std::string plain, timed;
};

std::string on_shared_shard(std::string statement) {
  const std::string own = "pg_backend_pid()";
  const std::string shared = std::to_string(pg::kSharedShard);
  for (auto at = statement.find(own); at != std::string::npos; at = statement.find(own, at))
    statement.replace(at, own.size(), shared);
  return statement;
}

const SharedStatements& shared_statements() {
  static const SharedStatements made{on_shared_shard(pg::kIncrement), on_shared_shard(pg::kIncrementTimed)};
  return made;
}

class PostgresConnection final : public Connection {
 public:
  // With a replica the primary is connected at the first request that
  // needs it, so that reads go on while the primary is away.
  PostgresConnection(const std::string& url, std::chrono::seconds connect_bound, Replica& replica,
                     const Interrupt& interrupt)
      : url_(url), connect_bound_(connect_bound), replica_(replica), interrupt_(interrupt) {
    if (!replica_.configured()) primary();
  }

  bool broken() const override { return primary_ && primary_->broken(); }

  void ensure_schema() override {
    primary().begin_request();
    in_transaction([&] {
      primary().command(pg::kSchemaLock);
      primary().command(pg::kSchema);
      primary().command(pg::kShardSchema);
      primary().command(pg::kTimelineSchema);
      primary().command(pg::kNotifyFunction);
      primary().command(pg::kNotifyTrigger);
      primary().command(pg::kRevisionSchema);
      primary().command(pg::kBatchSchema);
    });
  }

  void ping() override {
    primary().begin_request();
    primary().command("SELECT 1");
  }

  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    ReadRows rows;
    try {
      rows = read([&](Link& link) { return documents_of(link.run(pg::kReadCollection, {&collection}), collection); });
    } catch (const NotSetUp&) {
      return {};
    }
    for (const auto& id : rows.to_fold) fold_or_defer(collection, id);
    return std::move(rows.documents);
  }

  // One read-only transaction on the primary, one snapshot; with a replica
  // the reads go there one by one as ever (they cost the primary nothing).
  // A fold that a read finds due waits for its end.
  void read_together(const std::function<void()>& reads) override {
    if (replica_.configured()) return reads();
    primary().begin_request();
    primary().command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    together_ = true;
    try {
      reads();
      together_ = false;
      primary().command("COMMIT");
    } catch (...) {
      together_ = false;
      deferred_folds_.clear();
      primary().roll_back();
      throw;
    }
    auto folds = std::exchange(deferred_folds_, {});
    for (const auto& [collection, id] : folds) fold(collection, id);
  }

  std::optional<StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    ReadRows rows;
    try {
      rows = read([&](Link& link) {
        return documents_of(link.run(pg::kReadDocument, {&collection, &id}), collection);
      });
    } catch (const NotSetUp&) {
      return std::nullopt;
    }
    if (!rows.to_fold.empty()) fold_or_defer(collection, id);
    if (rows.documents.empty()) return std::nullopt;
    return std::move(rows.documents.front());
  }

  IdCheck check_id(const std::string& collection, const std::optional<std::string>& id) override {
    const std::string asked = id.value_or(std::string());
    try {
      return read([&](Link& link) {
        const Result r = link.run(pg::kCheckId, {&collection, &asked});
        return IdCheck{id.has_value() && pg::text(r, 0, 0) == "t", pg::text(r, 0, 1) != "t"};
      });
    } catch (const NotSetUp&) {
      return {};
    }
  }

  Counted increment(const std::string& collection, const std::string& id, const std::string& field, std::int64_t count,
                    const std::optional<TimedTap>& tap) override {
    primary().begin_request();
    return bump(collection, id, field, count, tap);
  }

  // On the shared shard row: these commits follow one another on it,
  // whichever client sends them, so no two are told the same total. A
  // COMMIT whose answer was lost with the connection is settled by its
  // token (pg::kBatchSchema): committed, it returns as any other.
  std::vector<Counted> increment_all(const std::vector<IncrementOf>& increments) override {
    primary().begin_request();
    const std::string token = batch_token();
    std::vector<Counted> counted;
    primary().command("BEGIN");
    try {
      primary().run(pg::kNoteBatch, {&token});
      for (const auto& i : increments)
        counted.push_back(bump(i.collection, i.id, i.field, i.count, i.tap, Shard::shared));
      if (++batches_ % kPruneEvery == 0) primary().command(pg::kPruneBatches);
    } catch (...) {
      primary().roll_back();
      throw;
    }
    try {
      primary().command("COMMIT");
    } catch (const DatabaseError&) {
      if (!primary().broken()) {
        primary().roll_back();
        throw;
      }
      if (!committed_after_all(token)) throw;
    }
    return counted;
  }

  enum class Shard { own, shared };

  Counted bump(const std::string& collection, const std::string& id, const std::string& field, std::int64_t count,
               const std::optional<TimedTap>& tap, Shard shard = Shard::own) {
    const std::string by = std::to_string(count);
    const std::string bucket = tap ? std::to_string(tap->bucket) : std::string();
    const bool own = shard == Shard::own;
    const Result r =
        tap ? primary().run(own ? pg::kIncrementTimed : shared_statements().timed.c_str(),
                            {&collection, &id, &field, &by, &bucket, &tap->speaker})
            : primary().run(own ? pg::kIncrement : shared_statements().plain.c_str(), {&collection, &id, &field, &by});
    Counted counted;
    if (PQntuples(r.get()) == 0) return counted;
    counted.stored = pg::text(r, 0, 0);
    counted.revision = pg::number(r, 0, 3);
    if (!pg::is_null(r, 0, 1)) counted.added = pg::number(r, 0, 1) + pg::number(r, 0, 2);
    return counted;
  }

  void write_document(const std::string& collection, const std::string& id, const std::string& fields_json) override {
    primary().begin_request();
    in_transaction([&] {
      primary().run(pg::kTakeShards, {&collection, &id});
      primary().run(pg::kWrite, {&collection, &id, &fields_json});
    });
  }

  bool delete_document(const std::string& collection, const std::string& id) override {
    primary().begin_request();
    bool deleted = false;
    try {
      in_transaction([&] {
        primary().run(pg::kTakeShards, {&collection, &id});
        deleted = pg::changed(primary().run(pg::kDelete, {&collection, &id}));
      });
    } catch (const NotSetUp&) {
      return false;
    }
    return deleted;
  }

  std::size_t create_missing(const std::string& collection, const std::vector<std::string>& ids,
                             const std::string& fields_json) override {
    primary().begin_request();
    std::size_t created = 0;
    in_transaction([&] {
      for (const auto& id : ids) {
        if (!pg::changed(primary().run(pg::kInsertNew, {&collection, &id, &fields_json}))) continue;
        primary().run(pg::kTakeShards, {&collection, &id});  // left by a document deleted while it counted
        ++created;
      }
    });
    return created;
  }

  std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                      const std::vector<const StoredTransaction*>& decisions) override {
    primary().begin_request();
    for (;;) {
      std::vector<Decided> outcomes;
      bool again = false;
      in_transaction([&] { again = !decide_locked(collection, id, decisions, outcomes); });
      if (!again) return outcomes;
    }
  }

  void note_playing(const PlayCount& play) override {
    primary().begin_request();
    const std::string bucket = std::to_string(play.bucket);
    for (std::int64_t device = 0; device < play.devices; ++device)
      primary().run(pg::kPlayCount, {&bucket, &play.speaker});
  }

  Timeline read_timeline(const TimeSpan& span) override {
    return read([&](Link& link) {
      Timeline timeline;
      const Result tables = link.run(pg::kTables, {});
      timeline.recorded = pg::text(tables, 0, 2) == "t";
      if (!timeline.recorded) return timeline;
      const std::string from = std::to_string(span.from), to = std::to_string(span.to);
      const Result taps = link.run(pg::kReadTaps, {&from, &to});
      for (int i = 0; i < PQntuples(taps.get()); ++i)
        timeline.taps.push_back(
            {pg::number(taps, i, 0), pg::text(taps, i, 1), pg::text(taps, i, 2), pg::number(taps, i, 3)});
      const Result plays = link.run(pg::kReadPlays, {&from, &to});
      for (int i = 0; i < PQntuples(plays.get()); ++i)
        timeline.plays.push_back({pg::number(plays, i, 0), pg::text(plays, i, 1), pg::number(plays, i, 2)});
      return timeline;
    });
  }

 private:
  static constexpr std::uint64_t kPruneEvery = 256;  // batches between two prunes of the tokens

  static std::string batch_token() {
    thread_local std::mt19937_64 random{std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32)};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
  }

  // Whether the transaction of `token`, whose COMMIT got no answer,
  // committed: asked on a connection of its own, which waits for that
  // transaction to end. False when it did not; throws when that cannot be
  // told (the server away), and the outcome stays unknown.
  bool committed_after_all(const std::string& token) {
    Link probe(url_, connect_bound_, interrupt_);
    probe.begin_request();
    return !pg::changed(probe.run(pg::kProbeBatch, {&token}));
  }

  // Runs body between BEGIN and COMMIT; rolls back and raises again when it throws.
  template <class Body>
  void in_transaction(Body body) {
    primary().command("BEGIN");
    try {
      body();
      primary().command("COMMIT");
    } catch (...) {
      primary().roll_back();
      throw;
    }
  }

  // False when another writer created the document since the read: the
  // caller decides again on what it wrote.
  bool decide_locked(const std::string& collection, const std::string& id,
                     const std::vector<const StoredTransaction*>& decisions, std::vector<Decided>& outcomes) {
    const std::optional<std::string> stored = pg::first_text(primary().run(pg::kLockDocument, {&collection, &id}));
    ShardSums taken;
    const Result shards = primary().run(pg::kTakeShards, {&collection, &id});
    for (int i = 0; i < PQntuples(shards.get()); ++i) taken[pg::text(shards, i, 0)] += pg::number(shards, i, 1);
    const std::optional<std::string> next = fold_and_decide(stored, taken, decisions, outcomes, collection + "/" + id);
    if (!next) return true;
    if (stored) {
      primary().run(pg::kUpdate, {&collection, &id, &*next});
      return true;
    }
    return pg::changed(primary().run(pg::kInsertNew, {&collection, &id, &*next}));
  }

  void fold_or_defer(const std::string& collection, const std::string& id) {
    if (together_)
      deferred_folds_.emplace_back(collection, id);
    else
      fold(collection, id);
  }

  // A transaction that decides nothing: the shards go into the document.
  void fold(const std::string& collection, const std::string& id) {
    try {
      transact_batch(collection, id, {});
    } catch (const DatabaseError&) {
      // The next read that finds as many shards tries again.
    }
  }

  Link& primary() {
    if (!primary_) {
      primary_ = std::make_unique<Link>(url_, connect_bound_, interrupt_);
      migrate();
    }
    return *primary_;
  }

  // A database made before the tallies had shards, or before the timeline,
  // gets their tables at the first connection; an empty one waits for
  // `db init`.
  void migrate() {
    primary().begin_request();
    const Result r = primary().run(pg::kTables, {});
    const auto has = [&](int column) { return pg::text(r, 0, column) == "t"; };
    if (!has(0) || (has(1) && has(2) && has(3) && has(4))) return;
    try {
      ensure_schema();
    } catch (const DatabaseError&) {
      // A role without the right to create tables: its reads and writes say so.
    }
  }

  template <class Read>
  auto read(Read body) -> decltype(body(std::declval<Link&>())) {
    if (Link* replica = replica_link()) {
      try {
        replica->begin_request();
        auto rows = body(*replica);
        replica_.serving();
        return rows;
      } catch (const NotSetUp&) {
        throw;
      } catch (const DatabaseError& e) {
        replica_link_.reset();
        replica_.away(e.what());
      }
    }
    primary().begin_request();
    return body(primary());
  }

  Link* replica_link() {
    if (!replica_.configured() || !replica_.worth_trying()) return nullptr;
    if (replica_link_ && replica_link_->broken()) replica_link_.reset();
    if (!replica_link_) {
      try {
        replica_link_ = std::make_unique<Link>(replica_.url(), replica_.connect_bound(), interrupt_);
      } catch (const DatabaseError& e) {
        replica_.away(e.what());
        return nullptr;
      }
    }
    return replica_link_.get();
  }

  std::string url_;
  std::chrono::seconds connect_bound_;
  std::unique_ptr<Link> primary_;
  Replica& replica_;
  const Interrupt& interrupt_;
  std::unique_ptr<Link> replica_link_;
  std::uint64_t batches_ = 0;
  bool together_ = false;  // within read_together
  std::vector<std::pair<std::string, std::string>> deferred_folds_;
};

// poll: the log's position, asked every few milliseconds where the reads
// go (the replica while it serves); only when it moved does the client
// read the documents. push: a session of its own on the primary that
// LISTENs, so that a document's change is read at once; an increment
// writes only its shard row, which sends no notice, so the log's position
// is asked between the waits for notices too. Either says "maybe" once a
// second all the same.
class PostgresWatch final : public ChangeWatch {
 public:
  // A standby cannot LISTEN (and is never notified): there push polls.
  PostgresWatch(const std::string& url, std::chrono::seconds connect_bound, Replica& replica, WatchMode mode,
                const Interrupt& interrupt)
      : mode_(mode),
        signal_(signal_link(url, connect_bound, replica, mode, interrupt)),
        reader_(url, connect_bound, replica, interrupt) {
    if (mode_ == WatchMode::push && in_recovery()) mode_ = WatchMode::poll;
    if (mode_ == WatchMode::push) listen();
    sessions_ = signal_->sessions();
  }

  bool changed(std::chrono::milliseconds slice) override {
    const auto now = std::chrono::steady_clock::now();
    if (signal_->sessions() != sessions_) {
      sessions_ = signal_->sessions();
      if (mode_ == WatchMode::push) listen();
      return read_now(now);
    }
    if (!seen_ || now - last_read_ > kHeartbeat) return read_now(now);
    const std::chrono::milliseconds wait = std::min<std::chrono::milliseconds>(slice, kAsking);
    if (mode_ == WatchMode::push && signal_->notified(wait)) return read_now(now);
    if (mode_ == WatchMode::poll) std::this_thread::sleep_for(wait);
    std::string position = wal_position();
    if (position == position_) return false;
    position_ = std::move(position);
    return read_now(now);
  }
  Connection& reader() override { return reader_; }

 private:
  static constexpr auto kHeartbeat = std::chrono::seconds(1);
  static constexpr auto kAsking = std::chrono::milliseconds(20);

  static std::unique_ptr<Link> signal_link(const std::string& url, std::chrono::seconds connect_bound, Replica& replica,
                                           WatchMode mode, const Interrupt& interrupt) {
    if (mode == WatchMode::poll && replica.configured() && replica.worth_trying()) {
      try {
        return std::make_unique<Link>(replica.url(), replica.connect_bound(), interrupt);
      } catch (const DatabaseError& e) {
        replica.away(e.what());
      }
    }
    return std::make_unique<Link>(url, connect_bound, interrupt);
  }

  bool in_recovery() {
    signal_->begin_request();
    return pg::text(signal_->run("SELECT pg_is_in_recovery()::text", {}), 0, 0) == "true";
  }
  void listen() {
    signal_->begin_request();
    signal_->command((std::string("LISTEN ") + pg::kChannel).c_str());
  }
  std::string wal_position() {
    signal_->begin_request();
    return pg::first_text(signal_->run(pg::kWalPosition, {})).value_or("");
  }

  // The position first: a change made while the documents are read moves
  // it again, and is read next time.
  bool read_now(std::chrono::steady_clock::time_point now) {
    position_ = wal_position();
    seen_ = true;
    last_read_ = now;
    return true;
  }

  WatchMode mode_;
  std::unique_ptr<Link> signal_;
  PostgresConnection reader_;
  bool seen_ = false;
  std::uint64_t sessions_ = 0;
  std::chrono::steady_clock::time_point last_read_;
  std::string position_;
};

class PostgresBackend final : public Backend {
 public:
  PostgresBackend(std::string url, std::string read_url, std::function<void(const std::string&)> note)
      : url_(std::move(url)), facts_(pg::url_facts(url_)), replica_(std::move(read_url), std::move(note)) {}
  std::unique_ptr<Connection> connect(const Interrupt& interrupt) override {
    return std::make_unique<PostgresConnection>(url_, facts_.connect_bound, replica_, interrupt);
  }
  std::unique_ptr<ChangeWatch> watch(WatchMode mode, const Interrupt& interrupt) override {
    return std::make_unique<PostgresWatch>(url_, facts_.connect_bound, replica_, mode, interrupt);
  }
  const std::string& describe() const override { return facts_.description; }

 private:
  std::string url_;
  pg::UrlFacts facts_;
  Replica replica_;
};

}  // namespace

bool valid_postgres_url(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  const bool valid = options != nullptr;
  PQfreemem(error);
  PQconninfoFree(options);
  return valid;
}

std::unique_ptr<Backend> make_postgres_backend(std::string url, std::string read_url,
                                               std::function<void(const std::string&)> note) {
  return std::make_unique<PostgresBackend>(std::move(url), std::move(read_url), std::move(note));
}

}  // namespace quorvel::cloud
