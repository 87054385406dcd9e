#include "hall_client.h"

#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

namespace quorvel::serve::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HallClient::Impl {
  net::io_context io;
  net::ssl::context tls{net::ssl::context::tls_client};
  std::optional<websocket::stream<beast::tcp_stream>> plain;
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
  beast::flat_buffer buffer;

  template <class F>
  auto with(F f) {
    return plain ? f(*plain) : f(*secure);
  }
};

HallClient::HallClient(int port, const std::filesystem::path& trusted) : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  if (trusted.empty()) {
    impl_->plain.emplace(impl_->io);
    beast::get_lowest_layer(*impl_->plain).connect(at);
  } else {
    impl_->tls.load_verify_file(trusted.string());
    impl_->tls.set_verify_mode(net::ssl::verify_peer);
    impl_->secure.emplace(impl_->io, impl_->tls);
    beast::get_lowest_layer(*impl_->secure).connect(at);
    static char host[] = "localhost";
    SSL_ctrl(impl_->secure->next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             host);
    impl_->secure->next_layer().set_verify_callback(net::ssl::host_name_verification("localhost"));
    beast::get_lowest_layer(*impl_->secure).expires_after(std::chrono::seconds(10));
    impl_->secure->next_layer().handshake(net::ssl::stream_base::client);
  }
  impl_->with([&](auto& ws) {
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    ws.handshake("127.0.0.1:" + std::to_string(port), std::string(cloud::hall::kPath));
    beast::get_lowest_layer(ws).expires_never();
    return 0;
  });
}

HallClient::~HallClient() {
  beast::error_code ignored;
  impl_->with([&](auto& ws) {
    beast::get_lowest_layer(ws).socket().close(ignored);
    return 0;
  });
}

void HallClient::send_text(const std::string& text) {
  impl_->with([&](auto& ws) {
    ws.text(true);
    ws.write(net::buffer(text));
    return 0;
  });
}

std::string HallClient::receive_text(std::chrono::milliseconds within) {
  return impl_->with([&](auto& ws) {
    beast::error_code error;
    impl_->buffer.consume(impl_->buffer.size());
    ws.async_read(impl_->buffer, [&](beast::error_code e, std::size_t) { error = e; });
    impl_->io.restart();
    if (impl_->io.run_for(within) == 0 || !impl_->io.stopped()) {
      beast::get_lowest_layer(ws).socket().cancel();
      impl_->io.restart();
      impl_->io.run();
      throw std::runtime_error("hall client: nothing came in time");
    }
    if (error) throw std::runtime_error("hall client: " + error.message());
    return beast::buffers_to_string(impl_->buffer.data());
  });
}

cloud::hall::Answer HallClient::receive(std::chrono::milliseconds within) {
  const auto text = receive_text(within);
  auto got = cloud::hall::parse_answer(text);
  if (auto* refused = std::get_if<cloud::hall::Refused>(&got))
    throw std::runtime_error("hall client: not an answer: " + refused->error + ": " + text);
  return std::get<cloud::hall::Answer>(got);
}

cloud::hall::Answer HallClient::answer(std::chrono::milliseconds within) {
  for (;;) {
    auto a = receive(within);
    if (!std::holds_alternative<cloud::hall::Room>(a)) return a;
  }
}

void HallClient::join(const std::string& device, const std::string& code) {
  const auto got = ask(cloud::hall::Join{1, code, device});
  if (!std::holds_alternative<cloud::hall::Joined>(got)) throw std::runtime_error("hall client: not joined");
}

void HallClient::cut() {
  beast::error_code ignored;
  impl_->with([&](auto& ws) {
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    return 0;
  });
}

bool closed_by_the_service(HallClient& client, std::chrono::milliseconds quiet) {
  try {
    for (;;) client.receive_text(quiet);
  } catch (const std::runtime_error& e) {
    return std::string(e.what()).find("in time") == std::string::npos;
  }
}

std::string device_id(int n) {
  std::string id = "dev_" + std::to_string(n);
  id.append(24 - id.size(), 'x');
  return id;
}

cloud::hall::Answer without_revision(cloud::hall::Answer answer) {
  if (auto* d = std::get_if<cloud::hall::Document>(&answer)) d->revision.reset();
  if (auto* c = std::get_if<cloud::hall::Counted>(&answer)) c->revision.reset();
  return answer;
}

}  // namespace quorvel::serve::testing
