// The WebSocket of a connection over TLS.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include "serve/websocket_session.h"

namespace quorvel::serve {

void start_websocket(TlsStream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request) {
  std::make_shared<WsSession<TlsStream>>(std::move(stream), services, std::move(ticket))->run(std::move(request));
}

}  // namespace quorvel::serve
