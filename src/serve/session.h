#pragma once
// One client connection: its HTTP requests (the page's files), then, when
// it asks for the hall at kPath, its WebSocket, whose messages go to the
// API. Written once for a plain and a TLS stream.

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "serve/api.h"
#include "serve/beast.h"
#include "serve/config.h"
#include "serve/files.h"

namespace quorvel::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// What every session of one service shares.
struct Services {
  const Config& config;
  Api& api;
  std::atomic<bool>& stopping;
  std::atomic<int>& unsent;  // messages queued on some connection, not yet written
  PageFiles* files;          // the page; null: none served
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The answer to an HTTP request that is not the hall's.
http::response<http::string_body> http_answer(const http::request<http::empty_body>& request, PageFiles* files);

// Messages a slow device may leave unread before it is dropped.
inline constexpr std::size_t kLargestBacklog = 256;

template <class Stream>
class WsSession : public Peer, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream&& stream, Services& services, std::shared_ptr<void> ticket)
      : ws_(std::move(stream)), services_(services), ticket_(std::move(ticket)) {}

  ~WsSession() override {
    services_.unsent -= static_cast<int>(queue_.size());
    services_.api.closed(*this);
  }

  void run(http::request<http::empty_body> request) {
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = services_.config.handshake;
    timeout.idle_timeout = services_.config.idle;
    timeout.keep_alive_pings = true;
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(timeout);
    // Larger messages are read whole (and refused) up to this; beyond it
    // the connection closes.
    ws_.read_message_max(16 * services_.config.message_cap);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::server, "quorvel serve"); }));
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::on_accept, this->shared_from_this()));
  }

  void send(std::string message) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), m = std::move(message)]() mutable {
      self->enqueue(std::make_shared<const std::string>(std::move(m)));
    });
  }

  void push_room(std::shared_ptr<const std::string> room) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), room = std::move(room)] {
      // Only the newest room waits: a slow device skips what it missed.
      self->room_ = room;
      self->write_next();
    });
  }

  void later(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto timer = std::make_shared<net::steady_timer>(ws_.get_executor(), delay);
    timer->async_wait([timer, fn = std::move(fn), self = this->shared_from_this()](const beast::error_code&) { fn(); });
  }

  // After what is queued has been written (sends are posted: so is this).
  void close() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->close_wanted_ = true;
      self->write_next();
    });
  }

 private:
  void on_accept(beast::error_code error) {
    if (error) return;
    read();
  }

  void read() { ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, this->shared_from_this())); }

  void on_read(beast::error_code error, std::size_t) {
    if (error) return;  // closed, dropped or past every bound: the session ends
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!services_.api.handle(this->shared_from_this(), text)) return close();
    read();
  }

  void enqueue(std::shared_ptr<const std::string> message) {
    if (closing_) return;
    if (queue_.size() >= kLargestBacklog) return drop();
    ++services_.unsent;
    queue_.push_back(std::move(message));
    write_next();
  }

  void write_next() {
    if (writing_ || closing_) return;
    std::shared_ptr<const std::string> next;
    bool counted = false;
    if (!queue_.empty()) {
      next = std::move(queue_.front());
      queue_.pop_front();
      counted = true;
    } else if (room_ && !close_wanted_) {
      next = std::move(room_);
      room_.reset();
    } else {
      if (close_wanted_) close_now();
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(*next),
                    [self = this->shared_from_this(), next, counted](beast::error_code error, std::size_t) {
                      self->writing_ = false;
                      if (counted) --self->services_.unsent;
                      if (error) return self->drop();
                      self->write_next();
                    });
  }

  void close_now() {
    closing_ = true;
    ws_.async_close(websocket::close_code::policy_error, [self = this->shared_from_this()](beast::error_code) {});
  }

  void drop() {
    closing_ = true;
    beast::get_lowest_layer(ws_).close();
  }

  websocket::stream<Stream> ws_;
  Services& services_;
  std::shared_ptr<void> ticket_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::shared_ptr<const std::string> room_;
  bool writing_ = false;
  bool closing_ = false;
  bool close_wanted_ = false;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& stream, Services& services, std::shared_ptr<void> ticket)
      : stream_(std::move(stream)), services_(services), ticket_(std::move(ticket)) {}

  void run() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(services_.config.handshake);
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                if (!error) self->read();
                              });
    } else {
      read();
    }
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(8192);
    beast::get_lowest_layer(stream_).expires_after(services_.config.handshake);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t) {
    if (error) return;
    auto request = parser_->release();
    if (websocket::is_upgrade(request) && request.target() == cloud::hall::kPath && !services_.stopping) {
      std::make_shared<WsSession<Stream>>(std::move(stream_), services_, std::move(ticket_))->run(std::move(request));
      return;
    }
    auto answer = std::make_shared<http::response<http::string_body>>(http_answer(request, services_.files));
    http::async_write(stream_, *answer, [self = this->shared_from_this(), answer](beast::error_code e, std::size_t) {
      if (!e && answer->keep_alive() && !self->services_.stopping) self->read();
    });
  }

  Stream stream_;
  Services& services_;
  std::shared_ptr<void> ticket_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace quorvel::serve
