#pragma once
// The `[serve]` settings of the hall service: where it listens, its TLS
// certificate and key, the page's folder, and its limits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <toml++/toml.h>

namespace quorvel::serve {

// A `[serve]` value that cannot be used; the message names the setting,
// never a secret.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Config {
  std::string host = "127.0.0.1";  // the listen address
  std::uint16_t port = 8080;
  std::filesystem::path certificate;            // PEM chain; with `key`, TLS on every connection
  std::filesystem::path key;                    // PEM private key
  std::filesystem::path static_folder;          // the page; empty: none
  int threads = 4;                              // threads serving connections
  int max_connections = 20000;                  // at once, in all
  int max_per_address = 256;                    // at once, from one client address
  std::chrono::seconds idle{60};                // silent this long (pings unanswered): dropped
  std::chrono::seconds handshake{10};           // TLS and the HTTP request, each within this
  std::size_t message_cap = 4096;               // bytes of one message, at most the protocol's cap
  std::chrono::milliseconds batch{30};          // taps of one reaction, bucket and speaker added up this long
  std::chrono::milliseconds tap_interval{150};  // one tap per reaction per device at most this often
  std::string access_code;                      // a secret: the event's, from the settings
  std::string page_settings;                    // the page's config.json (page_settings_json); empty: the folder's
};

// What a page may know of the app's settings, for its config.json: the
// speakers' website, the scene it starts with, the room's switches.
// Nothing secret: whatever is in a page can be read.
struct PageSettings {
  std::string website;
  std::string start_scene = "entry";
  bool room_live = true;
  bool room_others = true;
};

// {"website": ..., "start_scene": ..., "room": {"live": ..., "others": ...}}
std::string page_settings_json(const PageSettings& page);

// Reads `[serve]` (none: the defaults) with paths against `base`; `where`
// names the file in messages. Checks that a listen address other than
// loopback has a certificate and a key.
Config read_config(const toml::table* table, const std::string& where, const std::filesystem::path& base);

// Whether `host` is a loopback address (127.0.0.0/8, ::1, "localhost").
bool loopback(const std::string& host);

}  // namespace quorvel::serve
