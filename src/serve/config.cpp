/*
 * Turns the [serve] table into a Config, or throws a ConfigError that names the setting it cannot
 * use. read_config first refuses unknown keys, then takes the settings through text and number,
 * which give the default for an absent key and refuse a wrong type or range. listen_on splits and
 * checks the address before the certificate rule is applied, because that rule depends on whether
 * the host is loopback. page_settings_json stands apart and writes the page's public settings as
 * JSON text.
 */
#include "serve/config.h"

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include "core/cloud/hall/protocol.h"

namespace quorvel::serve {
namespace {

[[noreturn]] void refuse(const std::string& where, const std::string& key, const std::string& expected) {
  throw ConfigError(where + ": serve." + key + ": expected " + expected);
}

// A key that is not listed here is refused, so a new setting has to be added here as well as read
// in read_config.
const char* const kKeys[] = {"listen",          "certificate",  "key",
                             "static",          "threads",      "max_connections",
                             "max_per_address", "idle_seconds", "handshake_seconds",
                             "message_cap",     "batch_ms",     "tap_interval_ms"};

std::string text(const toml::table& t, const std::string& where, const char* key, std::string fallback) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return fallback;
  if (!node->is_string()) refuse(where, key, "a text");
  return *node->value<std::string>();
}

// Both bounds are allowed values. The fallback is returned without a range check, and a TOML float
// such as 4.0 is refused because it is not an integer.
std::int64_t number(const toml::table& t, const std::string& where, const char* key, std::int64_t fallback,
                    std::int64_t low, std::int64_t high) {
  const toml::node* node = t.get(key);
  if (node == nullptr) return fallback;
  const auto range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  if (!node->is_integer()) refuse(where, key, range);
  const auto value = *node->value<std::int64_t>();
  if (value < low || value > high) refuse(where, key, range);
  return value;
}

// "host:port", "[v6]:port"; the host an address, or localhost.
void listen_on(Config& config, const std::string& where, const std::string& listen) {
  // The last colon divides host from port, so "[::1]:8080" gives "[::1]" and "8080". A colon in
  // first place would mean an empty host.
  const auto colon = listen.rfind(':');
  const auto expected = "ADDRESS:PORT, such as \"0.0.0.0:8443\" or \"[::1]:8080\"";
  if (colon == std::string::npos || colon == 0) refuse(where, "listen", expected);
  std::string host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // make_address reads numeric addresses and looks up no names, so the one name allowed is
  // replaced before it.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code error;
  boost::asio::ip::make_address(host, error);
  if (error) refuse(where, "listen", expected);
  const std::string port = listen.substr(colon + 1);
  // The length and digit checks come before std::stoi, which therefore cannot throw here: 99999
  // still fits an int and then fails the comparison with 65535.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535)
    refuse(where, "listen", expected);
  config.host = host;
  config.port = static_cast<std::uint16_t>(std::stoi(port));
}

}  // namespace

bool loopback(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code error;
  const auto address = boost::asio::ip::make_address(host, error);
  return !error && address.is_loopback();
}

std::string page_settings_json(const PageSettings& page) {
  // An ordered_json keeps the keys in the order written here; the plain json type would sort them.
  const nlohmann::ordered_json j = {{"website", page.website},
                                    {"start_scene", page.start_scene},
                                    {"room", {{"live", page.room_live}, {"others", page.room_others}}}};
  return j.dump() + "\n";
}

Config read_config(const toml::table* table, const std::string& where, const std::filesystem::path& base) {
  // A null table is read as an empty one, so the defaults pass through the same checks as written
  // settings.
  const toml::table empty;
  const toml::table& t = table != nullptr ? *table : empty;
  for (const auto& [key, value] : t) {
    bool known = false;
    for (const char* k : kKeys) known = known || key.str() == k;
    if (!known) throw ConfigError(where + ": serve." + std::string(key.str()) + ": unknown setting");
  }
  Config c;
  listen_on(c, where, text(t, where, "listen", "127.0.0.1:8080"));
  const auto certificate = text(t, where, "certificate", "");
  const auto key = text(t, where, "key", "");
  // Exactly one of the two being empty is an error, and the message names the empty one: a
  // certificate without a key is reported as serve.key.
  if (certificate.empty() != key.empty())
    refuse(where, certificate.empty() ? "certificate" : "key",
           "a PEM file beside serve." + std::string(certificate.empty() ? "key" : "certificate"));
  if (!certificate.empty()) {
    // A relative path is taken below base; an absolute one replaces base, as the path operator
    // does.
    c.certificate = base / certificate;
    c.key = base / key;
  }
  if (certificate.empty() && !loopback(c.host))
    refuse(where, "certificate", "a PEM certificate and key (serve.key) to listen on an address other than loopback");
  if (auto folder = text(t, where, "static", ""); !folder.empty()) c.static_folder = base / folder;
  // The defaults come from Config's own initialisers, and the bounds keep the casts to int from
  // losing anything.
  c.threads = static_cast<int>(number(t, where, "threads", c.threads, 1, 64));
  c.max_connections = static_cast<int>(number(t, where, "max_connections", c.max_connections, 1, 1'000'000));
  c.max_per_address = static_cast<int>(number(t, where, "max_per_address", c.max_per_address, 1, 1'000'000));
  c.idle = std::chrono::seconds(number(t, where, "idle_seconds", c.idle.count(), 2, 3600));
  c.handshake = std::chrono::seconds(number(t, where, "handshake_seconds", c.handshake.count(), 1, 60));
  c.message_cap = static_cast<std::size_t>(number(t, where, "message_cap", static_cast<std::int64_t>(c.message_cap),
                                                  256, static_cast<std::int64_t>(cloud::hall::kMessageCap)));
  c.batch = std::chrono::milliseconds(number(t, where, "batch_ms", c.batch.count(), 0, 200));
  c.tap_interval = std::chrono::milliseconds(number(t, where, "tap_interval_ms", c.tap_interval.count(), 0, 10'000));
  return c;
}

}  // namespace quorvel::serve
