/*
 * Implements Link once for whichever WebSocket type it is given, built in place from the
 * constructor's arguments. handshake() sets the timeouts, the message cap and text mode before it
 * opens the WebSocket; after that write() and read() each carry one whole message.
 */
#pragma once
// A Link over one kind of Beast WebSocket stream: included by the file of
// that kind alone (link.h).

#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "core/cloud/hall/protocol.h"
#include "platform/linux/cloud/hall/link.h"

namespace quorvel::cloud::hall {

template <class Ws>
class StreamLink : public Link {
 public:
  template <class... Args>
  explicit StreamLink(Args&&... args) : ws_(std::forward<Args>(args)...) {}

  // Lets a factory reach the layers underneath, for a TLS handshake that must come before
  // handshake().
  Ws& ws() { return ws_; }

  boost::asio::awaitable<void> handshake(const std::string& host, const std::string& path) override {
    namespace websocket = boost::beast::websocket;
    ws_.set_option(websocket::stream_base::timeout{kConnectBound, kSilenceBound, true});
    ws_.read_message_max(kMessageCap);
    ws_.text(true);
    co_await ws_.async_handshake(host, path, boost::asio::use_awaitable);
  }

  boost::asio::awaitable<void> write(const std::string& message) override {
    co_await ws_.async_write(boost::asio::buffer(message), boost::asio::use_awaitable);
  }

  boost::asio::awaitable<void> read(boost::beast::flat_buffer& buffer) override {
    co_await ws_.async_read(buffer, boost::asio::use_awaitable);
  }

  // Goes straight to the socket, with no close frame, so pending reads and writes end with an
  // error.
  void close() override { boost::beast::get_lowest_layer(ws_).close(); }

 private:
  Ws ws_;
};

}  // namespace quorvel::cloud::hall
