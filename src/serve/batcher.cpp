#include "serve/batcher.h"

#include <charconv>

namespace quorvel::serve {

Batcher::Batcher(boost::asio::io_context& io, std::shared_ptr<cloud::Database> db, std::shared_ptr<Copies> copies,
                 std::chrono::milliseconds window)
    : io_(io), db_(std::move(db)), copies_(std::move(copies)), window_(window) {}

Batcher::~Batcher() { flush(); }

void Batcher::add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done) {
  if (window_.count() == 0) {
    send(Batch{reaction, tap, {std::move(done)}, nullptr});
    return;
  }
  std::string key = reaction;
  key.append(1, '\0').append(std::to_string(tap.bucket)).append(1, '\0').append(tap.speaker);
  std::lock_guard lock(mutex_);
  ++waiting_taps_;
  auto [it, fresh] = waiting_.try_emplace(key);
  it->second.waiters.push_back(std::move(done));
  if (!fresh) return;
  it->second.reaction = reaction;
  it->second.tap = tap;
  it->second.timer = std::make_unique<boost::asio::steady_timer>(io_, window_);
  it->second.timer->async_wait([this, key](const boost::system::error_code& error) {
    if (error != boost::asio::error::operation_aborted) send_key(key);
  });
}

void Batcher::send_key(const std::string& key) {
  Batch batch;
  {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(key);
    if (it == waiting_.end()) return;
    batch = std::move(it->second);
    waiting_.erase(it);
    waiting_taps_ -= static_cast<int>(batch.waiters.size());
  }
  send(std::move(batch));
}

void Batcher::flush() {
  std::map<std::string, Batch> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(waiting_);
    waiting_taps_ = 0;
  }
  for (auto& [key, batch] : all) {
    if (batch.timer) batch.timer->cancel();
    send(std::move(batch));
  }
}

void Batcher::send(Batch batch) {
  const auto n = batch.waiters.size();
  ++*sent_;
  ++commits_;
  auto waiters = std::make_shared<std::vector<TapWaiter>>(std::move(batch.waiters));
  const auto ticket = copies_->sending(batch.reaction);
  auto task = db_->collection("reaction")
                  .document(batch.reaction)
                  .increment(batch.reaction, static_cast<std::int64_t>(n), batch.tap);
  task.continue_with([copies = copies_, waiters, field = batch.reaction, ticket,
                      sent = sent_](const cloud::Task<cloud::DocumentSnapshot>& t) {
    std::vector<TapOutcome> told(waiters->size());
    std::optional<cloud::DocumentSnapshot> document;
    try {
      document = t.result();
      told = outcomes(*document, field, waiters->size());
    } catch (...) {
      // Not committed (or not known to be): no tap is answered as counted.
      document.reset();
    }
    // A read after any of these answers shows at least their total.
    copies->committed(field, ticket, document ? &*document : nullptr);
    for (std::size_t i = 0; i < waiters->size(); ++i) (*waiters)[i](told[i]);
    --*sent;
  });
}

int Batcher::under_way() const {
  std::lock_guard lock(mutex_);
  return waiting_taps_ + sent_->load();
}

std::int64_t Batcher::commits() const { return commits_.load(); }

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
