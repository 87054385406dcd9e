/*
 * Records each attempted line under one mutex, after passing it to the sink if output is on.
 */
#include "core/engine/log.h"

#include <utility>

namespace quorvel::engine {

std::string_view level_name(LogLevel level) { return level == LogLevel::info ? "info" : "error"; }

void Log::write(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  LogLine line{level, std::string(text), enabled_};
  // The sink runs with the mutex held, so it must not call this log: std::mutex is not recursive.
  if (line.output && sink_) sink_(line);
  lines_.push_back(std::move(line));
}

void Log::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool Log::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void Log::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

std::vector<LogLine> Log::take_lines() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

}  // namespace quorvel::engine
