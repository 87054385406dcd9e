// Continuations and the engine's lifetime: a continuation whose owner has
// gone is quiet, and a request that finishes after the engine has gone
// touches nothing of it (these run under AddressSanitizer and
// ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/cloud/database.h"
#include "core/engine/engine.h"
#include "core/engine/lifetime.h"
#include "support/test_databases.h"

namespace quorvel::cloud {
namespace {

using namespace std::chrono_literals;

void drain(engine::MainThreadQueue& queue) {
  queue.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
}

struct Owner {
  engine::Liveness liveness;
  int heard = 0;
};

TEST(Continuation, OneWhoseOwnerWentIsQuiet) {
  engine::MainThreadQueue queue;
  TaskSource<int> source(queue);
  auto gone = std::make_unique<Owner>();
  Owner kept;
  source.task().continue_on_main(gone->liveness.guard([o = gone.get()](const Task<int>&) { ++o->heard; }));
  source.task().continue_on_main(kept.liveness.guard([o = &kept](const Task<int>&) { ++o->heard; }));
  gone.reset();
  std::thread([&] { source.succeed(7); }).join();
  drain(queue);  // under ASan: the gone owner is not touched
  EXPECT_EQ(kept.heard, 1);
  EXPECT_TRUE(queue.idle());
}

// The queue closes while the request runs: the main-thread continuation is
// dropped; a plain one still runs on a worker.
TEST(Continuation, ATaskThatFinishesAfterItsQueueClosedPostsNothing) {
  engine::MainThreadQueue queue;
  TaskSource<int> source(queue);
  bool on_main = false;
  std::promise<int> on_worker;
  source.task().continue_on_main([&](const Task<int>&) { on_main = true; });
  source.task().continue_with([&](const Task<int>& done) { on_worker.set_value(done.result()); });
  queue.close();
  std::thread([&] { source.succeed(7); }).join();
  auto told = on_worker.get_future();
  ASSERT_EQ(told.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(told.get(), 7);
  EXPECT_EQ(queue.drain([](const std::exception_ptr&) {}), 0u);
  EXPECT_FALSE(on_main);
}

class EngineGone : public ::testing::TestWithParam<std::string> {};

// A transaction is held on its worker until the engine that made the
// request has gone; it then finishes through the engine's closed queue.
TEST_P(EngineGone, ARequestFinishingAfterTheEngineTouchesNothingFreed) {
  auto engine =
      std::make_unique<engine::Engine>([](const std::string& name) { return std::make_unique<engine::Scene>(name); });
  engine->start("s");
  auto db = open_database(testing::fresh_database(GetParam()), engine->main_queue());
  db->ensure_schema().wait();
  std::promise<void> engine_gone;
  std::shared_future<void> gone = engine_gone.get_future().share();
  auto task = db->collection("c").document("d").transact([gone](const DocumentSnapshot&) {
    gone.wait();
    return std::optional<Fields>(Fields{{"n", std::int64_t{1}}});
  });
  bool on_main = false;
  std::promise<TaskStatus> on_worker;
  task.continue_on_main([&on_main, e = engine.get()](const Task<DocumentSnapshot>&) {
    on_main = true;
    e->log().info("never");
  });
  task.continue_with([&](const Task<DocumentSnapshot>& done) { on_worker.set_value(done.status()); });

  engine.reset();
  engine_gone.set_value();
  auto told = on_worker.get_future();
  ASSERT_EQ(told.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(told.get(), TaskStatus::succeeded);
  EXPECT_FALSE(on_main);
  const auto read = db->collection("c").document("d").get();
  read.wait();
  EXPECT_EQ(read.result().fields(), (Fields{{"n", std::int64_t{1}}})) << "the request itself was carried out";
  db->close();
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineGone, ::testing::ValuesIn(testing::database_backends()),
                         testing::backend_name);

}  // namespace
}  // namespace quorvel::cloud
