#pragma once
// Where the hall service listens, from the device's `url`:
// "wss://HOST[:PORT][/hall]", or "ws://..." for a loopback host only.

#include <string>
#include <string_view>

namespace quorvel::cloud::hall {

struct Endpoint {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::string port;
  bool tls = true;
};

// Throws DatabaseError naming what is wrong (never the URL: it is the
// settings' to show).
Endpoint parse_endpoint(std::string_view url);

// 127.0.0.0/8, ::1 or "localhost".
bool loopback_host(std::string_view host);

}  // namespace quorvel::cloud::hall
