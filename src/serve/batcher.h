#pragma once
// Taps that reach this service within one short window for the same
// reaction, bucket and speaker go to the database as one increment of N in
// one commit. Each tap is told a total of its own, as if the N had
// committed one after another (the last is the committed total); when the
// commit fails, each is told it was not counted.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cloud/database.h"
#include "serve/beast.h"
#include "serve/devices.h"

namespace quorvel::serve {

class Batcher {
 public:
  Batcher(boost::asio::io_context& io, std::shared_ptr<cloud::Database> db, std::chrono::milliseconds window);
  ~Batcher();
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // `done` runs on a thread of the database client or the io context.
  void add(const std::string& reaction, const cloud::TimedTap& tap, TapWaiter done);
  // Sends every waiting batch now (the service is stopping).
  void flush();
  // Batches sent whose commit has not answered yet, and taps waiting.
  int under_way() const;
  // Increments sent to the database so far (each one commit).
  std::int64_t commits() const;

  // The totals of N taps whose increment left `committed`, oldest first.
  static std::vector<TapOutcome> outcomes(const cloud::DocumentSnapshot& committed, const std::string& field,
                                          std::size_t n);

 private:
  struct Batch {
    std::string reaction;
    cloud::TimedTap tap;
    std::vector<TapWaiter> waiters;
    std::unique_ptr<boost::asio::steady_timer> timer;
  };
  void send(Batch batch);
  void send_key(const std::string& key);

  boost::asio::io_context& io_;
  const std::shared_ptr<cloud::Database> db_;
  const std::chrono::milliseconds window_;
  mutable std::mutex mutex_;
  std::map<std::string, Batch> waiting_;
  int waiting_taps_ = 0;
  std::shared_ptr<std::atomic<int>> sent_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<std::int64_t> commits_{0};
};

}  // namespace quorvel::serve
