#pragma once
// The hall's WebSocket as the Session's coroutines see it, plain or over
// TLS: Beast's WebSocket is compiled in link.cpp, once for both kinds of
// stream (platform/linux/beast/stream.h), the Session's coroutines in
// session.cpp.

#include <chrono>
#include <memory>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#pragma GCC diagnostic pop

namespace quorvel::cloud::hall {

inline constexpr auto kConnectBound = std::chrono::seconds(5);
// Without a frame for this long the connection is taken for dead; a ping
// goes out at half of it.
inline constexpr auto kSilenceBound = std::chrono::seconds(10);

class Link {
 public:
  virtual ~Link() = default;
  // Sets the connection's bounds and opens the WebSocket at `path` of
  // `host` (a "name:port").
  virtual boost::asio::awaitable<void> handshake(const std::string& host, const std::string& path) = 0;
  // One text message; one message into `buffer`.
  virtual boost::asio::awaitable<void> write(const std::string& message) = 0;
  virtual boost::asio::awaitable<void> read(boost::beast::flat_buffer& buffer) = 0;
  // Closes the socket at once: what waits on it ends.
  virtual void close() = 0;
};

// Over a connected stream.
std::unique_ptr<Link> plain_link(boost::beast::tcp_stream tcp);
// TLS to `host` over `tcp` (taken; its name checked against the
// certificate), shaken hands;
// throws DatabaseError when the host cannot be named for TLS.
boost::asio::awaitable<std::unique_ptr<Link>> tls_link(boost::beast::tcp_stream& tcp, boost::asio::ssl::context& tls,
                                                       const std::string& host);

}  // namespace quorvel::cloud::hall
