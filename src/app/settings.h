#pragma once
// The settings file (config/quorvel.toml): read once at start and checked
// whole; a missing or malformed value is refused with one line that names
// the setting and what is expected, never its value when it is a secret.

#include <filesystem>
#include <optional>
#include <string>

#include <toml++/toml.h>

#include "serve/config.h"

namespace quorvel::app {

struct DatabaseSettings {
  std::string backend = "sqlite";  // "sqlite", "postgres" or "hall"
  std::filesystem::path path;      // sqlite: the database file
  std::string url;                 // postgres: a libpq URI (may hold a password); hall: wss://HOST:PORT
  std::string read_url = {};       // postgres, optional: a streaming replica for reads
  std::string watch = "push";      // how the room feed hears of changes: "push" or "poll"
  std::filesystem::path ca = {};   // hall, optional: PEM certificates to trust beyond the system's
};

struct RoomSettings {
  bool live = true;    // false: no room feed at all
  bool others = true;  // false: no room emoji for others' reactions
};

struct Settings {
  std::filesystem::path file;
  std::string access_code;  // a secret: never logged, shown or echoed
  std::string website;
  std::string start_scene = "entry";
  std::filesystem::path scenes;
  DatabaseSettings database;
  RoomSettings room;
  std::optional<std::string> camera_source;
  serve::Config serve;  // `quorvel serve`; its access code is the one above
};

// The settings file to use: `explicit_file`, else $QUORVEL_SETTINGS, else
// config/quorvel.toml.
std::filesystem::path settings_file(const std::optional<std::filesystem::path>& explicit_file);

// Reads and checks a settings file, with the environment's overrides
// (QUORVEL_ACCESS_CODE, QUORVEL_DATABASE_URL); Refused when it cannot.
Settings load_settings(const std::filesystem::path& file);

// A [database] table on its own (a session script may bring one); relative
// paths are taken against `base`.
DatabaseSettings database_settings(const toml::table& table, const std::string& where,
                                   const std::filesystem::path& base);

}  // namespace quorvel::app
