#pragma once
// The event website whose speaker pages the video panels match: its base
// address (scheme and host, an optional port, nothing after), a setting.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::speakers {

// Provided to the engine as a service by the app.
struct Website {
  std::string base;
};

// Why `base` cannot be the website setting, or nothing when it can.
std::optional<std::string> check_website(std::string_view base);

}  // namespace quorvel::speakers
