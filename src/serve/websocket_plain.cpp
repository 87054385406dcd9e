// The WebSocket of a connection in the clear (loopback addresses).
#include "serve/websocket_session.h"

namespace quorvel::serve {

void start_websocket(PlainStream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request) {
  std::make_shared<WsSession<PlainStream>>(std::move(stream), services, std::move(ticket))->run(std::move(request));
}

}  // namespace quorvel::serve
