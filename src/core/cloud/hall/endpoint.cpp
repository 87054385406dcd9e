#include "core/cloud/hall/endpoint.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "core/cloud/database.h"

namespace quorvel::cloud::hall {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw DatabaseError("hall url: " + why); }

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool valid_port(std::string_view port) {
  // At most five digits reach stoi, so it can neither overflow nor throw.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int n = std::stoi(std::string(port));
  return n > 0 && n < 65536;
}

}  // namespace

bool loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

Endpoint parse_endpoint(std::string_view url) {
  Endpoint e;
  if (url.rfind("wss://", 0) == 0) {
    url.remove_prefix(6);
  } else if (url.rfind("ws://", 0) == 0) {
    url.remove_prefix(5);
    e.tls = false;
  } else {
    refuse("expected wss://HOST:PORT");
  }
  const auto slash = url.find('/');
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  if (!path.empty() && path != "/" && path != "/hall") refuse("the path must be /hall or none");
  std::string_view authority = url.substr(0, slash);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) refuse("an IPv6 address needs its closing ]");
    // Stored without brackets: [::1]:8443 gives host ::1 and port 8443.
    e.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') refuse("expected :PORT after the address");
    if (!rest.empty()) port = rest.substr(1);
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(e.host, ec);
    if (ec) refuse("not an IPv6 address");
  } else {
    // Splits at the first colon, so an unbracketed ::1 leaves an empty host and is refused.
    const auto colon = authority.find(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (e.host.empty() || !std::all_of(e.host.begin(), e.host.end(), host_char))
      refuse("expected a host name or address");
  }
  if (e.host.empty()) refuse("expected a host");
  // Without this, "host:" would silently get the default port.
  if (port.empty() && authority.find(':') != std::string_view::npos && authority.front() != '[')
    refuse("expected a port after :");
  if (!port.empty() && !valid_port(port)) refuse("the port must be 1 to 65535");
  e.port = port.empty() ? (e.tls ? "443" : "80") : std::string(port);
  if (!e.tls && !loopback_host(e.host)) refuse("ws:// (without TLS) is only for a loopback host; use wss://");
  return e;
}

}  // namespace quorvel::cloud::hall
