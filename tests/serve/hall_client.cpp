/*
 * Turns Beast's asynchronous calls into blocking ones: a step starts one operation and runs the
 * client's own io context until the handler has stored its result. The constructor connects, does
 * the TLS handshake when a certificate is given and then opens the WebSocket, so a finished object
 * is ready for messages. Handshakes and writes go through finish(), while receive_text() runs the
 * context itself because it needs a time limit. receive() parses what it returns, and answer()
 * drops room pushes on top of that.
 */
#include "hall_client.h"

#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

#include "platform/linux/beast/stream.h"

namespace quorvel::serve::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The connection's stream, plain or TLS, is the service's stream type
// (platform/linux/beast/stream.h): Beast's WebSocket is compiled here once
// for both. Each step runs on the client's io context to its end.
struct HallClient::Impl {
  net::io_context io;
  net::ssl::context tls{net::ssl::context::tls_client};
  std::optional<websocket::stream<quorvel::beast::Stream>> ws;
  beast::flat_buffer buffer;

  // Starts `op` with a handler and runs it to its end; throws its error.
  template <class Op>
  void finish(Op op) {
    // The handler writes to this local by reference, which holds because run() returns only after
    // the handler has been called.
    beast::error_code error;
    op([&](beast::error_code e, auto&&...) { error = e; });
    // A context that has run out of work stays stopped, and run() would then return at once;
    // restart() clears that state before each step.
    io.restart();
    io.run();
    if (error) throw beast::system_error(error);
  }

  beast::tcp_stream::socket_type& socket() { return ws->next_layer().tcp().socket(); }
};

HallClient::HallClient(int port, const std::filesystem::path& trusted) : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  beast::tcp_stream connected(impl_->io);
  connected.connect(at);
  // The limit covers the handshakes below. It is lifted once the hall is open, so that a test can
  // leave the connection quiet for longer.
  connected.expires_after(std::chrono::seconds(10));
  if (trusted.empty()) {
    impl_->ws.emplace(quorvel::beast::Stream::plain(std::move(connected)));
  } else {
    impl_->tls.load_verify_file(trusted.string());
    impl_->tls.set_verify_mode(net::ssl::verify_peer);
    impl_->ws.emplace(quorvel::beast::Stream::tls(std::move(connected), impl_->tls));
    // The client connects by address but expects the name localhost, so a test's certificate must
    // carry that name.
    if (!impl_->ws->next_layer().expect_host("localhost"))
      throw std::runtime_error("hall client: cannot name localhost for TLS");
    impl_->finish([&](auto done) { impl_->ws->next_layer().async_handshake(net::ssl::stream_base::client, done); });
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string path(cloud::hall::kPath);
  impl_->finish([&](auto done) { impl_->ws->async_handshake(host, path, done); });
  impl_->ws->next_layer().expires_never();
}

HallClient::~HallClient() {
  beast::error_code ignored;
  impl_->socket().close(ignored);
}

void HallClient::send_text(const std::string& text) {
  impl_->ws->text(true);
  impl_->finish([&](auto done) { impl_->ws->async_write(net::buffer(text), done); });
}

std::string HallClient::receive_text(std::chrono::milliseconds within) {
  beast::error_code error;
  // async_read() appends to the buffer, so the last message is removed first.
  impl_->buffer.consume(impl_->buffer.size());
  impl_->ws->async_read(impl_->buffer, [&](beast::error_code e, std::size_t) { error = e; });
  impl_->io.restart();
  // Zero handlers run means nothing came; a context not yet stopped means the read is still
  // pending, perhaps amid a message. Either way the read is cancelled and the context run again,
  // so that its handler is done with the local `error` before the throw ends its life.
  if (impl_->io.run_for(within) == 0 || !impl_->io.stopped()) {
    impl_->socket().cancel();
    impl_->io.restart();
    impl_->io.run();
    throw std::runtime_error("hall client: nothing came in time");
  }
  if (error) throw std::runtime_error("hall client: " + error.message());
  return beast::buffers_to_string(impl_->buffer.data());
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
  impl_->socket().shutdown(tcp::socket::shutdown_both, ignored);
  impl_->socket().close(ignored);
}

// The loop ends only by an exception. receive_text() says "in time" when the connection was merely
// silent, so that wording must stay in its timeout message and out of the others; any other
// runtime error counts as the connection's end.
bool closed_by_the_service(HallClient& client, std::chrono::milliseconds quiet) {
  try {
    for (;;) client.receive_text(quiet);
  } catch (const std::runtime_error& e) {
    return std::string(e.what()).find("in time") == std::string::npos;
  }
}

std::string device_id(int n) {
  std::string id = "dev_" + std::to_string(n);
  // For n = 7 this is "dev_7" and 19 times x, 24 characters in all. An int has at most 11
  // characters, so the subtraction cannot go below zero.
  id.append(24 - id.size(), 'x');
  return id;
}

cloud::hall::Answer without_revision(cloud::hall::Answer answer) {
  if (auto* d = std::get_if<cloud::hall::Document>(&answer)) d->revision.reset();
  if (auto* c = std::get_if<cloud::hall::Counted>(&answer)) c->revision.reset();
  return answer;
}

}  // namespace quorvel::serve::testing
