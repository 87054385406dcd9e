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
// Exit status: 0 done, 1 a check failed (or the database failed the
// request), 2 refused input; every failure is one line on `err`.

#include <functional>
#include <iostream>
#include <ostream>

#include <CLI/CLI.hpp>

#include "platform/cloud/database.h"
#include "sync/code_collection.h"

namespace quorvel::admin {

using sync::kCodeCollection;

struct AdminContext {
  // Loads the settings' database; throws (a refused setting) with a message
  // fit for the user.
  std::function<cloud::DatabaseConfig()> database_config;
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Set by the command that ran.
  int exit_status = 0;
};

// Registers `db`, `codes` and `room` on `app`; their callbacks do the work when
// the command line is parsed, and leave the status in ctx.
void add_commands(CLI::App& app, AdminContext& ctx);

}  // namespace quorvel::admin
