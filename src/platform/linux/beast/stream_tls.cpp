// The stream over TLS.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include "platform/linux/beast/stream.h"

namespace quorvel::beast {

namespace {

bool is_address(const std::string& host) {
  error_code ec;
  net::ip::make_address(host, ec);
  return !ec;
}

class Tls final : public Stream::Layer {
 public:
  Tls(boost::beast::tcp_stream tcp, net::ssl::context& context) : stream_(std::move(tcp), context) {}

  // The TCP stream beneath the TLS one, so timeouts set and closes made through it act on the
  // connection itself, with no TLS shutdown first.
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
  // Has to run before the handshake, because the name goes out in the client's first message and
  // the certificate is checked during the exchange. A name that OpenSSL refuses, such as one over
  // 255 bytes, returns false before any verification is set up.
  bool expect_host(const std::string& host) override {
    // SNI, as SSL_set_tlsext_host_name does (a macro with a C cast).
    if (!is_address(host) && SSL_ctrl(stream_.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                      const_cast<char*>(host.c_str())) != 1)
      return false;
    // An address skips SNI but is still checked against the certificate. Both settings belong to
    // this one connection, so others made from the same context keep theirs.
    stream_.set_verify_mode(net::ssl::verify_peer);
    stream_.set_verify_callback(net::ssl::host_name_verification(host));
    return true;
  }
  void teardown(boost::beast::role_type role, Stream::Handler handler) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream_, on_stream(std::move(handler)));
  }

 private:
  boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
};

}  // namespace

// The flag is what is_tls() reports; it must agree with the kind of layer made here.
Stream Stream::tls(boost::beast::tcp_stream tcp, net::ssl::context& context) {
  return Stream(std::make_unique<Tls>(std::move(tcp), context), true);
}

}  // namespace quorvel::beast
