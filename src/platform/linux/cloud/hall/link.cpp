// The hall's WebSocket, plain or over TLS (platform/linux/beast/stream.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

#include "core/cloud/database.h"
#include "core/cloud/hall/protocol.h"
#include "platform/linux/beast/stream.h"
#include "platform/linux/cloud/hall/link.h"

namespace quorvel::cloud::hall {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {

class StreamLink final : public Link {
 public:
  // Takes a stream that is ready for the WebSocket handshake: plain_link() and tls_link() below
  // see to the expiry and the TLS handshake first.
  explicit StreamLink(quorvel::beast::Stream stream) : ws_(std::move(stream)) {}

  asio::awaitable<void> handshake(const std::string& host, const std::string& path) override {
    // Set before the handshake because the first bound, 5 s, covers the handshake itself; the last
    // value turns on the pings that keep a quiet connection alive.
    ws_.set_option(websocket::stream_base::timeout{kConnectBound, kSilenceBound, true});
    ws_.read_message_max(kMessageCap);
    ws_.text(true);
    co_await ws_.async_handshake(host, path, asio::use_awaitable);
  }

  asio::awaitable<void> write(const std::string& message) override {
    // The asio buffer only refers to the text, so the caller's string has to live until this write
    // ends.
    co_await ws_.async_write(asio::buffer(message), asio::use_awaitable);
  }

  asio::awaitable<void> read(boost::beast::flat_buffer& buffer) override {
    co_await ws_.async_read(buffer, asio::use_awaitable);
  }

  void close() override { ws_.next_layer().close(); }

 private:
  websocket::stream<quorvel::beast::Stream> ws_;
};

}  // namespace

std::unique_ptr<Link> plain_link(boost::beast::tcp_stream tcp) {
  tcp.expires_never();
  return std::make_unique<StreamLink>(quorvel::beast::Stream::plain(std::move(tcp)));
}

asio::awaitable<std::unique_ptr<Link>> tls_link(boost::beast::tcp_stream& tcp, asio::ssl::context& tls,
                                                const std::string& host) {
  auto stream = quorvel::beast::Stream::tls(std::move(tcp), tls);
  // Settled before the handshake, so a host that cannot be named is never spoken to.
  if (!stream.expect_host(host)) throw DatabaseError("cannot name the host for TLS");
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  // Lifted only now, so that the caller's expiry can still bound the TLS handshake; from here the
  // WebSocket keeps its own timeouts.
  stream.expires_never();
  co_return std::make_unique<StreamLink>(std::move(stream));
}

}  // namespace quorvel::cloud::hall
