/*
 * Both entry points wrap the socket in the one Stream type and start a session that its own
 * pending operations keep alive after the call returns.
 */
#include "serve/http_session.h"

namespace quorvel::serve {

void start_plain_session(tcp::socket socket, Services& services, std::shared_ptr<void> ticket) {
  std::make_shared<HttpSession>(Stream::plain(beast::tcp_stream(std::move(socket))), services, std::move(ticket))
      ->run();
}

void start_tls_session(tcp::socket socket, net::ssl::context& tls, Services& services, std::shared_ptr<void> ticket) {
  std::make_shared<HttpSession>(Stream::tls(beast::tcp_stream(std::move(socket)), tls), services, std::move(ticket))
      ->run();
}

}  // namespace quorvel::serve
