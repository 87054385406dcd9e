#pragma once
// A connected TCP stream, in the clear or over TLS, behind one type, for
// Beast's HTTP and WebSocket code: instantiated for this type, that code
// serves both kinds at once (for each kind of stream it was compiled again,
// and over TLS at twice the cost). What differs, the reads and writes, the
// TLS handshake and the teardown, is virtual, compiled once here
// (stream_plain.cpp, stream_tls.cpp). A handler is handed to them erased
// and run on the stream's executor, where Beast's operations run theirs
// (Asio 1.81's any_completion_handler would keep its executor, but cannot
// post through it, and its reference count trips ThreadSanitizer).
//
//   auto s = quorvel::beast::Stream::tls(beast::tcp_stream(std::move(socket)), context);
//   boost::beast::websocket::stream<quorvel::beast::Stream> ws(std::move(s));

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // Asio's executors: see beast/CMakeLists.txt
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#pragma GCC diagnostic pop

namespace quorvel::beast {

namespace net = boost::asio;
using error_code = boost::system::error_code;

// A completion handler of any type, moved in, called once.
template <class... Results>
class ErasedHandler {
 public:
  template <class H>
  explicit ErasedHandler(H handler) : held_(std::make_unique<Held<H>>(std::move(handler))) {}

  void operator()(Results... results) {
    const auto held = std::move(held_);
    held->call(results...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(Results... results) = 0;
  };
  template <class H>
  struct Held final : Base {
    explicit Held(H h) : handler(std::move(h)) {}
    void call(Results... results) override { std::move(handler)(results...); }
    H handler;
  };
  std::unique_ptr<Base> held_;
};

class Stream {
 public:
  using executor_type = net::any_io_executor;
  using IoHandler = ErasedHandler<error_code, std::size_t>;
  using Handler = ErasedHandler<error_code>;

  // The first buffers of a sequence (a read or write may take fewer bytes
  // than asked), held by value so that an operation may keep a copy.
  template <class Buffer>
  class Buffers {
   public:
    template <class Sequence>
    explicit Buffers(const Sequence& sequence) {
      for (auto it = net::buffer_sequence_begin(sequence); it != net::buffer_sequence_end(sequence); ++it) {
        if (count_ == parts_.size()) break;
        parts_[count_++] = Buffer(*it);
      }
    }
    const Buffer* begin() const { return parts_.data(); }
    const Buffer* end() const { return parts_.data() + count_; }

   private:
    std::array<Buffer, 16> parts_{};
    std::size_t count_ = 0;
  };

  class Layer {
   public:
    virtual ~Layer() = default;
    virtual boost::beast::tcp_stream& tcp() = 0;
    virtual void read_some(const Buffers<net::mutable_buffer>& buffers, IoHandler handler) = 0;
    virtual void write_some(const Buffers<net::const_buffer>& buffers, IoHandler handler) = 0;
    virtual void handshake(net::ssl::stream_base::handshake_type type, Handler handler) = 0;
    virtual void teardown(boost::beast::role_type role, Handler handler) = 0;
    virtual bool expect_host(const std::string& host) = 0;

   protected:
    // `handler` as the stream's own operations take it: on the stream's
    // executor.
    template <class Erased>
    auto on_stream(Erased handler) {
      return net::bind_executor(tcp().get_executor(), std::move(handler));
    }
  };

  // Over a connected TCP stream.
  static Stream plain(boost::beast::tcp_stream tcp);
  static Stream tls(boost::beast::tcp_stream tcp, net::ssl::context& context);

  bool is_tls() const { return tls_; }
  // A TLS client's, before its handshake: names `host` for SNI (unless it
  // is an address) and checks the service's certificate for that name;
  // false when the host cannot be named.
  bool expect_host(const std::string& host) { return layer_->expect_host(host); }
  executor_type get_executor() noexcept { return layer_->tcp().get_executor(); }
  // The TCP stream under it.
  boost::beast::tcp_stream& tcp() { return layer_->tcp(); }
  // The TCP stream's bound on what runs now (Beast's tcp_stream).
  template <class Duration>
  void expires_after(Duration d) {
    layer_->tcp().expires_after(d);
  }
  void expires_never() { layer_->tcp().expires_never(); }
  void close() { layer_->tcp().close(); }

  template <class Sequence, class Token>
  auto async_read_some(const Sequence& buffers, Token&& token) {
    return net::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers<net::mutable_buffer>& b) {
          layer_->read_some(b, IoHandler(std::move(handler)));
        },
        token, Buffers<net::mutable_buffer>(buffers));
  }

  template <class Sequence, class Token>
  auto async_write_some(const Sequence& buffers, Token&& token) {
    return net::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers<net::const_buffer>& b) {
          layer_->write_some(b, IoHandler(std::move(handler)));
        },
        token, Buffers<net::const_buffer>(buffers));
  }

  // TLS only.
  template <class Token>
  auto async_handshake(net::ssl::stream_base::handshake_type type, Token&& token) {
    return net::async_initiate<Token, void(error_code)>(
        [this, type](auto handler) { layer_->handshake(type, Handler(std::move(handler))); }, token);
  }

  // What Beast's WebSocket calls to end the connection (TLS's shutdown
  // first, over TLS), and to close it at a timeout.
  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, Stream& stream, TeardownHandler&& handler) {
    stream.layer_->teardown(role, Handler(std::forward<TeardownHandler>(handler)));
  }
  friend void beast_close_socket(Stream& stream) { stream.close(); }

 private:
  Stream(std::unique_ptr<Layer> layer, bool tls) : layer_(std::move(layer)), tls_(tls) {}

  std::unique_ptr<Layer> layer_;
  bool tls_;
};

}  // namespace quorvel::beast
