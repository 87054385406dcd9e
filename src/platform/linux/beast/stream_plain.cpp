// The stream in the clear.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/post.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#pragma GCC diagnostic pop

#include "platform/linux/beast/stream.h"

namespace quorvel::beast {

namespace {

class Plain final : public Stream::Layer {
 public:
  explicit Plain(boost::beast::tcp_stream tcp) : stream_(std::move(tcp)) {}

  boost::beast::tcp_stream& tcp() override { return stream_; }
  void read_some(const Stream::Buffers<net::mutable_buffer>& buffers, Stream::IoHandler handler) override {
    // The erased handler has no executor of its own to offer; on_stream() binds it to the
    // stream's, so the completion runs there.
    stream_.async_read_some(buffers, on_stream(std::move(handler)));
  }
  void write_some(const Stream::Buffers<net::const_buffer>& buffers, Stream::IoHandler handler) override {
    stream_.async_write_some(buffers, on_stream(std::move(handler)));
  }
  void handshake(net::ssl::stream_base::handshake_type, Stream::Handler handler) override {
    // Posted, so the handler does not run inside the call that started the operation. The handler
    // can be moved but not copied, hence the move into a mutable lambda.
    net::post(stream_.get_executor(),
              [h = std::move(handler)]() mutable { std::move(h)(net::error::operation_not_supported); });
  }
  bool expect_host(const std::string&) override { return false; }
  void teardown(boost::beast::role_type role, Stream::Handler handler) override {
    using boost::beast::websocket::async_teardown;
    // Beast picks the teardown by the type of stream_, here the one for bare TCP.
    async_teardown(role, stream_, on_stream(std::move(handler)));
  }

 private:
  boost::beast::tcp_stream stream_;
};

}  // namespace

// The layer lives on the heap, so its address holds when the Stream is moved, for instance into a
// WebSocket stream.
Stream Stream::plain(boost::beast::tcp_stream tcp) { return Stream(std::make_unique<Plain>(std::move(tcp)), false); }

}  // namespace quorvel::beast
