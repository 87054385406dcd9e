/*
 * Turns calls on databases, collections and documents into jobs for worker threads, and their
 * results into tasks. Plain requests go through run_request, which validates inside the job;
 * single increments and transactions go through batched_request, which validates on the caller's
 * thread and hands the workers data they can group. Fields travel as JSON text and are parsed on
 * the way back, and request errors pass through failing, which adds where the data lives.
 * Listeners use a shared watcher instead, made when first needed. Closing stops that watcher
 * before the workers.
 */
#include "core/cloud/database.h"

#include <map>
#include <mutex>
#include <utility>

#include "core/cloud/backend.h"
#include "core/cloud/json_fields.h"
#include "core/cloud/watcher.h"
#include "core/cloud/workers.h"

namespace quorvel::cloud {

namespace {

// Ids and collection names travel to the backends as text parameters: a
// NUL would cut them short there, and PostgreSQL refuses invalid UTF-8.
bool valid_utf8(std::string_view s) {
  // Indexed by sequence length: the smallest code point that needs that many bytes. It exposes
  // overlong forms: C0 80 decodes to 0, which is below 0x80, so a NUL cannot slip in as two bytes.
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that cannot start a sequence, such as a stray
    // continuation byte.
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The loop keeps i below s.size(), so the subtraction cannot wrap; a sequence cut off by the
    // end of the text is refused before its bytes are read.
    if (length == 0 || s.size() - i < length) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    std::uint32_t cp = length == 1 ? c : c & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // Besides overlong forms, this refuses surrogates and values past the end of Unicode, which
    // have the right bit pattern but are not valid UTF-8.
    if (length > 1 && (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool valid_document_id(std::string_view id) {
  return !id.empty() && id.find('\0') == std::string_view::npos && valid_utf8(id);
}

namespace {

// Applies the document id rule to collection and field names too; `what` opens the message so that
// the caller can tell which one was wrong.
void check_name(std::string_view what, const std::string& name) {
  if (!valid_document_id(name)) throw DatabaseError(std::string(what) + " must be non-empty UTF-8 text without NUL");
}

std::string source_of(const std::string& collection, const std::string& id) { return collection + "/" + id; }

}  // namespace

// Finishes `source` with an error, prefixed with where the data lives.
template <class T>
std::function<void(std::exception_ptr)> failing(TaskSource<T> source, std::string where) {
  return [source, where = std::move(where)](std::exception_ptr error) mutable {
    // Rethrowing recovers the error's type. DocumentMissing and NotSetUp are caught ahead of the
    // general case and rebuilt as themselves, so callers can still tell them apart; other errors
    // become a DatabaseError.
    try {
      std::rethrow_exception(error);
    } catch (const DocumentMissing& e) {
      source.fail(std::make_exception_ptr(DocumentMissing(where + ": " + e.what())));
    } catch (const NotSetUp& e) {
      source.fail(std::make_exception_ptr(NotSetUp(where + ": " + e.what())));
    } catch (const std::exception& e) {
      source.fail(std::make_exception_ptr(DatabaseError(where + ": " + e.what())));
    } catch (...) {
      source.fail(std::make_exception_ptr(DatabaseError(where + ": unknown error")));
    }
  };
}

// Runs `work(connection)` on a worker; its return value (or its error)
// finishes the task.
template <class T, class Work>
Task<T> run_request(Database::Impl& impl, const engine::MainQueueHandle& main, Work work) {
  // The copies of `source` in the job's callbacks all stand for the one task returned below.
  TaskSource<T> source(main);
  auto fail = failing(source, impl.describe());
  Database::Impl::Job job;
  job.fail = fail;
  job.cancel = [source]() mutable { source.cancel(); };
  // Errors of `work` are caught here and finish the task, so a bad name or unreadable JSON found
  // inside the job reaches the caller through the task and does not escape into the worker.
  job.run = [source, fail, work = std::move(work)](Connection& c) mutable {
    try {
      // A void result has no value to pass on, so the call and the success are separate steps.
      if constexpr (std::is_void_v<T>) {
        work(c);
        source.succeed();
      } else {
        source.succeed(work(c));
      }
    } catch (...) {
      fail(std::current_exception());
    }
  };
  impl.submit(std::move(job));
  return source.task();
}

// A request that the workers batch with its neighbours (a transaction, an
// increment): `check` runs first, here, and its error fails the task at
// once; `fill(job, source, fail)` says what the job is.
template <class Check, class Fill>
Task<DocumentSnapshot> batched_request(Database::Impl& impl, const engine::MainQueueHandle& main, Check check,
                                       Fill fill) {
  TaskSource<DocumentSnapshot> source(main);
  auto fail = failing(source, impl.describe());
  try {
    // Runs before a job exists: when it throws, nothing is submitted and the returned task already
    // carries the error.
    check();
  } catch (...) {
    fail(std::current_exception());
    return source.task();
  }
  Database::Impl::Job job;
  job.fail = fail;
  job.cancel = [source]() mutable { source.cancel(); };
  // Sets job.increment or job.transaction in place of job.run, so that the workers see what the
  // request is and can group it.
  fill(job, source, fail);
  impl.submit(std::move(job));
  return source.task();
}

Database::Database(std::unique_ptr<Backend> backend, int workers, engine::MainQueueHandle main, std::string watch)
    : impl_(std::make_unique<Impl>(std::move(backend), workers)), main_(std::move(main)), watch_(std::move(watch)) {
  // Checked after impl_ is built. Throwing here skips ~Database(), and so close(), but impl_ is
  // still destroyed as a finished member.
  if (watch_ != "push" && watch_ != "poll") throw DatabaseError("database: watch must be \"push\" or \"poll\"");
}

Database::~Database() { close(); }

// An explicit close() is followed by another from the destructor, so both steps must bear
// repeating. The watcher goes first because it works on the backend that impl_ holds.
void Database::close() {
  closed_ = true;
  if (watcher_) watcher_->stop();
  impl_->close();
}

// Made by the first listen(), so a client without listeners has no watcher. Creation takes no
// lock, so calls must not overlap.
Watcher& Database::watcher() {
  if (!watcher_) {
    // The constructor let through just the two words, so whatever is not "poll" here is "push".
    watcher_ = std::make_unique<Watcher>(impl_->backend(), watch_ == "poll" ? WatchMode::poll : WatchMode::push, main_,
                                         listen_every_);
    // A listen() after close() still gets a watcher to register with, but one that is already
    // stopped.
    if (closed_) watcher_->stop();
  }
  return *watcher_;
}

// shared_from_this() needs the Database to be owned by a shared_ptr and throws otherwise. The
// reference then shares that ownership, so the database lives at least as long as its references.
CollectionRef Database::collection(std::string id) { return CollectionRef(shared_from_this(), std::move(id)); }

Task<void> Database::ensure_schema() {
  return run_request<void>(*impl_, main_, [](Connection& c) { c.ensure_schema(); });
}

Task<void> Database::ping() {
  return run_request<void>(*impl_, main_, [](Connection& c) { c.ping(); });
}

const std::string& Database::describe() const { return impl_->describe(); }

Task<void> Database::note_playing(std::int64_t bucket, std::string speaker) {
  return run_request<void>(*impl_, main_,
                           [play = PlayCount{bucket, std::move(speaker), 1}](Connection& c) { c.note_playing(play); });
}

Task<Timeline> Database::read_timeline(TimeSpan span) {
  return run_request<Timeline>(*impl_, main_, [span](Connection& c) { return c.read_timeline(span); });
}

CollectionRef::CollectionRef(std::shared_ptr<Database> db, std::string id) : db_(std::move(db)), id_(std::move(id)) {}

DocumentRef CollectionRef::document(std::string id) const { return DocumentRef(db_, id_, std::move(id)); }

Task<QuerySnapshot> CollectionRef::get() const {
  // The job captures a copy of the name and not the CollectionRef, so the reference may go while
  // the request waits.
  return run_request<QuerySnapshot>(*db_->impl_, db_->main_, [collection = id_](Connection& c) {
    check_name("a collection name", collection);
    std::vector<DocumentSnapshot> documents;
    auto stored = c.read_collection(collection);
    documents.reserve(stored.size());
    for (auto& d : stored) {
      // Parsed before the next line moves d.id away, since the error text needs the id. If one
      // document cannot be parsed, the whole request fails.
      Fields fields = fields_from_json(d.fields_json, source_of(collection, d.id));
      documents.emplace_back(std::move(d.id), std::move(fields), d.revision);
    }
    return QuerySnapshot(std::move(documents));
  });
}

Task<IdCheck> CollectionRef::check(std::string id) const {
  return run_request<IdCheck>(*db_->impl_, db_->main_, [collection = id_, id = std::move(id)](Connection& c) {
    check_name("a collection name", collection);
    // An id that breaks the rules is no error here: it goes on as none, which is not found, and
    // the caller still learns whether the collection is empty.
    return c.check_id(collection, valid_document_id(id) ? std::optional<std::string>(id) : std::nullopt);
  });
}

Task<std::size_t> CollectionRef::create_missing(std::vector<std::string> ids, Fields fields) const {
  return run_request<std::size_t>(*db_->impl_, db_->main_,
                                  [collection = id_, ids = std::move(ids), fields = std::move(fields)](Connection& c) {
                                    check_name("a collection name", collection);
                                    // The ids are all checked before the write, so one bad id
                                    // means that no document is created.
                                    for (const auto& id : ids) check_name("a document id", id);
                                    return c.create_missing(collection, ids, fields_to_json(fields));
                                  });
}

DocumentRef::DocumentRef(std::shared_ptr<Database> db, std::string collection, std::string id)
    : db_(std::move(db)), collection_(std::move(collection)), id_(std::move(id)) {}

namespace {

// Revision 0 stands when the caller has none to give, as after a transaction, whose outcome
// carries text but no revision.
DocumentSnapshot snapshot_of(const std::string& collection, const std::string& id,
                             const std::optional<std::string>& stored, std::int64_t revision = 0) {
  // A missing document still gives a snapshot, with its id and no fields, so callers need not
  // treat it as an error.
  if (!stored) return DocumentSnapshot(id, std::nullopt);
  return DocumentSnapshot(id, fields_from_json(*stored, source_of(collection, id)), revision);
}

DocumentSnapshot snapshot_of(const std::string& collection, const std::string& id,
                             const std::optional<StoredDocument>& stored) {
  if (!stored) return DocumentSnapshot(id, std::nullopt);
  return snapshot_of(collection, id, stored->fields_json, stored->revision);
}

void check_document(const std::string& collection, const std::string& id) {
  check_name("a collection name", collection);
  check_name("a document id", id);
}

}  // namespace

Task<DocumentSnapshot> DocumentRef::get() const {
  return run_request<DocumentSnapshot>(*db_->impl_, db_->main_, [collection = collection_, id = id_](Connection& c) {
    check_document(collection, id);
    return snapshot_of(collection, id, c.read_document(collection, id));
  });
}

Task<std::optional<std::string>> DocumentRef::get_exact_json() const {
  return run_request<std::optional<std::string>>(
      *db_->impl_, db_->main_, [collection = collection_, id = id_](Connection& c) -> std::optional<std::string> {
        check_document(collection, id);
        const auto stored = c.read_document(collection, id);
        if (!stored) return std::nullopt;
        // Works from the stored text without going through Fields, unlike get().
        return exact_fields_json(stored->fields_json, source_of(collection, id));
      });
}

Task<void> DocumentRef::update(Fields fields) const {
  return run_request<void>(*db_->impl_, db_->main_,
                           [collection = collection_, id = id_, fields = std::move(fields)](Connection& c) {
                             check_document(collection, id);
                             // The merge reports a missing document by returning false; the
                             // DocumentMissing thrown for it keeps its type on the way to the
                             // task.
                             if (!c.merge_document(collection, id, fields_to_json(fields)))
                               throw DocumentMissing("no document " + source_of(collection, id) + " to update");
                           });
}

Task<void> DocumentRef::set(Fields fields) const {
  return run_request<void>(*db_->impl_, db_->main_,
                           [collection = collection_, id = id_, fields = std::move(fields)](Connection& c) {
                             check_document(collection, id);
                             // The given fields go out as the document's whole text; unlike
                             // update(), this does not ask whether the document exists.
                             c.write_document(collection, id, fields_to_json(fields));
                           });
}

Task<bool> DocumentRef::remove() const {
  return run_request<bool>(*db_->impl_, db_->main_, [collection = collection_, id = id_](Connection& c) {
    check_document(collection, id);
    return c.delete_document(collection, id);
  });
}

Task<std::vector<DocumentSnapshot>> Database::increment_all(std::vector<Increment> increments) {
  return run_request<std::vector<DocumentSnapshot>>(*impl_, main_, [increments = std::move(increments)](Connection& c) {
    std::vector<IncrementOf> all;
    // The whole list is validated before the backend is called, so an empty name or a count of 0
    // in the last entry keeps the earlier ones from counting too.
    for (const auto& i : increments) {
      check_document(i.collection, i.id);
      check_name("a field name", i.field);
      if (i.count < 1) throw DatabaseError(source_of(i.collection, i.id) + ": an increment counts at least one");
      all.push_back({i.collection, i.id, i.field, i.count, i.tap});
    }
    const std::vector<Counted> counted = c.increment_all(all);
    std::vector<DocumentSnapshot> documents;
    for (std::size_t k = 0; k < counted.size(); ++k) {
      // Results are matched to requests by position, so the backend must return them in the order
      // given.
      const auto& i = increments[k];
      std::optional<std::string> stored = counted[k].stored;
      // The stored text lacks what the shards add: a field stored as 5 with a shard sum of 3 reads
      // as 8. A sum of -1 means that the document lacks the field, and its text stays as it is.
      // Just this field's sum is known here, so other fields keep their stored values.
      if (stored && counted[k].added >= 0)
        stored = with_totals(*stored, {{i.field, counted[k].added}}, source_of(i.collection, i.id));
      documents.push_back(snapshot_of(i.collection, i.id, stored, counted[k].revision));
    }
    return documents;
  });
}

Task<DocumentSnapshot> DocumentRef::increment(std::string field, std::optional<TimedTap> tap) const {
  return increment(std::move(field), 1, std::move(tap));
}

Task<DocumentSnapshot> DocumentRef::increment(std::string field, std::int64_t count,
                                              std::optional<TimedTap> tap) const {
  return batched_request(
      *db_->impl_, db_->main_,
      [&] {
        check_document(collection_, id_);
        check_name("a field name", field);
        if (count < 1) throw DatabaseError(source_of(collection_, id_) + ": an increment counts at least one");
      },
      [&](Database::Impl::Job& job, TaskSource<DocumentSnapshot> source, const auto& fail) {
        job.increment = Database::Impl::Increment{
            collection_,
            id_,
            field,
            std::move(tap),
            count,
            [source, fail, collection = collection_, id = id_, field](const Counted& counted,
                                                                      std::int64_t later) mutable {
              try {
                std::optional<std::string> stored = counted.stored;
                if (stored && counted.added >= 0)
                  stored = with_totals(*stored, {{field, counted.added - later}}, source_of(collection, id));
                source.succeed(snapshot_of(collection, id, stored, counted.revision));
              } catch (...) {
                fail(std::current_exception());
              }
            }};
      });
}

Task<DocumentSnapshot> DocumentRef::transact(Transaction decide) const {
  return batched_request(
      *db_->impl_, db_->main_, [&] { check_document(collection_, id_); },
      [&](Database::Impl::Job& job, TaskSource<DocumentSnapshot> source, const auto& fail) {
        // `decide` runs on a worker inside the database transaction, on what the previous decision
        // in the batch left, so it should be quick and not rely on the main thread.
        job.transaction = Database::Impl::Transaction{
            collection_, id_,
            [collection = collection_, id = id_, decide = std::move(decide)](const std::optional<std::string>& stored) {
              auto next = decide(snapshot_of(collection, id, stored));
              // The returned fields become the document's whole text, not a patch, so `decide`
              // must carry over those it wants to keep. None writes nothing.
              return next ? std::optional<std::string>(fields_to_json(*next)) : std::nullopt;
            },
            [source, fail, collection = collection_, id = id_](const Decided& outcome) mutable {
              try {
                // An error thrown by `decide` arrives here as part of the outcome; rethrowing it
                // sends it through `fail`, which adds the database's description, while other
                // decisions of the batch keep their own outcomes.
                if (outcome.error) std::rethrow_exception(outcome.error);
                source.succeed(snapshot_of(collection, id, outcome.committed));
              } catch (...) {
                fail(std::current_exception());
              }
            }};
      });
}

namespace {

// What a listener reads, or the error of reading it, raised on the main
// thread (for the engine to report) instead of stopping the watch.
template <class Snapshot, class Make>
Watcher::Read listener_read(std::function<void(const Snapshot&)> on_snapshot,
                            const std::vector<StoredDocument>& documents, Make make) {
  std::string compared;
  // The revision too: a reset to the text a listener last got is news
  // to a device that has shown more since.
  for (const auto& d : documents) {
    // The NULs keep neighbouring parts apart: id "ab" with text "c" must not compare equal to id
    // "a" with text "bc". Valid ids hold no NUL themselves.
    compared.append(d.id).append(1, '\0').append(d.fields_json).append(1, '\0');
    compared.append(std::to_string(d.revision)).append(1, '\0');
  }
  try {
    return {std::move(compared), [snapshot = make(documents), on_snapshot] { on_snapshot(snapshot); }};
  } catch (...) {
    return {"\1" + compared, [error = std::current_exception()] { std::rethrow_exception(error); }};
  }
}

}  // namespace

engine::Subscription CollectionRef::listen(CollectionListener on_snapshot) const {
  // Throws straight at the caller, since a listener has no task to carry the error.
  check_name("a collection name", id_);
  // No id means the whole collection. This function is kept and called for later reads, so it owns
  // its name and callback; the inner one is used up within listener_read and may refer to them.
  return db_->watcher().add(id_, std::nullopt, [collection = id_, on_snapshot](const auto& stored) {
    return listener_read(on_snapshot, stored, [&](const std::vector<StoredDocument>& documents) {
      std::vector<DocumentSnapshot> snapshots;
      for (const auto& d : documents)
        snapshots.emplace_back(d.id, fields_from_json(d.fields_json, source_of(collection, d.id)), d.revision);
      return QuerySnapshot(std::move(snapshots));
    });
  });
}

engine::Subscription DocumentRef::listen(DocumentListener on_snapshot) const {
  check_document(collection_, id_);
  return db_->watcher().add(collection_, id_, [collection = collection_, id = id_, on_snapshot](const auto& stored) {
    return listener_read(on_snapshot, stored, [&](const std::vector<StoredDocument>& documents) {
      // An empty read means that the document does not exist, and the listener is told so with a
      // snapshot without fields. Otherwise the read for one id holds that document at the front.
      return documents.empty() ? DocumentSnapshot(id, std::nullopt) : snapshot_of(collection, id, documents.front());
    });
  });
}

namespace {

// Guards the map below; both functions that use the map take it first.
std::mutex provided_mutex;
std::map<std::string, BackendMaker>& provided() {
  // Built on first use, so a maker can be provided even while another library's static objects are
  // still being set up.
  static std::map<std::string, BackendMaker> makers;
  return makers;
}

}  // namespace

void provide_backend(const std::string& name, BackendMaker make) {
  std::lock_guard lock(provided_mutex);
  // Providing a name again replaces its earlier maker.
  provided()[name] = make;
}

BackendMaker provided_backend(const std::string& name) {
  std::lock_guard lock(provided_mutex);
  // find() rather than [], which would add a null entry for each unknown name asked about.
  const auto it = provided().find(name);
  return it == provided().end() ? nullptr : it->second;
}

}  // namespace quorvel::cloud
