/*
 * Turns a TOML settings file and a few environment variables into one checked Settings value, or
 * throws Refused with a message that says where the fault lies. load_settings parses the file,
 * rejects unknown keys, then fills the result section by section. The small readers tell an absent
 * key, for which the caller picks the default, from one of the wrong kind, which is refused.
 * Messages start with the `where` handed down through the calls, and relative paths inside the
 * file are joined to `base`, its directory. The hall backend branches off early and follows its
 * own stricter rules.
 */
#include "app/settings.h"

#include <cstdlib>

#include "app/exit_codes.h"
#include "core/cloud/database.h"
#include "core/cloud/hall/endpoint.h"
#include "core/scenes/user_file.h"
#include "core/speakers/website.h"

namespace quorvel::app {
namespace {

// The TOML library's description of a syntax error quotes what it saw,
// line feeds too: a refusal stays one line.
std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    // A plain char may be signed: a UTF-8 byte such as 0xc3 would then be negative, count as below
    // 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      // The byte's two halves index kHex: 0x1b gives 1 and b, written as \x1b.
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    } else {
      line += c;
    }
  }
  return line;
}

// Takes no value, only the key and what was expected, so it can be used for the access code and
// for URLs that hold a password.
[[noreturn]] void refuse(const std::string& where, const std::string& key, std::string_view expected) {
  throw Refused(where + ": " + key + ": expected " + std::string(expected));
}

// Stops at the first key outside `allowed`, so a misspelt optional setting is refused instead of
// quietly falling back to its default. It looks at this table's own keys only; a nested table
// needs its own call.
void allow_keys(const toml::table& table, const std::string& where, const std::string& prefix,
                std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : table) {
    bool known = false;
    for (auto k : allowed) known = known || key.str() == k;
    if (!known) throw Refused(where + ": " + prefix + std::string(key.str()) + ": unknown setting");
  }
}

// What a value is, in the words of the session scripts' messages: its
// kind, never the value itself (it may be a password).
std::string kind_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a text";
    case toml::node_type::integer:
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

[[noreturn]] void refuse_kind(const std::string& where, const std::string& key, std::string_view expected,
                              const toml::node& node) {
  refuse(where, key, std::string(expected) + ", got " + kind_of(node));
}

// `prefix` names the key's table in messages ("database.", "room.", or
// nothing at the top level), as every message about a key does.
std::optional<bool> flag(const toml::table& table, const std::string& where, const std::string& prefix,
                         const std::string& key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  // The kind is tested before the value is taken, so `live = 1` is refused rather than converted.
  if (!node->is_boolean()) refuse_kind(where, prefix + key, "true or false", *node);
  return node->value<bool>();
}

std::optional<std::string> text(const toml::table& table, const std::string& where, const std::string& prefix,
                                const std::string& key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_string()) refuse_kind(where, prefix + key, "a text", *node);
  return node->value<std::string>();
}

std::optional<std::string> database_text(const toml::table& table, const std::string& where, const std::string& key) {
  return text(table, where, "database.", key);
}

bool eleven_digits(const std::string& code) {
  if (code.size() != 11) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

// Unset gives nullopt, set but empty gives an empty string, and callers differ on the latter: the
// settings path and the database URL ignore it, the access code refuses it.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The file's URL or the environment's, checked whichever backend is chosen
// (`play --backend` may switch to it); a refusal names where it came from.
std::string database_url(const toml::table& table, const std::string& where) {
  std::string url = database_text(table, where, "url").value_or("");
  std::string source = where + ": database.url";
  // The file's url has had its kind checked by now even if the environment replaces it. An empty
  // variable counts as unset, so it cannot blank the file's URL.
  if (auto from_env = env("QUORVEL_DATABASE_URL"); from_env && !from_env->empty()) {
    url = *from_env;
    source = "QUORVEL_DATABASE_URL";
  }
  // The hall's URL may stand here too, for `play --backend hall`.
  if (url.rfind("ws", 0) == 0) {
    try {
      cloud::hall::parse_endpoint(url);
    } catch (const cloud::DatabaseError& e) {
      throw Refused(source + ": " + e.what());
    }
  } else if (!url.empty() && !cloud::valid_postgres_url(url)) {
    // The URL itself stays out of the message, as it may hold a password. An empty one passes
    // here, because whether it is needed depends on the backend, which database_settings checks.
    throw Refused(source + ": expected a libpq URI");
  }
  return url;
}

// The environment's code, else the file's.
std::string access_code(const toml::table& root, const std::string& where) {
  // A variable that is set wins outright: a malformed one is refused, with no fallback to the
  // file, and the file's own code is then not looked at.
  if (auto code = env("QUORVEL_ACCESS_CODE")) {
    if (!eleven_digits(*code)) throw Refused("QUORVEL_ACCESS_CODE: expected exactly 11 digits");
    return *code;
  }
  // An absent code becomes an empty text, which fails the digit test, so one message serves for
  // both missing and malformed.
  std::string code = text(root, where, "", "access_code").value_or("");
  if (!eleven_digits(code)) refuse(where, "access_code", "exactly 11 digits");
  return code;
}

}  // namespace

// The default is relative to the working directory, unlike paths inside the file, which are
// relative to the file's directory.
std::filesystem::path settings_file(const std::optional<std::filesystem::path>& explicit_file) {
  if (explicit_file) return *explicit_file;
  if (auto from_env = env("QUORVEL_SETTINGS"); from_env && !from_env->empty()) return *from_env;
  return "config/quorvel.toml";
}

namespace {

// A device of the hall holds no database credentials: no file, no libpq
// URI, no replica; its url is the service's.
DatabaseSettings hall_settings(const toml::table& table, const std::string& where, const std::filesystem::path& base) {
  // Presence alone is refused, even with an empty value.
  for (const char* key : {"path", "read_url"})
    if (table.contains(key))
      throw Refused(where + ": database." + key + ": not for the hall backend (a hall device holds no database " +
                    "credentials)");
  DatabaseSettings db;
  db.backend = "hall";
  // Read from the table alone: QUORVEL_DATABASE_URL plays no part once the backend is the hall.
  db.url = database_text(table, where, "url").value_or("");
  if (db.url.empty()) refuse(where, "database.url", "the hall's wss://HOST:PORT");
  try {
    cloud::hall::parse_endpoint(db.url);
  } catch (const cloud::DatabaseError& e) {
    throw Refused(where + ": database.url: " + e.what());
  }
  // An absolute path replaces `base` in the join. Normalising works on the text without touching
  // the disk: "config" and "../certs/ca.pem" give "certs/ca.pem".
  if (auto ca = database_text(table, where, "ca")) db.ca = (base / *ca).lexically_normal();
  db.watch = database_text(table, where, "watch").value_or("push");
  if (db.watch != "push" && db.watch != "poll") refuse(where, "database.watch", "\"push\" or \"poll\"");
  return db;
}

}  // namespace

DatabaseSettings database_settings(const toml::table& table, const std::string& where,
                                   const std::filesystem::path& base) {
  // The keys of all three backends are accepted here, so that one used with the wrong backend gets
  // a message of its own rather than "unknown setting".
  allow_keys(table, where, "database.", {"backend", "path", "url", "read_url", "watch", "ca"});
  DatabaseSettings db;
  if (auto backend = database_text(table, where, "backend")) db.backend = *backend;
  if (db.backend == "hall") return hall_settings(table, where, base);
  if (db.backend != "sqlite" && db.backend != "postgres")
    refuse(where, "database.backend", "\"sqlite\", \"postgres\" or \"hall\"");
  if (table.contains("ca")) refuse(where, "database.ca", "no value unless database.backend is \"hall\"");
  // Filled in for postgres as well. With the base "config" the default is config/../quorvel.db,
  // beside the config directory.
  db.path = base / database_text(table, where, "path").value_or("../quorvel.db");
  db.url = database_url(table, where);
  db.watch = database_text(table, where, "watch").value_or("push");
  if (db.watch != "push" && db.watch != "poll") refuse(where, "database.watch", "\"push\" or \"poll\"");
  // database_url lets a hall URL through for the sake of `--backend`, but postgres itself cannot
  // run on one.
  if (db.backend == "postgres" && (db.url.empty() || db.url.rfind("ws", 0) == 0))
    refuse(where, "database.url", "a libpq URI (or QUORVEL_DATABASE_URL)");
  db.read_url = database_text(table, where, "read_url").value_or("");
  if (!db.read_url.empty() && db.backend != "postgres")
    refuse(where, "database.read_url", "no value unless database.backend is \"postgres\"");
  return db;
}

Settings load_settings(const std::filesystem::path& file) {
  const std::string where = file.string();
  toml::table root;
  try {
    root = toml::parse(scenes::read_user_file(file, kLargestSettingsFile), file.string());
  } catch (const toml::parse_error& e) {
    // Only syntax errors are translated here; whatever read_user_file throws reaches the caller
    // unchanged.
    throw Refused(where + ": not a valid settings file (line " + std::to_string(e.source().begin.line) + ": " +
                  one_line(e.description()) + ")");
  }
  allow_keys(root, where, "",
             {"access_code", "website", "start_scene", "scenes", "database", "camera", "room", "serve"});
  // For "config/quorvel.toml" this is "config"; for a bare file name it is empty, and the joined
  // paths are then relative to the working directory.
  const std::filesystem::path base = file.parent_path();
  Settings s;
  s.file = file;
  s.access_code = access_code(root, where);
  s.website = text(root, where, "", "website").value_or("");
  if (auto problem = speakers::check_website(s.website)) throw Refused(where + ": " + *problem);
  s.start_scene = text(root, where, "", "start_scene").value_or("entry");
  s.scenes = base / text(root, where, "", "scenes").value_or("../scenes");
  const toml::node* db = root.get("database");
  if (db != nullptr && !db->is_table()) refuse_kind(where, "database", "a table", *db);
  // Without a [database] table an empty one goes through the same checks, so the defaults and the
  // environment's URL still apply.
  s.database = database_settings(db != nullptr ? *db->as_table() : toml::table{}, where, base);
  if (const toml::node* room = root.get("room")) {
    if (!room->is_table()) refuse_kind(where, "room", "a table", *room);
    allow_keys(*room->as_table(), where, "room.", {"live", "others"});
    s.room.live = flag(*room->as_table(), where, "room.", "live").value_or(true);
    s.room.others = flag(*room->as_table(), where, "room.", "others").value_or(true);
  }
  // get_as below gives null for a value of another kind just as for an absent one, so without this
  // test `serve = 1` would pass as no table at all.
  if (const toml::node* serve = root.get("serve"); serve != nullptr && !serve->is_table())
    refuse(where, "serve", "a table");
  try {
    s.serve = serve::read_config(root.get_as<toml::table>("serve"), where, base);
  } catch (const serve::ConfigError& e) {
    throw Refused(e.what());
  }
  // Both assignments must follow read_config, whose result replaces the whole of s.serve. The page
  // settings also need the website, start scene and room values read above.
  s.serve.access_code = s.access_code;
  s.serve.page_settings = serve::page_settings_json({s.website, s.start_scene, s.room.live, s.room.others});
  if (const toml::node* camera = root.get("camera")) {
    if (!camera->is_table()) refuse_kind(where, "camera", "a table", *camera);
    allow_keys(*camera->as_table(), where, "camera.", {"source"});
    if (auto source = text(*camera->as_table(), where, "camera.", "source"))
      s.camera_source = (base / *source).lexically_normal().string();
  }
  return s;
}

}  // namespace quorvel::app
