// The hall's WebSocket in the clear (loopback addresses only: session.cpp).
#include "platform/linux/cloud/hall/link_stream.h"

namespace quorvel::cloud::hall {

std::unique_ptr<Link> plain_link(boost::beast::tcp_stream tcp) {
  tcp.expires_never();
  return std::make_unique<StreamLink<boost::beast::websocket::stream<boost::beast::tcp_stream>>>(std::move(tcp));
}

}  // namespace quorvel::cloud::hall
