#pragma once
// What the hall's load driver counts while its devices play: delays in a
// fixed-step histogram (one per driver thread, merged at the end), and for
// each reaction the moment each total was answered at its tapper, so that
// a device that sees a total in a room push can tell how late the news
// came.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel::load::hall {

using Nanos = std::int64_t;

inline Nanos now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Delays in steps of 0.1 ms up to 10 s; longer ones in the last step.
class Histogram {
 public:
  static constexpr int kSteps = 100'000;
  static constexpr double kStepMs = 0.1;

  Histogram() : counts_(kSteps + 1, 0) {}

  void add(Nanos delay) {
    const Nanos step = std::clamp<Nanos>(delay / 100'000, 0, kSteps);
    ++counts_[static_cast<std::size_t>(step)];
    ++total_;
  }
  void merge(const Histogram& other) {
    for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
  }
  std::uint64_t count() const { return total_; }
  // The delay in ms below which a share `p` of the samples lie (the upper
  // edge of that step).
  double percentile(double p) const {
    if (total_ == 0) return 0;
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(total_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      seen += counts_[i];
      if (seen >= rank) return static_cast<double>(i + 1) * kStepMs;
    }
    return static_cast<double>(kSteps) * kStepMs;
  }
  double max() const {
    for (std::size_t i = counts_.size(); i-- > 0;)
      if (counts_[i] != 0) return static_cast<double>(i + 1) * kStepMs;
    return 0;
  }

 private:
  std::vector<std::uint64_t> counts_;
  std::uint64_t total_ = 0;
};

// For each reaction, by total: when its tap's answer reached its tapper,
// and which device that was. Totals are distinct (every tap of a reaction
// is answered with a total of its own), so each slot is written once.
class Answers {
 public:
  Answers(int reactions, std::size_t totals)
      : size_(totals), at_(static_cast<std::size_t>(reactions)), by_(static_cast<std::size_t>(reactions)) {
    for (auto& a : at_) a = std::make_unique<std::atomic<Nanos>[]>(totals);
    for (auto& b : by_) b = std::make_unique<std::atomic<int>[]>(totals);
  }

  // False when the total was already answered once (or is out of range).
  bool note(int reaction, std::int64_t total, Nanos at, int device) {
    if (total <= 0 || static_cast<std::size_t>(total) >= size_) return false;
    by_[static_cast<std::size_t>(reaction)][static_cast<std::size_t>(total)].store(device, std::memory_order_relaxed);
    return at_[static_cast<std::size_t>(reaction)][static_cast<std::size_t>(total)].exchange(
               at, std::memory_order_release) == 0;
  }
  // 0: not answered (yet).
  Nanos at(int reaction, std::int64_t total) const {
    if (total <= 0 || static_cast<std::size_t>(total) >= size_) return 0;
    return at_[static_cast<std::size_t>(reaction)][static_cast<std::size_t>(total)].load(std::memory_order_acquire);
  }
  int by(int reaction, std::int64_t total) const {
    return by_[static_cast<std::size_t>(reaction)][static_cast<std::size_t>(total)].load(std::memory_order_relaxed);
  }

 private:
  std::size_t size_;
  std::vector<std::unique_ptr<std::atomic<Nanos>[]>> at_;
  std::vector<std::unique_ptr<std::atomic<int>[]>> by_;
};

// What the devices of one driver thread counted.
struct ThreadStats {
  std::int64_t taps_sent = 0;
  std::int64_t counted = 0;
  std::array<std::int64_t, 8> counted_by{};  // by reaction
  std::int64_t too_fast = 0;
  std::int64_t unavailable = 0;
  std::int64_t other_errors = 0;      // any other answer to a tap or read
  std::int64_t duplicate_totals = 0;  // a total answered to two taps
  std::int64_t pushes = 0;
  std::int64_t news_before_answer = 0;  // a push showed a total before its tapper had the answer
  std::int64_t never_answered = 0;      // views of a total that no tap was answered with
  std::int64_t dropped = 0;             // connections that ended during the run
  std::int64_t cut_runs = 0;            // runs whose connection ended before their answer
  Histogram tap_answer;                 // tap sent -> its answer (taps sent in the window)
  Histogram run;                        // read sent -> the tap's answer
  Histogram news;                       // answer at the tapper -> a push at another device showing it
  // Totals that a push showed before any tap had been answered with them:
  // told apart at the end (answered later, or never).
  struct Early {
    int reaction, device;
    std::int64_t total;
    Nanos at;
  };
  std::vector<Early> early;
};

}  // namespace quorvel::load::hall
