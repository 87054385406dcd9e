#include "core/speakers/website.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quorvel::speakers {
namespace {

bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool is_scheme(std::string_view s) {
  return !s.empty() && alpha(s[0]) && std::all_of(s.begin(), s.end(), [](char c) {
    return alpha(c) || digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// A host name or address: letters, digits, "-" and "." (no user, no
// percent escapes), or a bracketed IPv6 address.
bool is_host(std::string_view h) {
  if (h.size() > 2 && h.front() == '[' && h.back() == ']')
    return std::all_of(h.begin() + 1, h.end() - 1, [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
    });
  return !h.empty() && h.front() != '.' && h.front() != '-' &&
         std::all_of(h.begin(), h.end(), [](char c) { return alpha(c) || digit(c) || c == '-' || c == '.'; });
}

bool is_port(std::string_view p) {
  return !p.empty() && p.size() <= 5 && std::all_of(p.begin(), p.end(), digit) && std::stoul(std::string(p)) >= 1 &&
         std::stoul(std::string(p)) <= 65535;
}

bool is_authority(std::string_view a) {
  auto colon = a.rfind(':');
  if (colon != std::string_view::npos && a.find(']', colon) == std::string_view::npos)
    return is_host(a.substr(0, colon)) && is_port(a.substr(colon + 1));
  return is_host(a);
}

// The value as a refusal shows it: control characters escaped, so that the
// refusal stays on its one line whatever the settings file holds.
std::string printable(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(u));
    out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : escaped;
  }
  return out;
}

}  // namespace

std::optional<std::string> check_website(std::string_view base) {
  const std::string shown = "website \"" + printable(base) + "\"";
  if (!base.empty() && base.back() == '/')
    return shown + " must not end with a slash: the speaker paths begin with one";
  auto sep = base.find("://");
  if (sep != std::string_view::npos && is_scheme(base.substr(0, sep)) && is_authority(base.substr(sep + 3)))
    return std::nullopt;
  return shown + " must be a scheme and host, such as https://event.example.org";
}

}  // namespace quorvel::speakers
