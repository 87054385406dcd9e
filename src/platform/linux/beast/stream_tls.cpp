// The stream over TLS.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include "platform/linux/beast/stream.h"

namespace quorvel::beast {

namespace {

class Tls final : public Stream::Layer {
 public:
  Tls(net::ip::tcp::socket socket, net::ssl::context& context) : stream_(std::move(socket), context) {}

  boost::beast::tcp_stream& tcp() override { return stream_.next_layer(); }
  void read_some(const Stream::Buffers<net::mutable_buffer>& buffers, Stream::IoHandler handler) override {
    stream_.async_read_some(buffers, on_stream(std::move(handler)));
  }
  void write_some(const Stream::Buffers<net::const_buffer>& buffers, Stream::IoHandler handler) override {
    stream_.async_write_some(buffers, on_stream(std::move(handler)));
  }
  void handshake(net::ssl::stream_base::handshake_type type, Stream::Handler handler) override {
    stream_.async_handshake(type, on_stream(std::move(handler)));
  }
  void teardown(boost::beast::role_type role, Stream::Handler handler) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream_, on_stream(std::move(handler)));
  }

 private:
  boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
};

}  // namespace

Stream Stream::tls(net::ip::tcp::socket socket, net::ssl::context& context) {
  return Stream(std::make_unique<Tls>(std::move(socket), context), true);
}

}  // namespace quorvel::beast
