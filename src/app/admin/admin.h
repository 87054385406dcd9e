#pragma once
// The organisers' commands on the document database, on either backend:
//
//   quorvel db init                         the table and the five reaction documents
//   quorvel db get COLLECTION DOCUMENT      its fields as one JSON object (1: no such document)
//   quorvel db set COLLECTION DOCUMENT JSON replaces its fields, creating it if needed
//   quorvel db delete COLLECTION DOCUMENT   (1: no such document)
//   quorvel codes add CODE... | --file F    the valid sync codes (documents of "Corvanthe")
//   quorvel codes list                      one a line, in id order
//   quorvel codes remove CODE...            (1: one of them was not there)
//   quorvel room [on|off]                   the room's reactions: switched, or which it is
//
// A failure leaves the command as an app::CommandError carrying the refusal,
// failed check or database error and the one line that reports it.

#include <functional>
#include <iostream>
#include <ostream>

#include "core/cloud/database.h"
#include "core/sync/code_collection.h"

// Declared only: CLI11 is header-only, and every file that includes it
// compiles the parts it uses again (seconds a file); the files that build
// command lines include it themselves.
namespace CLI {
class App;
}

namespace quorvel::app::admin {

using sync::kCodeCollection;

struct AdminContext {
  // Loads the settings' database; throws (a refused setting) with a message
  // fit for the user.
  std::function<cloud::DatabaseConfig()> database_config;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;  // the codes that `codes remove` did not find
};

// Registers `db`, `codes` and `room` on `app`; their callbacks do the work when
// the command line is parsed.
void add_commands(CLI::App& app, AdminContext& ctx);

}  // namespace quorvel::app::admin
