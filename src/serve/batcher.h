#pragma once
// Taps that reach this service within one short window go to the database
// in one commit: for each reaction, bucket and speaker one increment of N,
// all of them in one transaction (one commit per window per process,
// whatever the number of reactions, buckets and speakers). Each tap is told
// a total of its own, as if the N had committed one after another (the
// last is the committed total); when the commit fails, each is told it was
// not counted. The commits of one process follow one another (the next
// goes once the last has answered and its window has passed), so that
// within a process no two taps of a reaction are told the same total.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/cloud/database.h"
#include "serve/copies.h"
#include "serve/devices.h"

namespace boost::asio {
class io_context;  // the service's (serve/server.cpp)
}

namespace quorvel::serve {

class Batcher {
 public:
  // Each commit's totals go to `copies` before its taps are answered. A
  // window of 0 sends each tap at once, in a commit of its own.
  Batcher(boost::asio::io_context& io, std::shared_ptr<cloud::Database> db, std::shared_ptr<Copies> copies,
          std::chrono::milliseconds window);
  ~Batcher();
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // `done` runs on a thread of the database client or the io context.
  void add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done);
  // Sends what waits now, and from now on each tap as soon as the commit
  // before it has answered (the service is stopping).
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
};

}  // namespace quorvel::serve
