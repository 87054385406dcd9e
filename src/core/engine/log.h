#pragma once
// The engine's log: info and error lines behind one global switch.
//
// Lines written while the switch is off are not output, but every attempted
// line is still recorded (with output = false) so that the trace shows what
// the app tried to log. Safe to use from any thread.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine {

enum class LogLevel { info, error };

std::string_view level_name(LogLevel level);

struct LogLine {
  LogLevel level = LogLevel::info;
  std::string text;
  bool output = true;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

class Log {
 public:
  using Sink = std::function<void(const LogLine&)>;

  void info(std::string_view text) { write(LogLevel::info, text); }
  void error(std::string_view text) { write(LogLevel::error, text); }
  void write(LogLevel level, std::string_view text);

  void set_enabled(bool enabled);
  bool enabled() const;

  // Where output lines go (nothing by default).
  void set_sink(Sink sink);

  // Every line attempted since the last call, in order.
  std::vector<LogLine> take_lines();

 private:
  mutable std::mutex mutex_;
  bool enabled_ = true;
  Sink sink_;
  std::vector<LogLine> lines_;
};

}  // namespace quorvel::engine
