/*
 * Makes a shared WsSession over the stream and runs it with the request, keeping no pointer
 * itself.
 */
#include "serve/websocket_session.h"

namespace quorvel::serve {

void start_websocket(Stream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request) {
  std::make_shared<WsSession>(std::move(stream), services, std::move(ticket))->run(std::move(request));
}

}  // namespace quorvel::serve
