#include "app/exit_codes.h"

#include "platform/engine/engine.h"

namespace quorvel::app {

ExitCode exit_code_for(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Refused&) {
    return ExitCode::refused;
  } catch (const engine::SceneError&) {
    return ExitCode::refused;
  } catch (...) {
    return ExitCode::check_failed;
  }
}

}  // namespace quorvel::app
