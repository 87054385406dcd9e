// Session scripts: any bytes either give a script or are refused with one
// line naming the file.

#include "app/exit_codes.h"
#include "app/session_script.h"
#include "support.h"

using namespace quorvel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The script's [database] table reads this override; keep runs alike.
  unsetenv("QUORVEL_DATABASE_URL");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::input_file("session.json", data, size);
  try {
    const app::SessionScript script = app::load_session_script(file);
    fuzz::check(script.frame_time > 0.0f && script.frame_time <= 10.0f, "frame time out of its range");
    for (const auto& s : script.steps)
      if (const auto* frames = std::get_if<app::step::Frames>(&s.action))
        fuzz::check(frames->count >= 0, "a negative frame count", s.where);
  } catch (const app::Refused& refused) {
    fuzz::check_refusal_line(refused.what(), file);
  } catch (const std::exception& e) {
    fuzz::finding("the session-script loader let another error out", e.what());
  }
  return 0;
}
