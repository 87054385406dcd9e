/*
 * Measures how long a new total takes to reach many listening devices. Each listener notes a total
 * and its arrival time while one of eight threads drains its queue; Commits holds, indexed by
 * total, when the matching increment was sent and answered. report stops the threads and then
 * joins both records by total, so the lists of arrivals need no lock. The devices are created
 * before the threads start, and closed after the threads have ended.
 */
#include "watchers.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvel::load {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kQueues = 8;
constexpr auto kFrame = std::chrono::microseconds(16667);

// The reaction's total in a snapshot of the collection; -1 without one.
std::int64_t total_of(const cloud::QuerySnapshot& s, const std::string& reaction) {
  for (const auto& d : s.documents()) {
    if (d.id() != reaction) continue;
    const auto it = d.fields().find(reaction);
    if (it == d.fields().end()) return -1;
    try {
      return std::stoll(cloud::value_text(it->second));
    } catch (const std::exception&) {
      return -1;
    }
  }
  return -1;
}

// Takes a copy because nth_element reorders it. The rank is rounded down: for 200 values and p =
// 0.99, 0.99 x 199 = 197.01 gives index 197.
float percentile(std::vector<float> v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}
}  // namespace

Nanos now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void Commits::mark(std::int64_t total, Nanos sent) {
  if (total < 0 || static_cast<std::size_t>(total) >= sent_.size()) return;
  // Stored before the answer's time, so a reader that sees a non-zero answer also finds the
  // sending time.
  sent_[static_cast<std::size_t>(total)].store(sent);
  answered_[static_cast<std::size_t>(total)].store(now_ns());
}

Nanos Commits::load(const std::vector<std::atomic<Nanos>>& at, std::int64_t total) {
  return total >= 0 && static_cast<std::size_t>(total) < at.size() ? at[static_cast<std::size_t>(total)].load() : 0;
}

struct Watchers::Device {
  std::shared_ptr<cloud::Database> db;
  engine::Subscription subscription;
  // Each new total as the listener first got it, and when; its main thread
  // writes them, the report reads them once that thread has ended.
  std::vector<std::pair<std::int64_t, Nanos>> seen;
  // Atomic because wait_for reads it from another thread while the listener runs. Starting at -1
  // makes a total of 0 count as new.
  std::atomic<std::int64_t> last{-1};
  std::int64_t snapshots = 0;
};

Watchers::Watchers(const cloud::DatabaseConfig& config, int count, std::string reaction)
    : reaction_(std::move(reaction)) {
  for (std::size_t q = 0; q < kQueues; ++q) queues_.push_back(std::make_unique<engine::MainThreadQueue>());
  for (int i = 0; i < count; ++i) {
    auto d = std::make_unique<Device>();
    Device* device = d.get();
    // Devices are dealt out in turn: with 20 devices, queues 0 to 3 serve three each and the
    // others two.
    d->db = cloud::open_database(config, *queues_[static_cast<std::size_t>(i) % kQueues]);
    d->subscription = d->db->collection("reaction").listen([this, device](const cloud::QuerySnapshot& s) {
      ++device->snapshots;
      const std::int64_t total = total_of(s, reaction_);
      // Drops repeats and also snapshots without a readable total, which give -1. This keeps the
      // totals in seen strictly rising, as the ranges in report need.
      if (total <= device->last.load()) return;
      if (device->seen.empty()) ready_.fetch_add(1);
      device->seen.emplace_back(total, now_ns());
      device->last.store(total);
    });
    devices_.push_back(std::move(d));
  }
  for (std::size_t q = 0; q < kQueues; ++q) threads_.emplace_back([this, q] { frames(q); });
}

Watchers::~Watchers() { stop(); }

void Watchers::frames(std::size_t queue) {
  auto next = Clock::now();
  while (!stop_.load()) {
    // Counted from the previous deadline, not from the current time, so a slow drain does not
    // shift the later frames.
    next += kFrame;
    std::this_thread::sleep_until(next);
    queues_[queue]->drain([](const std::exception_ptr&) {});
  }
}

void Watchers::stop() {
  // report calls this and the destructor calls it again; the second call must return here, since a
  // joined thread cannot be joined twice.
  if (stop_.exchange(true)) return;
  for (auto& t : threads_) t.join();
  // Each client's close waits for its watch to notice: closed side by side.
  std::vector<std::thread> closing;
  for (std::size_t part = 0; part < kQueues; ++part)
    closing.emplace_back([this, part] {
      // Steps by kQueues so that no two closing threads touch the same device: part 3 takes
      // devices 3, 11, 19 and so on.
      for (std::size_t i = part; i < devices_.size(); i += kQueues) {
        devices_[i]->subscription.reset();
        devices_[i]->db->close();
      }
    });
  for (auto& t : closing) t.join();
}

bool Watchers::wait_for(std::int64_t total, double seconds) const {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    // Checked before the deadline, so the state is tested at least once even with a wait of 0
    // seconds.
    if (std::all_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d->last.load() >= total; }))
      return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

WatchReport Watchers::report(const Commits& commits, std::int64_t final_total) {
  stop();
  WatchReport r;
  for (const auto& d : devices_) {
    std::vector<float> mine;
    r.snapshots += d->snapshots;
    // The first snapshot is what the device found when it started watching:
    // it times nothing. Each later one holds every total since the one before.
    for (std::size_t s = 1; s < d->seen.size(); ++s) {
      const auto [total, when] = d->seen[s];
      // A watcher that goes from 5 straight to 8 first held 6, 7 and 8 at the same moment, so each
      // of the three gets a delay ending at this arrival.
      for (std::int64_t k = d->seen[s - 1].first + 1; k <= total; ++k) {
        const Nanos answered = commits.answered(k);
        if (answered == 0) continue;
        // The snapshot can arrive before the tapping device has noted its answer; that difference
        // would be negative and counts as 0. Dividing by 1e6 turns nanoseconds into milliseconds:
        // 2500000 becomes 2.5.
        mine.push_back(static_cast<float>(std::max<Nanos>(0, when - answered)) / 1e6F);
        r.from_sent_ms.push_back(static_cast<float>(when - commits.sent(k)) / 1e6F);
      }
    }
    if (d->last.load() == final_total) ++r.saw_final;
    // A watcher without a timed total adds no entry, as a 0 from percentile would look like a
    // perfect delay.
    if (!mine.empty()) r.watcher_p99.push_back(percentile(mine, 0.99));
    r.delay_ms.insert(r.delay_ms.end(), mine.begin(), mine.end());
  }
  return r;
}

}  // namespace quorvel::load
