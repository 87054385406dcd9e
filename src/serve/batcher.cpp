/*
 * Gathers taps for a window and commits them together, one increment per reaction, bucket and
 * speaker, then tells each tap its own total. add() files a tap in `waiting`; the windows' thread,
 * or add() and flush() themselves, call send(), and the commit's continuation ends in answered().
 * `mutex` guards what waits and the number in flight, and is released before a commit starts and
 * before waiters are called. The State is shared with the thread and each commit, so a late answer
 * still finds it after the Batcher has gone.
 */
#include "serve/batcher.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace quorvel::serve {

namespace {
struct Batch {
  std::string reaction;
  cloud::TimedTap tap;
  std::vector<TapWaiter> waiters;
};
using Clock = std::chrono::steady_clock;
}  // namespace

// Shared with the commits under way, which may answer after the batcher.
struct Batcher::State : std::enable_shared_from_this<State> {
  State(std::shared_ptr<cloud::Database> database, std::shared_ptr<Copies> copied, std::chrono::milliseconds length)
      : db(std::move(database)), copies(std::move(copied)), window(length) {}

  void add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done);
  void flush();
  // The windows' thread: sends each window's taps when it is over.
  void keep_windows();
  void stop();
  // What waits may go now.
  bool due(Clock::time_point now) const;
  Clock::time_point window_end() const;
  // Under the lock, which it releases.
  void send(std::unique_lock<std::mutex>& lock);
  void answered(const std::vector<Batch>& batches, const std::map<std::string, std::uint64_t>& tickets,
                const cloud::Task<std::vector<cloud::DocumentSnapshot>>& t);

  const std::shared_ptr<cloud::Database> db;
  const std::shared_ptr<Copies> copies;
  const std::chrono::milliseconds window;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, Batch> waiting;
  int waiting_taps = 0;
  int in_flight = 0;
  bool flushing = false;
  bool stopping = false;
  Clock::time_point first_waiting;  // of the taps waiting now
  std::optional<Clock::time_point> last_sent;
  std::atomic<int> sent{0};
  std::atomic<std::int64_t> commits{0};
};

void Batcher::State::add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done) {
  std::string key = reaction;
  // The zero bytes keep the parts apart: without them bucket 1 with speaker "23" and bucket 12
  // with speaker "3" would share a key.
  key.append(1, '\0').append(std::to_string(tap.bucket)).append(1, '\0').append(tap.speaker);
  std::unique_lock lock(mutex);
  if (waiting_taps++ == 0) first_waiting = Clock::now();
  auto [it, fresh] = waiting.try_emplace(key);
  if (fresh) it->second = Batch{reaction, tap, {}};
  it->second.waiters.push_back(std::move(done));
  // With no window, or once flush() has been called, a tap goes out at once, whatever the number
  // in flight.
  if (window.count() == 0 || flushing) return send(lock);
  if (waiting_taps == 1) wake.notify_one();
}

// A window after its first tap, and a window after the commit before.
Clock::time_point Batcher::State::window_end() const {
  return std::max(first_waiting, last_sent.value_or(first_waiting)) + window;
}

bool Batcher::State::due(Clock::time_point now) const {
  if (waiting.empty()) return false;
  if (flushing) return true;
  // With kInFlight commits unanswered nothing falls due here; taps go on gathering in the same
  // batches until an answer comes.
  return in_flight < kInFlight && now >= window_end();
}

void Batcher::State::keep_windows() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    const auto now = Clock::now();
    if (due(now)) {
      send(lock);
      lock.lock();
      continue;
    }
    // Woken by a first tap, an answer (below kInFlight again), a flush or
    // the stop; else at the window's end.
    if (waiting.empty() || in_flight >= kInFlight)
      wake.wait(lock);
    else
      wake.wait_until(lock, window_end());
  }
}

// Set under the lock, so that the thread cannot miss it between its test and its wait. The thread
// sends nothing that still waits after this.
void Batcher::State::stop() {
  std::lock_guard lock(mutex);
  stopping = true;
  wake.notify_all();
}

void Batcher::State::flush() {
  std::unique_lock lock(mutex);
  flushing = true;
  send(lock);
}

void Batcher::State::send(std::unique_lock<std::mutex>& lock) {
  if (waiting.empty()) return lock.unlock();
  std::vector<Batch> batches;
  for (auto& [key, batch] : waiting) batches.push_back(std::move(batch));
  waiting.clear();
  waiting_taps = 0;
  ++in_flight;
  last_sent = Clock::now();
  ++sent;
  ++commits;
  std::vector<cloud::Database::Increment> increments;
  std::map<std::string, std::uint64_t> tickets;
  for (const auto& b : batches) {
    // Pushed in the order of `batches`, as answered() matches documents to batches by index.
    increments.push_back({"reaction", b.reaction, b.reaction, static_cast<std::int64_t>(b.waiters.size()), b.tap});
    if (!tickets.count(b.reaction)) tickets[b.reaction] = copies->sending(b.reaction);
  }
  // Released first, so that answered() can take the mutex even if it runs on this thread before
  // continue_with returns.
  lock.unlock();
  db->increment_all(std::move(increments))
      .continue_with([self = shared_from_this(), batches = std::move(batches),
                      tickets = std::move(tickets)](const cloud::Task<std::vector<cloud::DocumentSnapshot>>& t) {
        self->answered(batches, tickets, t);
      });
}

void Batcher::State::answered(const std::vector<Batch>& batches, const std::map<std::string, std::uint64_t>& tickets,
                              const cloud::Task<std::vector<cloud::DocumentSnapshot>>& t) {
  std::optional<std::vector<cloud::DocumentSnapshot>> documents;
  try {
    documents = t.result();
    // A different count cannot be matched by index, so it is treated as a failed commit.
    if (documents->size() != batches.size()) documents.reset();
  } catch (...) {
    // Not committed (or not known to be): no tap is answered as counted.
  }
  // A read after any of these answers shows at least their totals: each
  // reaction's last increment holds its earlier ones.
  for (const auto& [reaction, ticket] : tickets) {
    const cloud::DocumentSnapshot* last = nullptr;
    for (std::size_t k = 0; documents && k < batches.size(); ++k)
      if (batches[k].reaction == reaction) last = &(*documents)[k];
    copies->committed(reaction, ticket, last);
  }
  {
    std::lock_guard lock(mutex);
    // Lowered before the waiters are told, so that the next window can go; `sent` drops only after
    // them, which keeps under_way() above zero until they have run.
    --in_flight;
  }
  wake.notify_one();
  for (std::size_t k = 0; k < batches.size(); ++k) {
    const auto& waiters = batches[k].waiters;
    const auto told = documents ? outcomes((*documents)[k], batches[k].reaction, waiters.size())
                                : std::vector<TapOutcome>(waiters.size());
    for (std::size_t i = 0; i < waiters.size(); ++i) waiters[i](told[i]);
  }
  --sent;
}

Batcher::Batcher(std::shared_ptr<cloud::Database> db, std::shared_ptr<Copies> copies, std::chrono::milliseconds window)
    : state_(std::make_shared<State>(std::move(db), std::move(copies), window)),
      windows_([state = state_] { state->keep_windows(); }) {}

// The order matters: flush() sends what waits, since the thread leaves on `stopping` without
// sending it. The join waits for the thread only; commits in flight may answer later.
Batcher::~Batcher() {
  flush();
  state_->stop();
  windows_.join();
}

void Batcher::add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done) {
  state_->add(reaction, tap, std::move(done));
}

void Batcher::flush() { state_->flush(); }

int Batcher::under_way() const {
  std::lock_guard lock(state_->mutex);
  // Taps waiting plus commits not yet fully answered: not a number of taps, but zero only when
  // neither is left.
  return state_->waiting_taps + state_->sent.load();
}

std::int64_t Batcher::commits() const { return state_->commits.load(); }

// Gives the n taps of one increment their own totals, counting back from the committed one: a
// total of 10 with n = 3 gives 8, 9 and 10, in the order the taps were added. A missing document
// or field yields n equal answers that still carry the revision.
std::vector<TapOutcome> Batcher::outcomes(const cloud::DocumentSnapshot& committed, const std::string& field,
                                          std::size_t n) {
  cloud::hall::Counted counted;
  counted.revision = committed.revision();
  if (!committed.exists()) {
    counted.exists = false;
    return std::vector<TapOutcome>(n, counted);
  }
  auto it = committed.fields().find(field);
  if (it == committed.fields().end()) return std::vector<TapOutcome>(n, counted);
  const std::string total = cloud::value_text(it->second);
  std::vector<TapOutcome> told(n, cloud::hall::Counted{0, true, total, committed.revision()});
  std::int64_t last = 0;
  const auto [end, error] = std::from_chars(total.data(), total.data() + total.size(), last);
  // Text that is not wholly an integer in range, such as "12.5", is told to every tap as it
  // stands.
  if (error != std::errc() || end != total.data() + total.size()) return told;
  for (std::size_t i = 0; i < n; ++i) told[i]->total = std::to_string(last - static_cast<std::int64_t>(n - 1 - i));
  return told;
}

}  // namespace quorvel::serve
