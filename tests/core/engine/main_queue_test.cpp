/*
 * Checks a queue that takes work from other threads and runs it on the thread that drains it. Work
 * is posted to the queue or through a handle, and a drain runs it, passes exceptions to a callback
 * and returns how many items it ran. Begun and ended work is counted as well, and the queue is
 * idle only with neither kind outstanding. The handles are also used after the queue is closed or
 * destroyed.
 */
#include "core/engine/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel::engine {
namespace {

using namespace std::chrono_literals;

// For drains whose errors do not matter to the test: exceptions are dropped.
void drain(MainThreadQueue& q) {
  q.drain([](const std::exception_ptr&) {});
}

TEST(MainThreadQueue, WorkPostedWhileDrainingWaitsForTheNextDrain) {
  MainThreadQueue q;
  int ran = 0;
  q.post([&] {
    ++ran;
    q.post([&] { ++ran; });
  });
  q.post([] { throw std::runtime_error("x"); });
  int errors = 0;
  // The count is two because the item that throws is included and the one posted during the drain
  // is not.
  EXPECT_EQ(q.drain([&](const std::exception_ptr&) { ++errors; }), 2u);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(q.idle());
  drain(q);
  EXPECT_EQ(ran, 2);
  // Nothing is posted here, yet work begun and not ended keeps the queue from being idle.
  q.begin_work();
  EXPECT_FALSE(q.idle());
  q.end_work();
  EXPECT_TRUE(q.idle());
}

TEST(MainThreadQueue, AClosedQueueDropsWhatWaitsAndIgnoresPostsAndWorkCounts) {
  MainThreadQueue q;
  const MainQueueHandle h = q;
  int ran = 0;
  auto held = std::make_shared<int>(0);  // what queued work holds is let go
  // The closure holds a second reference, so the count falls from two to one only when the closure
  // is destroyed.
  h.post([&ran, held] { ++ran; });
  h.begin_work();
  q.close();
  EXPECT_EQ(held.use_count(), 1) << "work that waited is destroyed, unrun";
  h.post([&ran] { ++ran; });
  h.begin_work();
  h.end_work();
  h.end_work();
  EXPECT_EQ(q.drain([](const std::exception_ptr&) {}), 0u);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(h.closed());
  EXPECT_TRUE(q.idle()) << "a closed queue has nothing under way";
  EXPECT_TRUE(q.wait_for_work(10s)) << "and nothing to wait for";
}

TEST(MainQueueHandle, OutlivesItsQueueAndAnEmptyOneGoesNowhere) {
  auto q = std::make_unique<MainThreadQueue>();
  const MainQueueHandle h = q->handle();
  EXPECT_FALSE(h.closed());
  q.reset();
  bool ran = false;
  for (const MainQueueHandle& handle : {h, MainQueueHandle{}}) {
    handle.begin_work();
    handle.post([&] { ran = true; });
    handle.end_work();
    EXPECT_TRUE(handle.closed());
  }
  EXPECT_FALSE(ran);
  // A handle that once had a queue still tests true after the queue is gone; closed() is what
  // tells the difference.
  EXPECT_TRUE(h);
  EXPECT_FALSE(MainQueueHandle{});
}

// Workers post and count while the main thread drains, closes the queue
// (as the engine does when it goes) and lets it go: what they post after the
// close never runs, and the sanitizers see no race and nothing freed.
TEST(MainQueueHandle, WorkersThatGoOnAfterTheCloseChangeNothing) {
  auto q = std::make_unique<MainThreadQueue>();
  std::atomic<bool> stop{false};
  std::atomic<long> posted{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([h = q->handle(), &stop, &posted] {
      while (!stop.load()) {
        h.begin_work();
        h.post([] {});
        h.end_work();
        posted.fetch_add(1);
      }
    });
  std::size_t ran = 0;
  while (ran < 100) ran += q->drain([](const std::exception_ptr&) {});
  q->close();
  const long at_close = posted.load();
  while (posted.load() < at_close + 1000) std::this_thread::yield();
  EXPECT_EQ(q->drain([](const std::exception_ptr&) {}), 0u);
  q.reset();
  const long at_reset = posted.load();
  while (posted.load() < at_reset + 1000) std::this_thread::yield();
  stop.store(true);
  // Joined before the flag and the counter, which the workers use by reference, go out of scope.
  for (auto& w : workers) w.join();
}

}  // namespace
}  // namespace quorvel::engine
