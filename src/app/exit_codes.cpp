/*
 * Sorts an error by rethrowing it and letting the catch clauses match its type, so both functions
 * need a non-null pointer. Types not listed end as `unexpected`.
 */
#include "app/exit_codes.h"

#include "core/cloud/database.h"
#include "core/engine/engine.h"

namespace quorvel::app {

ExitCode exit_code_for(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CommandError& e) {
    // Judged by what it carries: a wrapped CheckFailed gives 1.
    return exit_code_for(e.cause());
  } catch (const Refused&) {
    return ExitCode::refused;
  } catch (const engine::SceneError&) {
    return ExitCode::refused;
  } catch (const CheckFailed&) {
    return ExitCode::check_failed;
  } catch (const cloud::DatabaseError&) {
    return ExitCode::check_failed;
  } catch (...) {
    return ExitCode::unexpected;
  }
}

std::string error_line(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CommandError& e) {
    // Already names its command, so no prefix.
    return e.what();
  } catch (const std::exception& e) {
    return std::string("quorvel: ") + e.what();
  } catch (...) {
    return "quorvel: an error that names no reason";
  }
}

}  // namespace quorvel::app
