#pragma once
// One client connection: its HTTP requests (the page's files), then, when
// it asks for the hall at kPath, its WebSocket, whose messages go to the
// API. The connection's code is compiled per kind of stream, plain and TLS
// (streams.h); the server sees only these two starts.

#include <atomic>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#pragma GCC diagnostic pop

#include "serve/api.h"
#include "serve/config.h"
#include "serve/files.h"

namespace quorvel::serve {

// What every session of one service shares.
struct Services {
  const Config& config;
  Api& api;
  std::atomic<bool>& stopping;
  std::atomic<int>& unsent;  // messages queued on some connection, not yet written
  PageFiles* files;          // the page; null: none served
};

// Serves one accepted connection until it ends; `ticket` (its admission)
// is held as long.
void start_plain_session(boost::asio::ip::tcp::socket socket, Services& services, std::shared_ptr<void> ticket);
void start_tls_session(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls, Services& services,
                       std::shared_ptr<void> ticket);

}  // namespace quorvel::serve
