#include "operations.h"

#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "admin.h"
#include "core/cloud/json_fields.h"
#include "core/reactions/reaction_names.h"
#include "core/room/switch.h"

namespace quorvel::app::admin {

namespace {

using nlohmann::json;

// What some editors write at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

cloud::Value member_value(const std::string& name, const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return std::monostate{};
    case json::value_t::boolean:
      return j.get<bool>();
    case json::value_t::number_integer:
      return j.get<std::int64_t>();
    case json::value_t::number_unsigned:
      if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Refused("JSON member \"" + name + "\": an integer beyond 64 bits");
      return static_cast<std::int64_t>(j.get<std::uint64_t>());
    case json::value_t::number_float:
      return j.get<double>();
    case json::value_t::string:
      return j.get<std::string>();
    default:
      throw Refused("JSON member \"" + name + "\": expected text, a number, a boolean or null");
  }
}

// Creates the reaction's document with its field, or adds the field to a
// document that lacks it; an existing tally is never touched.
std::optional<cloud::Fields> with_reaction_field(const std::string& name, const cloud::DocumentSnapshot& doc) {
  if (doc.exists() && doc.fields().count(name) > 0) return std::nullopt;
  cloud::Fields fields = doc.fields();
  fields.emplace(name, std::string("0"));
  return fields;
}

}  // namespace

void check_id(const std::string& what, const std::string& id) {
  if (!cloud::valid_document_id(id)) throw Refused(what + ": expected non-empty UTF-8 text without NUL");
}

void check_code(const std::string& where, const std::string& code) {
  check_id(where, code);
  if (code.find_first_of("\r\n") != std::string::npos) throw Refused(where + ": a code is one line of text");
}

std::vector<std::string> read_code_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Refused("--file " + file.string() + ": cannot be read");
  std::vector<std::string> codes;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    check_code(file.string() + ":" + std::to_string(number), line);
    codes.push_back(line);
  }
  return codes;
}

cloud::Fields parse_fields(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw Refused("JSON: not valid JSON");
  if (!j.is_object()) throw Refused("JSON: expected an object");
  cloud::Fields fields;
  for (auto it = j.begin(); it != j.end(); ++it) fields.emplace(it.key(), member_value(it.key(), it.value()));
  return fields;
}

void db_init(cloud::Database& db, std::ostream& out) {
  cloud::await(db.ensure_schema());
  int added = 0;
  for (const std::string_view reaction : reactions::kReactionNames) {
    const std::string name(reaction);
    bool wrote = false;
    cloud::await(db.collection(std::string(reactions::kTallyCollection))
                     .document(name)
                     .transact([&](const cloud::DocumentSnapshot& doc) {
                       auto next = with_reaction_field(name, doc);
                       wrote = next.has_value();
                       return next;
                     }));
    added += wrote ? 1 : 0;
  }
  out << "database ready: " << db.describe() << " (" << added << " of 5 reaction tallies set up)\n";
}

void db_get(cloud::Database& db, const std::string& collection, const std::string& id, std::ostream& out) {
  const auto exact = cloud::await(db.collection(collection).document(id).get_exact_json());
  if (!exact) throw CheckFailed("no document " + collection + "/" + id);
  out << *exact << "\n";
}

void db_set(cloud::Database& db, const std::string& collection, const std::string& id, cloud::Fields fields) {
  cloud::await(db.collection(collection).document(id).set(std::move(fields)));
}

void db_delete(cloud::Database& db, const std::string& collection, const std::string& id) {
  if (!cloud::await(db.collection(collection).document(id).remove()))
    throw CheckFailed("no document " + collection + "/" + id);
}

void codes_add(cloud::Database& db, const std::vector<std::string>& codes, std::ostream& out) {
  const std::size_t created = cloud::await(db.collection(kCodeCollection).create_missing(codes));
  out << created << (created == 1 ? " code" : " codes") << " added to " << kCodeCollection << ", "
      << codes.size() - created << " already there\n";
}

void codes_list(cloud::Database& db, std::ostream& out) {
  const cloud::QuerySnapshot codes = cloud::await(db.collection(kCodeCollection).get());
  for (const auto& doc : codes.documents()) out << doc.id() << "\n";
}

void codes_remove(cloud::Database& db, const std::vector<std::string>& codes, std::ostream& err) {
  std::vector<cloud::Task<bool>> removals;
  for (const auto& code : codes) removals.push_back(db.collection(kCodeCollection).document(code).remove());
  int missing = 0;
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (!cloud::await(removals[i])) {
      err << "no code " << codes[i] << "\n";
      ++missing;
    }
  if (missing > 0) throw CheckFailed(std::to_string(missing) + " of the codes were not there");
}

void room_switch(cloud::Database& db, std::optional<bool> on, std::ostream& out) {
  auto doc = db.collection(std::string(room::kRoomCollection)).document(std::string(room::kSwitchDocument));
  if (on) cloud::await(doc.set({{std::string(room::kReactionsField), *on}}));
  out << (room::reactions_on(cloud::await(doc.get())) ? "on" : "off") << "\n";
}

}  // namespace quorvel::app::admin
