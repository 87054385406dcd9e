#pragma once
// The cloud SDK's bootstrap: the dependency check-and-fix that the app runs
// at start, and the analytics collection switch.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/cloud/database.h"
#include "core/cloud/task.h"

namespace quorvel::cloud {

struct DependencyStatus {
  enum class Code {
    available,            // the configured database answers and has its table
    unavailable_missing,  // something the app needs is not there (see detail)
    unavailable_other,    // it is there but refuses (see detail)
  };
  Code code = Code::unavailable_other;
  std::string detail;  // what is missing or wrong; empty when available

  bool available() const { return code == Code::available; }
};

std::string_view code_name(DependencyStatus::Code code);

class Sdk : public std::enable_shared_from_this<Sdk> {
 public:
  using Check = std::function<Task<DependencyStatus>()>;
  using AnalyticsListener = std::function<void(bool enabled)>;

  // The check that check_and_fix_dependencies() runs.
  explicit Sdk(Check check);
  // Checks that `db` answers, and creates its table when it is missing.
  static std::shared_ptr<Sdk> for_database(std::shared_ptr<Database> db);

  Task<DependencyStatus> check_and_fix_dependencies() const { return check_(); }

  // Safe from any thread.
  void set_analytics_collection_enabled(bool enabled);
  bool analytics_collection_enabled() const { return analytics_.load(); }

  // Told of every switch, on the switching thread (the trace, tests).
  void set_analytics_listener(AnalyticsListener listener);

 private:
  Check check_;
  std::atomic<bool> analytics_{false};
  std::mutex listener_mutex_;
  AnalyticsListener listener_;
};

}  // namespace quorvel::cloud
