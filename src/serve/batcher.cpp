#include "serve/batcher.h"

#include <charconv>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/asio/steady_timer.hpp>
#pragma GCC diagnostic pop

namespace quorvel::serve {

namespace {
struct Batch {
  std::string reaction;
  cloud::TimedTap tap;
  std::vector<TapWaiter> waiters;
};
using Clock = std::chrono::steady_clock;
}  // namespace

// Shared with the commits under way and the timer's wait, which may end
// after the batcher.
struct Batcher::State : std::enable_shared_from_this<State> {
  State(boost::asio::io_context& io, std::shared_ptr<cloud::Database> database, std::shared_ptr<Copies> copied,
        std::chrono::milliseconds length)
      : db(std::move(database)),
        copies(std::move(copied)),
        window(length),
        timer(std::make_unique<boost::asio::steady_timer>(io)) {}

  void add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done);
  void flush();
  void arm(Clock::duration after);
  // Under the lock, which it releases.
  void send(std::unique_lock<std::mutex>& lock);
  void answered(const std::vector<Batch>& batches, const std::map<std::string, std::uint64_t>& tickets,
                const cloud::Task<std::vector<cloud::DocumentSnapshot>>& t);
  void next(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<cloud::Database> db;
  const std::shared_ptr<Copies> copies;
  const std::chrono::milliseconds window;
  mutable std::mutex mutex;
  std::map<std::string, Batch> waiting;
  int waiting_taps = 0;
  bool in_flight = false;  // a commit under way (with a window)
  bool armed = false;
  bool flushing = false;
  Clock::time_point last_sent;
  std::unique_ptr<boost::asio::steady_timer> timer;  // none once flushed
  std::atomic<int> sent{0};
  std::atomic<std::int64_t> commits{0};
};

void Batcher::State::add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done) {
  std::string key = reaction;
  key.append(1, '\0').append(std::to_string(tap.bucket)).append(1, '\0').append(tap.speaker);
  std::unique_lock lock(mutex);
  ++waiting_taps;
  auto [it, fresh] = waiting.try_emplace(key);
  if (fresh) it->second = Batch{reaction, tap, {}};
  it->second.waiters.push_back(std::move(done));
  if (window.count() == 0 || (flushing && !in_flight)) return send(lock);
  if (!in_flight && !armed && !flushing) arm(window);
}

void Batcher::State::arm(Clock::duration after) {
  armed = true;
  timer->expires_after(after);
  timer->async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    std::unique_lock lock(self->mutex);
    self->armed = false;
    if (!self->in_flight) self->send(lock);
  });
}

void Batcher::State::flush() {
  std::unique_lock lock(mutex);
  flushing = true;
  armed = false;
  timer.reset();  // before the io context goes; its wait ends as aborted
  if (!in_flight) send(lock);
}

void Batcher::State::send(std::unique_lock<std::mutex>& lock) {
  if (waiting.empty()) return lock.unlock();
  std::vector<Batch> batches;
  for (auto& [key, batch] : waiting) batches.push_back(std::move(batch));
  waiting.clear();
  waiting_taps = 0;
  if (window.count() > 0) in_flight = true;
  last_sent = Clock::now();
  ++sent;
  ++commits;
  std::vector<cloud::Database::Increment> increments;
  std::map<std::string, std::uint64_t> tickets;
  for (const auto& b : batches) {
    increments.push_back({"reaction", b.reaction, b.reaction, static_cast<std::int64_t>(b.waiters.size()), b.tap});
    if (!tickets.count(b.reaction)) tickets[b.reaction] = copies->sending(b.reaction);
  }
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
    std::unique_lock lock(mutex);
    next(lock);
  }
  for (std::size_t k = 0; k < batches.size(); ++k) {
    const auto& waiters = batches[k].waiters;
    const auto told = documents ? outcomes((*documents)[k], batches[k].reaction, waiters.size())
                                : std::vector<TapOutcome>(waiters.size());
    for (std::size_t i = 0; i < waiters.size(); ++i) waiters[i](told[i]);
  }
  --sent;
}

// The commit before has answered: the next goes once its window has passed.
void Batcher::State::next(std::unique_lock<std::mutex>& lock) {
  if (window.count() == 0) return;
  in_flight = false;
  if (waiting.empty()) return;
  const auto due = last_sent + window;
  if (flushing || Clock::now() >= due) return send(lock);
  if (!armed) arm(due - Clock::now());
}

Batcher::Batcher(boost::asio::io_context& io, std::shared_ptr<cloud::Database> db, std::shared_ptr<Copies> copies,
                 std::chrono::milliseconds window)
    : state_(std::make_shared<State>(io, std::move(db), std::move(copies), window)) {}

Batcher::~Batcher() { flush(); }

void Batcher::add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done) {
  state_->add(reaction, tap, std::move(done));
}

void Batcher::flush() { state_->flush(); }

int Batcher::under_way() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting_taps + state_->sent.load();
}

std::int64_t Batcher::commits() const { return state_->commits.load(); }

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
  if (error != std::errc() || end != total.data() + total.size()) return told;
  for (std::size_t i = 0; i < n; ++i) told[i]->total = std::to_string(last - static_cast<std::int64_t>(n - 1 - i));
  return told;
}

}  // namespace quorvel::serve
