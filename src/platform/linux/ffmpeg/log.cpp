#include "platform/linux/ffmpeg/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/ffmpeg/ffmpeg.h"

namespace quorvel::ffmpeg {
namespace {

std::mutex routes_mutex;
std::vector<engine::Log*> routes;

// A message may come in pieces; a line is complete at its line feed.
thread_local std::string pending;

// "[mov,mp4,m4a,3gp,3g2,mj2] ": the component that speaks, without the
// address that FFmpeg's own prefix adds (it would differ from run to run).
std::string prefix(void* component) {
  if (component == nullptr) return "";
  const AVClass* cls = *static_cast<const AVClass**>(component);
  if (cls == nullptr || cls->item_name == nullptr) return "";
  return std::string("[") + cls->item_name(component) + "] ";
}

void deliver(int level, const std::string& text) {
  std::lock_guard lock(routes_mutex);
  if (routes.empty()) return;
  routes.back()->write(level <= AV_LOG_ERROR ? engine::LogLevel::error : engine::LogLevel::info, text);
}

// FFmpeg hands us its own format with its arguments; saying so lets the
// compiler check the call below as it checks any printf-like wrapper.
__attribute__((format(printf, 3, 0))) void on_message(void* component, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  if (pending.empty()) pending = "FFmpeg " + prefix(component);
  pending += text;
  if (pending.back() != '\n') return;
  pending.pop_back();
  deliver(level, pending);
  pending.clear();
}

}  // namespace

void capture_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(on_message); });
}

engine::Subscription route_log(engine::Log& log) {
  capture_log();
  {
    std::lock_guard lock(routes_mutex);
    routes.push_back(&log);
  }
  return engine::Subscription([&log] {
    std::lock_guard lock(routes_mutex);
    const auto it = std::find(routes.rbegin(), routes.rend(), &log);
    if (it != routes.rend()) routes.erase(std::next(it).base());
  });
}

}  // namespace quorvel::ffmpeg
