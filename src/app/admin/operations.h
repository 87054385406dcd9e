#pragma once
// The work behind the admin commands, apart from the command line. Input
// is checked before the database is touched; the database's requests are
// waited for (these are tools, not the app's main thread).

#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "core/cloud/database.h"

namespace quorvel::app::admin {

// Refused input gives exit status 2, a failed check 1.
using app::CheckFailed;
using app::Refused;

// A document id or collection name from the command line or a file.
void check_id(const std::string& what, const std::string& id);
// A sync code: an id that also fits on one line of `codes list`.
void check_code(const std::string& where, const std::string& code);
// One code a line (a leading byte-order mark and CR LF accepted, blank
// lines skipped), all checked.
std::vector<std::string> read_code_file(const std::filesystem::path& file);
// A JSON object of null, boolean, integer, number and text members.
cloud::Fields parse_fields(const std::string& json);

void db_init(cloud::Database& db, std::ostream& out);
void db_get(cloud::Database& db, const std::string& collection, const std::string& id, std::ostream& out);
void db_set(cloud::Database& db, const std::string& collection, const std::string& id, cloud::Fields fields);
void db_delete(cloud::Database& db, const std::string& collection, const std::string& id);
void codes_add(cloud::Database& db, const std::vector<std::string>& codes, std::ostream& out);
void codes_list(cloud::Database& db, std::ostream& out);
void codes_remove(cloud::Database& db, const std::vector<std::string>& codes, std::ostream& err);
// The organiser's switch for the room's reactions: sets it when `on` is
// given, then writes "on" or "off" as it stands.
void room_switch(cloud::Database& db, std::optional<bool> on, std::ostream& out);

}  // namespace quorvel::app::admin
