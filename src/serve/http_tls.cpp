// The HTTP part of a connection over TLS.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/asio/ssl.hpp>
#pragma GCC diagnostic pop

#include "serve/http_session.h"

namespace quorvel::serve {

void start_tls_session(tcp::socket socket, net::ssl::context& tls, Services& services, std::shared_ptr<void> ticket) {
  std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), tls), services, std::move(ticket))->run();
}

}  // namespace quorvel::serve
