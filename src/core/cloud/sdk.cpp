/*
 * Turns two database steps, ping and then ensure_schema, into one DependencyStatus, and keeps the
 * analytics switch with its listener. check_database returns its task while the steps may still be
 * under way; their continuations settle it through copies of one TaskSource. A failed or cancelled
 * step becomes a status with a detail text, so the task itself succeeds even then.
 */
#include "core/cloud/sdk.h"

#include <array>
#include <utility>

namespace quorvel::cloud {

namespace {

// Rethrowing is how the text behind an exception_ptr is reached. The pointer must not be null; a
// cancelled task has no error, so the callers sort that case out first.
std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// First: does the database answer at all? Then: has it (or can it be given)
// the documents' table?
Task<DependencyStatus> check_database(const std::shared_ptr<Database>& db) {
  using Code = DependencyStatus::Code;
  TaskSource<DependencyStatus> status(db->main_queue());
  db->ping().continue_with([db, status](const Task<void>& ping) mutable {
    if (ping.is_faulted() || ping.is_cancelled()) {
      status.succeed(DependencyStatus{Code::unavailable_missing, ping.is_cancelled()
                                                                     ? "the database check was cancelled"
                                                                     : message_of(ping.error())});
      return;
    }
    db->ensure_schema().continue_with([status](const Task<void>& schema) mutable {
      if (schema.status() == TaskStatus::succeeded)
        status.succeed(DependencyStatus{Code::available, ""});
      else if (schema.is_faulted())
        status.succeed(DependencyStatus{Code::unavailable_other, message_of(schema.error())});
      else
        status.succeed(DependencyStatus{Code::unavailable_other, "the database check was cancelled"});
    });
  });
  return status.task();
}

}  // namespace

std::string_view code_name(DependencyStatus::Code code) {
  static constexpr std::array<std::string_view, 3> kNames{"available", "unavailable_missing", "unavailable_other"};
  // Indexed by the enum's value, so kNames must keep the order of Code: 1 gives
  // unavailable_missing.
  return kNames[static_cast<std::size_t>(code)];
}

Sdk::Sdk(Check check) : check_(std::move(check)) {}

std::shared_ptr<Sdk> Sdk::for_database(std::shared_ptr<Database> db) {
  return std::make_shared<Sdk>([db = std::move(db)] { return check_database(db); });
}

void Sdk::set_analytics_collection_enabled(bool enabled) {
  analytics_.store(enabled);
  std::lock_guard lock(listener_mutex_);
  // Runs under listener_mutex_, so a listener must not call either setter itself. In return, once
  // set_analytics_listener is back, the listener it replaced is no longer running.
  if (listener_) listener_(enabled);
}

void Sdk::set_analytics_listener(AnalyticsListener listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

}  // namespace quorvel::cloud
