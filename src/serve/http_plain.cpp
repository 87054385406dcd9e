// The HTTP part of a connection in the clear (loopback addresses).
#include "serve/http_session.h"

namespace quorvel::serve {

void start_plain_session(tcp::socket socket, Services& services, std::shared_ptr<void> ticket) {
  std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), services, std::move(ticket))->run();
}

}  // namespace quorvel::serve
