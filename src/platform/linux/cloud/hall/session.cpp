#include "core/cloud/hall/session.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <random>
#include <thread>

#include "core/cloud/database.h"

namespace quorvel::cloud::hall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kConnectBound = std::chrono::seconds(5);
// Without a frame for this long the connection is taken for dead; a ping
// goes out at half of it.
constexpr auto kSilenceBound = std::chrono::seconds(10);
constexpr std::string_view kRefusedLine = "the hall refused the event's access code";

std::int64_t& id_of(Request& r) {
  return std::visit([](auto& m) -> std::int64_t& { return m.id; }, r);
}

std::optional<std::int64_t> id_of(const Answer& a) {
  return std::visit(
      [](const auto& m) -> std::optional<std::int64_t> {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Room>)
          return std::nullopt;
        else
          return m.id;
      },
      a);
}

bool is_address(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::chrono::milliseconds reconnect_pause(int attempt, double unit) {
  auto full = kFirstPause;
  for (int i = 0; i < attempt && full < kLongestPause; ++i) full *= 2;
  full = std::min(full, kLongestPause);
  return std::chrono::milliseconds(static_cast<long>(static_cast<double>(full.count()) * (0.75 + 0.5 * unit)));
}

struct Pending {
  Request request;
  bool again = false;
  bool sent = false;
  std::promise<Answer> promise;
};

struct Session::State {
  explicit State(SessionOptions o) : options(std::move(o)) {
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.set_default_verify_paths();
    boost::system::error_code ec;
    if (!options.ca_file.empty() && tls.load_verify_file(options.ca_file, ec))
      throw DatabaseError("hall: cannot read the certificates of ca (" + ec.message() + ")");
    tls.set_verify_mode(asio::ssl::verify_peer);
    wake.emplace(io);
  }

  SessionOptions options;
  asio::ssl::context tls{asio::ssl::context::tls_client};
  asio::io_context io;
  std::optional<asio::steady_timer> wake;  // rung when the outbox gets a message
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> refused{false};
  std::atomic<std::int64_t> next_id{1};

  // The io thread's alone.
  std::map<std::int64_t, Pending> pending;
  std::deque<std::string> outbox;
  bool ready = false;  // joined
  bool over = false;   // the joined connection is ending
  bool listening = false;

  mutable std::mutex mutex;
  std::condition_variable room_changed;
  std::optional<Room> room;
  std::uint64_t room_version = 0;
  std::string trouble = "not connected yet";
  std::uint64_t joins = 0;

  void send(Pending& p) {
    outbox.push_back(write_request(p.request));
    p.sent = true;
    wake->cancel();
  }

  void add(std::int64_t id, Pending p) {
    if (refused) {
      p.promise.set_exception(std::make_exception_ptr(DatabaseError(std::string(kRefusedLine))));
      return;
    }
    auto& entry = pending.emplace(id, std::move(p)).first->second;
    if (ready) send(entry);
  }

  void send_listen() {
    outbox.push_back(write_request(Listen{next_id++}));
    wake->cancel();
  }

  void set_trouble(std::string why) {
    std::lock_guard lock(mutex);
    trouble = std::move(why);
  }

  void on_joined() {
    ready = true;
    refused = false;
    {
      std::lock_guard lock(mutex);
      trouble.clear();
      ++joins;
    }
    for (auto& [id, p] : pending) send(p);
    if (listening) send_listen();
  }

  void refuse_all() {
    refused = true;
    for (auto& [id, p] : pending)
      p.promise.set_exception(std::make_exception_ptr(DatabaseError(std::string(kRefusedLine))));
    pending.clear();
    set_trouble(std::string(kRefusedLine));
  }

  // What was sent and cannot go again fails; the rest waits for the next
  // connection.
  void lost(std::string why) {
    ready = false;
    outbox.clear();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.sent && !it->second.again) {
        it->second.promise.set_exception(
            std::make_exception_ptr(DatabaseError("the connection to the hall was lost before the answer")));
        it = pending.erase(it);
      } else {
        it->second.sent = false;
        ++it;
      }
    }
    if (!refused) set_trouble(std::move(why));
  }

  void take(const std::string& text) {
    auto got = parse_answer(text);
    auto* answer = std::get_if<Answer>(&got);
    if (answer == nullptr) return;  // nothing to match it with
    if (auto* r = std::get_if<Room>(answer)) {
      {
        std::lock_guard lock(mutex);
        room = std::move(*r);
        ++room_version;
      }
      room_changed.notify_all();
      return;
    }
    const auto id = id_of(*answer);
    const auto it = id ? pending.find(*id) : pending.end();
    if (it == pending.end()) return;  // forgotten, or a listen's answer
    if (const auto* e = std::get_if<Error>(answer))
      it->second.promise.set_exception(std::make_exception_ptr(DatabaseError(e->error)));
    else
      it->second.promise.set_value(std::move(*answer));
    pending.erase(it);
  }

  // The two halves of a connection: when one ends, it ends the other
  // (the parallel group's cancellation does not reach a timer's wait
  // through redirect_error in this Boost).
  template <class Ws>
  awaitable<void> write_loop(Ws& ws) {
    try {
      while (!over) {
        while (!outbox.empty()) {
          const std::string message = std::move(outbox.front());
          outbox.pop_front();
          co_await ws.async_write(asio::buffer(message), use_awaitable);
        }
        wake->expires_at(asio::steady_timer::time_point::max());
        boost::system::error_code ec;
        co_await wake->async_wait(asio::redirect_error(use_awaitable, ec));
      }
    } catch (...) {
      over = true;
      beast::get_lowest_layer(ws).close();
      throw;
    }
  }

  template <class Ws>
  awaitable<void> read_loop(Ws& ws, beast::flat_buffer& buffer) {
    try {
      for (;;) {
        co_await ws.async_read(buffer, use_awaitable);
        take(beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
      }
    } catch (...) {
      over = true;
      wake->cancel();
      throw;
    }
  }

  // Joins and serves until the connection ends; true once joined.
  template <class Ws>
  awaitable<void> serve(Ws& ws, bool& joined) {
    ws.set_option(websocket::stream_base::timeout{kConnectBound, kSilenceBound, true});
    ws.read_message_max(kMessageCap);
    ws.text(true);
    const auto& e = options.endpoint;
    const std::string host = (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" + e.port;
    // Named, not temporaries: GCC 12 mishandles temporaries that live
    // across a co_await.
    const std::string path(kPath);
    co_await ws.async_handshake(host, path, use_awaitable);
    const std::int64_t join_id = next_id++;
    const std::string join = write_request(Join{join_id, options.access_code, options.device});
    co_await ws.async_write(asio::buffer(join), use_awaitable);
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws.async_read(buffer, use_awaitable);
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      auto got = parse_answer(text);
      const auto* answer = std::get_if<Answer>(&got);
      if (answer == nullptr || id_of(*answer) != join_id) continue;
      if (std::holds_alternative<Joined>(*answer)) break;
      refuse_all();
      co_return;
    }
    joined = true;
    over = false;
    on_joined();
    co_await (read_loop(ws, buffer) || write_loop(ws));
  }

  awaitable<void> connect(bool& joined) {
    const auto& e = options.endpoint;
    asio::ip::tcp::resolver resolver(io);
    const auto found = co_await resolver.async_resolve(e.host, e.port, use_awaitable);
    beast::tcp_stream tcp(io);
    tcp.expires_after(kConnectBound);
    const auto reached = co_await tcp.async_connect(found, use_awaitable);
    // A name that stands for loopback only in the settings' eyes must not
    // carry the access code in the clear anywhere else.
    if (!e.tls && !reached.address().is_loopback())
      throw DatabaseError("ws:// reached an address that is not loopback");
    tcp.socket().set_option(asio::ip::tcp::no_delay(true));
    if (!e.tls) {
      tcp.expires_never();
      websocket::stream<beast::tcp_stream> ws(std::move(tcp));
      co_await serve(ws, joined);
      co_return;
    }
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(tcp), tls);
    auto& stream = ws.next_layer();
    // SNI, as SSL_set_tlsext_host_name does (a macro with a C cast).
    if (!is_address(e.host) && SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                        const_cast<char*>(e.host.c_str())) != 1)
      throw DatabaseError("cannot name the host for TLS");
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(e.host));
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
    beast::get_lowest_layer(ws).expires_never();
    co_await serve(ws, joined);
  }

  awaitable<void> run() {
    std::mt19937_64 random(std::random_device{}());
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int attempt = 0;
    while (!stopping) {
      bool joined = false;
      try {
        co_await connect(joined);
        lost("the hall ended the connection");
      } catch (const boost::system::system_error& error) {
        lost(error.code().message());
      } catch (const std::exception& error) {
        lost(error.what());
      }
      if (joined) attempt = 0;
      const int step = refused ? 1000 : attempt++;
      asio::steady_timer pause(io, reconnect_pause(step, unit(random)));
      boost::system::error_code ec;
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
    }
  }
};

Session::Session(SessionOptions options) : state_(std::make_shared<State>(std::move(options))) {
  State* s = state_.get();
  asio::co_spawn(s->io, s->run(), asio::detached);
  s->thread = std::thread([s] { s->io.run(); });
}

Session::~Session() {
  state_->stopping = true;
  state_->io.stop();
  state_->thread.join();
  state_->room_changed.notify_all();
  for (auto& [id, p] : state_->pending)
    p.promise.set_exception(std::make_exception_ptr(DatabaseError("the hall client closed")));
  state_->pending.clear();
}

std::future<Answer> Session::ask(Request request, bool again) {
  const std::int64_t id = state_->next_id++;
  id_of(request) = id;
  auto p = std::make_shared<Pending>();
  p->request = std::move(request);
  p->again = again;
  auto future = p->promise.get_future();
  asio::post(state_->io, [s = state_.get(), id, p] { s->add(id, std::move(*p)); });
  return future;
}

void Session::forget(std::int64_t id) {
  asio::post(state_->io, [s = state_.get(), id] { s->pending.erase(id); });
}

void Session::listen() {
  asio::post(state_->io, [s = state_.get()] {
    if (s->listening) return;
    s->listening = true;
    if (s->ready) s->send_listen();
  });
}

std::optional<std::pair<Room, std::uint64_t>> Session::room_after(std::uint64_t version,
                                                                  std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  state_->room_changed.wait_for(lock, bound, [&] { return state_->room_version > version || state_->stopping; });
  if (!state_->room) return std::nullopt;
  return std::make_pair(*state_->room, state_->room_version);
}

std::string Session::trouble() const {
  std::lock_guard lock(state_->mutex);
  return state_->trouble;
}

std::uint64_t Session::joins() const {
  std::lock_guard lock(state_->mutex);
  return state_->joins;
}

}  // namespace quorvel::cloud::hall
