#pragma once
// Taps that reach this service within one short window go to the database
// in one commit: for each reaction, bucket and speaker one increment of N,
// all of them in one transaction (at most one commit per window per
// process, whatever the number of reactions, buckets and speakers). Each
// tap is told a total of its own, as if the N had committed one after
// another (the last is the committed total); when the commit fails, each
// is told it was not counted. A window's commit goes when the window is
// over, whether or not the one before has answered (at most kInFlight at
// once): the database orders such commits (Database::increment_all), so
// no two taps of a reaction are told the same total. The windows are kept
// by a thread of the batcher's own, so that a busy io context never
// delays a commit.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/database.h"
#include "serve/copies.h"
#include "serve/devices.h"

namespace quorvel::serve {

class Batcher {
 public:
  // Commits under way at once: beyond it a window's taps wait for one to
  // answer (a database slower than the window gets fewer, larger commits).
  static constexpr int kInFlight = 3;

  // Each commit's totals go to `copies` before its taps are answered. A
  // window of 0 sends each tap at once, in a commit of its own. A window
  // begins with its first tap, and never less than a window after the
  // commit before it went.
  Batcher(std::shared_ptr<cloud::Database> db, std::shared_ptr<Copies> copies, std::chrono::milliseconds window);
  ~Batcher();
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // `done` runs on a thread of the database client.
  void add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done);
  // Sends what waits now, and from now on each tap at once (the service
  // is stopping).
  void flush();
  // Commits sent that have not answered yet, and taps waiting.
  int under_way() const;
  // Commits sent to the database so far.
  std::int64_t commits() const;

  // The totals of N taps whose increment left `committed`, oldest first.
  static std::vector<TapOutcome> outcomes(const cloud::DocumentSnapshot& committed, const std::string& field,
                                          std::size_t n);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread windows_;
};

}  // namespace quorvel::serve
