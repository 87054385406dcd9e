// The hall's WebSocket over TLS, the service's certificate checked for the
// host's name.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/cloud/database.h"
#include "platform/linux/cloud/hall/link_stream.h"

namespace quorvel::cloud::hall {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

bool is_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

asio::awaitable<std::unique_ptr<Link>> tls_link(beast::tcp_stream& tcp, asio::ssl::context& tls,
                                                const std::string& host) {
  // Built on the heap before the handshake: `stream` below refers into it and stays valid when the
  // pointer is moved out.
  auto link =
      std::make_unique<StreamLink<beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>>>(std::move(tcp), tls);
  auto& stream = link->ws().next_layer();
  // SNI, as SSL_set_tlsext_host_name does (a macro with a C cast).
  if (!is_address(host) && SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                    const_cast<char*>(host.c_str())) != 1)
    throw DatabaseError("cannot name the host for TLS");
  stream.set_verify_mode(asio::ssl::verify_peer);
  // The chain check alone would accept a trusted certificate issued for another host; this also
  // matches the name, and must be set before the handshake.
  stream.set_verify_callback(asio::ssl::host_name_verification(host));
  co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
  // Until here the expiry the caller set for connecting bounds the TLS handshake too.
  beast::get_lowest_layer(link->ws()).expires_never();
  co_return std::unique_ptr<Link>(std::move(link));
}

}  // namespace quorvel::cloud::hall
