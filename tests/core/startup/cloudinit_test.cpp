// The cloud bootstrap: whatever the dependency check ends with, analytics
// collection is switched on once, after the check, off the main thread.

#include "core/startup/cloudinit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/cloud/sdk.h"
#include "core/engine/engine.h"

namespace quorvel::startup {
namespace {

using cloud::DependencyStatus;
using cloud::TaskSource;

// What the analytics switch was told, and on which thread.
struct Switches {
  // Guards the list, since the listener adds to it from another thread than the one that reads it.
  std::mutex mutex;
  std::vector<std::pair<bool, std::thread::id>> calls;
  bool check_finished_first = true;
};

// An engine whose one scene holds a `cloudinit`.
struct Boot {
  explicit Boot(std::shared_ptr<cloud::Sdk> sdk)
      : engine([](const std::string& name) {
          auto scene = std::make_unique<engine::Scene>(name);
          // The registry is needed only while the behaviour is made, so it can be local. Going
          // through it also checks that the class is registered under this name.
          registry::Registry registry;
          register_cloudinit(registry);
          scene->attach(scene->add_object("services"), registry.find("cloudinit")->make(), "boot", "cloudinit");
          return scene;
        }) {
    // The SDK has to be in place before the scene runs, as the check begins in the first frame.
    engine.provide<cloud::Sdk>(sdk);
    engine.start("entry");
  }
  // Frames until everything started has finished (plain continuations
  // count as work under way until they have run).
  void settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The frame comes before the idle test, because a new engine has nothing under way until its
    // first frame begins the check. The deadline keeps a task that never ends from hanging the
    // test.
    do {
      engine.run_frame();
    } while (!engine.main_queue().idle() && std::chrono::steady_clock::now() < deadline);
  }
  engine::Engine engine;
};

// Unavailable is a check that succeeds with a bad status; failure and cancellation end the task
// without any status.
enum class Ending { available, unavailable, failure, cancellation };

class CloudInit : public ::testing::TestWithParam<Ending> {};

TEST_P(CloudInit, AnyCheckOutcomeSwitchesAnalyticsOnOnceOffTheMainThread) {
  Switches switches;
  std::shared_ptr<TaskSource<DependencyStatus>> check;
  // The check needs the engine's queue, but the engine is built after the SDK that holds the
  // check. The lambda therefore captures this pointer by reference, and it must be set before the
  // first frame calls the lambda.
  engine::MainThreadQueue* queue = nullptr;
  auto sdk = std::make_shared<cloud::Sdk>([&] {
    check = std::make_shared<TaskSource<DependencyStatus>>(*queue);
    return check->task();
  });
  // Records the calling thread along with the value, so the test can later tell it from its own
  // thread.
  sdk->set_analytics_listener([&](bool on) {
    std::lock_guard lock(switches.mutex);
    switches.calls.emplace_back(on, std::this_thread::get_id());
  });
  Boot boot(sdk);
  queue = &boot.engine.main_queue();
  boot.engine.run_frame();  // start: the check begins
  ASSERT_TRUE(check);
  // A further frame with the check still open gives an early switch the chance to show.
  boot.engine.run_frame();
  EXPECT_FALSE(sdk->analytics_collection_enabled()) << "not before the check has finished";

  // Ends the check from a second thread and joins it, so the outcome is settled before any more
  // frames run.
  std::thread([&] {
    switch (GetParam()) {
      case Ending::available:
        check->succeed(DependencyStatus{DependencyStatus::Code::available, ""});
        break;
      case Ending::unavailable:
        check->succeed(DependencyStatus{DependencyStatus::Code::unavailable_missing, "no database"});
        break;
      case Ending::failure:
        check->fail(std::make_exception_ptr(std::runtime_error("check failed")));
        break;
      case Ending::cancellation:
        check->cancel();
        break;
    }
  }).join();
  // Joining is not enough: the continuation runs on its own, and the queue counts as busy until it
  // has finished.
  boot.settle();
  boot.engine.run_frame();

  std::lock_guard lock(switches.mutex);
  // Exactly one call is expected, and the lines below index the list, so the test must stop here
  // if it is empty.
  ASSERT_EQ(switches.calls.size(), 1u);
  EXPECT_TRUE(switches.calls[0].first);
  EXPECT_NE(switches.calls[0].second, std::this_thread::get_id());
  EXPECT_TRUE(sdk->analytics_collection_enabled());
  EXPECT_TRUE(boot.engine.log().take_lines().empty()) << "nothing is shown or logged";
}

INSTANTIATE_TEST_SUITE_P(Endings, CloudInit,
                         ::testing::Values(Ending::available, Ending::unavailable, Ending::failure,
                                           Ending::cancellation));

TEST(CloudInitOnDatabase, AMissingDatabaseStillSwitchesAnalyticsOn) {
  // The same late binding as above: the lambda opens the database on this queue, so the pointer is
  // filled in before settle() runs the first frame.
  engine::MainThreadQueue* queue = nullptr;
  std::shared_ptr<cloud::Database> db;
  std::vector<cloud::Task<DependencyStatus>> checks;
  auto boot = std::make_unique<Boot>(std::make_shared<cloud::Sdk>([&] {
    // The real check, against a file that cannot be opened.
    db = cloud::open_database({"sqlite", "/nonexistent-folder/q.db", "", 1}, *queue);
    auto task = cloud::Sdk::for_database(db)->check_and_fix_dependencies();
    // Keeps a handle to the task, so its result can be read after the run and the number of checks
    // counted.
    checks.push_back(task);
    return task;
  }));
  queue = &boot->engine.main_queue();
  boot->settle();
  ASSERT_EQ(checks.size(), 1u);
  // Confirms that the check really ended badly; otherwise the last expectation would only repeat
  // the ordinary case.
  EXPECT_EQ(checks[0].result().code, DependencyStatus::Code::unavailable_missing);
  EXPECT_TRUE(boot->engine.service<cloud::Sdk>().analytics_collection_enabled());
}

}  // namespace
}  // namespace quorvel::startup
