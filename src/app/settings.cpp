#include "app/settings.h"

#include <cstdlib>

#include "app/exit_codes.h"
#include "speakers/website.h"

namespace quorvel::app {
namespace {

[[noreturn]] void refuse(const std::string& where, const std::string& key, std::string_view expected) {
  throw Refused(where + ": " + key + ": expected " + std::string(expected));
}

void allow_keys(const toml::table& table, const std::string& where, const std::string& prefix,
                std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : table) {
    bool known = false;
    for (auto k : allowed) known = known || key.str() == k;
    if (!known) throw Refused(where + ": " + prefix + std::string(key.str()) + ": unknown setting");
  }
}

// `prefix` names the key's table in messages.
std::optional<bool> flag(const toml::table& table, const std::string& where, const std::string& prefix,
                         const std::string& key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_boolean()) refuse(where, prefix + key, "true or false");
  return node->value<bool>();
}

std::optional<std::string> text(const toml::table& table, const std::string& where, const std::string& key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_string()) refuse(where, key, "a text");
  return node->value<std::string>();
}

bool eleven_digits(const std::string& code) {
  if (code.size() != 11) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path settings_file(const std::optional<std::filesystem::path>& explicit_file) {
  if (explicit_file) return *explicit_file;
  if (auto from_env = env("QUORVEL_SETTINGS"); from_env && !from_env->empty()) return *from_env;
  return "config/quorvel.toml";
}


DatabaseSettings database_settings(const toml::table& table, const std::string& where,
                                   const std::filesystem::path& base) {
  allow_keys(table, where, "database.", {"backend", "path", "url", "watch"});
  DatabaseSettings db;
  if (auto backend = text(table, where, "backend")) db.backend = *backend;
  if (db.backend != "sqlite" && db.backend != "postgres")
    refuse(where, "database.backend", "\"sqlite\" or \"postgres\"");
  db.path = base / text(table, where, "path").value_or("../quorvel.db");
  db.url = text(table, where, "url").value_or("");
  if (auto url = env("QUORVEL_DATABASE_URL"); url && !url->empty()) db.url = *url;
  db.watch = text(table, where, "watch").value_or("push");
  if (db.watch != "push" && db.watch != "poll") refuse(where, "database.watch", "\"push\" or \"poll\"");
  if (db.backend == "postgres" && db.url.empty())
    refuse(where, "database.url", "a libpq URI (or QUORVEL_DATABASE_URL)");
  return db;
}

Settings load_settings(const std::filesystem::path& file) {
  const std::string where = file.string();
  toml::table root;
  try {
    root = toml::parse_file(file.string());
  } catch (const toml::parse_error& e) {
    throw Refused(where + ": not a valid settings file (line " +
                  std::to_string(e.source().begin.line) + ": " + std::string(e.description()) + ")");
  }
  allow_keys(root, where, "", {"access_code", "website", "start_scene", "scenes", "database", "camera", "room"});
  const std::filesystem::path base = file.parent_path();
  Settings s;
  s.file = file;
  s.access_code = env("QUORVEL_ACCESS_CODE").value_or(text(root, where, "access_code").value_or(""));
  if (!eleven_digits(s.access_code)) refuse(where, "access_code", "exactly 11 digits");
  s.website = text(root, where, "website").value_or("");
  if (auto problem = speakers::check_website(s.website)) throw Refused(where + ": " + *problem);
  s.start_scene = text(root, where, "start_scene").value_or("entry");
  s.scenes = base / text(root, where, "scenes").value_or("../scenes");
  const toml::node* db = root.get("database");
  if (db != nullptr && !db->is_table()) refuse(where, "database", "a table");
  s.database = database_settings(db != nullptr ? *db->as_table() : toml::table{}, where, base);
  if (const toml::node* room = root.get("room")) {
    if (!room->is_table()) refuse(where, "room", "a table");
    allow_keys(*room->as_table(), where, "room.", {"live", "others"});
    s.room.live = flag(*room->as_table(), where, "room.", "live").value_or(true);
    s.room.others = flag(*room->as_table(), where, "room.", "others").value_or(true);
  }
  if (const toml::node* camera = root.get("camera")) {
    if (!camera->is_table()) refuse(where, "camera", "a table");
    allow_keys(*camera->as_table(), where, "camera.", {"source"});
    if (auto source = text(*camera->as_table(), where, "source"))
      s.camera_source = (base / *source).lexically_normal().string();
  }
  return s;
}

}  // namespace quorvel::app
