// The page's entry points: its settings in, the host started.
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/web/host.h"
#include "platform/web/quorvel_web.h"

namespace {

std::string& page_error() {
  static std::string text;
  return text;
}

std::unique_ptr<quorvel::web::Host>& the_host() {
  static std::unique_ptr<quorvel::web::Host> host;
  return host;
}

}  // namespace

// Builds the host at most once: a second call returns -1 and leaves the running host alone.
// the_host is assigned only after construction succeeds, so a throw there leaves it empty.
extern "C" EMSCRIPTEN_KEEPALIVE int quorvel_page_start(const char* settings_json) {
  page_error().clear();
  try {
    if (the_host()) throw std::logic_error("the page has started already");
    the_host() = std::make_unique<quorvel::web::Host>(quorvel::web::read_settings(settings_json));
    return 0;
  } catch (const std::exception& e) {
    page_error() = e.what();
    return -1;
  }
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* quorvel_page_error(void) { return page_error().c_str(); }

extern "C" EMSCRIPTEN_KEEPALIVE const char* quorvel_page_state(void) {
  // Static, so the returned pointer outlives the call; the next call overwrites the text. Without
  // a host it is "{}".
  static std::string text;
  text = the_host() ? the_host()->state_json() : std::string("{}");
  return text.c_str();
}

// Each call takes the times away, so two callers would each get only part of them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quorvel_page_frame_times(void) {
  static std::string text;
  text = the_host() ? the_host()->frame_times_json() : std::string("[]");
  return text.c_str();
}
