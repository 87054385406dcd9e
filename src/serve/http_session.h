/*
 * One session serves the requests of a connection in turn: an optional TLS handshake, then read(),
 * on_read() and a write that leads back to read() while the connection is kept alive. Each pending
 * operation holds a shared_ptr to the session, so when no further one is started the session goes,
 * and its stream and ticket with it. The Services object is held by reference and must outlive it.
 */
#pragma once
// A connection's HTTP requests (streams.h): http_session.cpp's alone. A
// request for the hall at kPath hands the stream to its WebSocket.

#include <memory>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#pragma GCC diagnostic pop

#include "core/cloud/hall/protocol.h"
#include "serve/http.h"
#include "serve/streams.h"

namespace quorvel::serve {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Stream&& stream, Services& services, std::shared_ptr<void> ticket)
      : stream_(std::move(stream)), services_(services), ticket_(std::move(ticket)) {}

  void run() {
    if (stream_.is_tls()) {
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
    // A parser takes a single message, so each request gets a fresh one. buffer_ is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(8192);
    beast::get_lowest_layer(stream_).expires_after(services_.config.handshake);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t) {
    if (error) return;
    auto request = parser_->release();
    if (beast::websocket::is_upgrade(request) && request.target() == cloud::hall::kPath && !services_.stopping) {
      // The ticket moves along with the stream, so the connection stays counted while the
      // WebSocket holds it. stream_ is moved from here, hence the return.
      start_websocket(std::move(stream_), services_, std::move(ticket_), std::move(request));
      return;
    }
    auto answer = std::make_shared<http::response<http::string_body>>(http_answer(request, services_.files));
    // async_write only refers to the message, so the handler holds `answer` to keep it alive until
    // the write ends.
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
