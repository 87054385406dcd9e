/*
 * Keeps one WebSocket joined to the hall and carries requests and answers over it. A thread of its
 * own runs the io_context, where run() connects, joins, serves and, after a pause, connects again.
 * ask(), forget() and listen() post their work to that thread, so the requests, the outbox and the
 * plain flags need no lock; next_id and stopping are atomic because callers' threads touch them
 * too. Outgoing text passes through the outbox to write_loop(), while read_loop() gives rooms to
 * Standing and other answers to Requests.
 */
#include "core/cloud/hall/session.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <deque>
#include <random>
#include <thread>

#include "core/cloud/database.h"
#include "core/cloud/hall/requests.h"
#include "core/cloud/hall/standing.h"
#include "platform/linux/cloud/hall/link.h"

namespace quorvel::cloud::hall {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::awaitable;
using asio::use_awaitable;
using namespace asio::experimental::awaitable_operators;

struct Session::State {
  State(SessionOptions o, std::shared_ptr<Standing> shown) : options(std::move(o)), standing(std::move(shown)) {
    // With these versions ruled out, TLS 1.2 is the oldest that can be agreed on.
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.set_default_verify_paths();
    boost::system::error_code ec;
    // Adds to the system's certificates loaded above, it does not replace them; the call returns
    // the error, so true means failure.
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
  Requests requests;
  std::deque<std::string> outbox;
  bool ready = false;  // joined
  bool over = false;   // the joined connection is ending
  bool listening = false;

  std::shared_ptr<Standing> standing;

  // Queues a text and ends the timer's wait, which is how write_loop() learns of it.
  Requests::Send sender() {
    return [this](const std::string& text) {
      outbox.push_back(text);
      wake->cancel();
    };
  }

  // While the hall refuses us a new request fails at once. Before the join it is only stored, and
  // on_joined() sends it.
  void add(std::int64_t id, Pending p) {
    if (refused) {
      p.promise.set_exception(std::make_exception_ptr(DatabaseError(std::string(kRefusedLine))));
      return;
    }
    auto& entry = requests.add(id, std::move(p));
    if (ready) Requests::send(entry, sender());
  }

  void send_listen() {
    outbox.push_back(write_request(Listen{next_id++}));
    wake->cancel();
  }

  // Runs after each join. Waiting requests go out first, then the listen request, which every new
  // connection needs again.
  void on_joined() {
    ready = true;
    refused = false;
    standing->joined();
    requests.send_all(sender());
    if (listening) send_listen();
  }

  void refuse_all() {
    refused = true;
    requests.fail_all(kRefusedLine);
    standing->set_trouble(std::string(kRefusedLine));
  }

  // What was sent and cannot go again fails; the rest waits for the next
  // connection.
  void lost(std::string why) {
    ready = false;
    // Left in place, these texts would go out on the next connection ahead of what send_all()
    // queues there.
    outbox.clear();
    requests.lost();
    // After a refusal connect() returns normally and run() still calls this; the test keeps the
    // refusal as the trouble shown.
    if (!refused) standing->set_trouble(std::move(why));
  }

  void take(const std::string& text) {
    auto got = parse_answer(text);
    auto* answer = std::get_if<Answer>(&got);
    if (answer == nullptr) return;  // nothing to match it with
    // A room comes as a push for Standing and settles no request; the other answers go to
    // Requests.
    if (auto* r = std::get_if<Room>(answer)) {
      standing->pushed(std::move(*r));
      return;
    }
    requests.answer(std::move(*answer));
  }

  // The two halves of a connection: when one ends, it ends the other
  // (the parallel group's cancellation does not reach a timer's wait
  // through redirect_error in this Boost).
  awaitable<void> write_loop(Link& ws) {
    try {
      while (!over) {
        while (!outbox.empty()) {
          // Moved into the coroutine's frame because write() only refers to the text, which must
          // stay put until the write ends.
          const std::string message = std::move(outbox.front());
          outbox.pop_front();
          co_await ws.write(message);
        }
        // The timer never runs out by itself: cancel() ends the wait, and its error is dropped.
        // One thread runs all this, so no message can slip in between the empty outbox and the
        // wait.
        wake->expires_at(asio::steady_timer::time_point::max());
        boost::system::error_code ec;
        co_await wake->async_wait(asio::redirect_error(use_awaitable, ec));
      }
    } catch (...) {
      over = true;
      // Makes the read pending in read_loop() fail, so that both halves end.
      ws.close();
      throw;
    }
  }

  awaitable<void> read_loop(Link& ws, beast::flat_buffer& buffer) {
    try {
      for (;;) {
        co_await ws.read(buffer);
        take(beast::buffers_to_string(buffer.data()));
        // Without this the next message would be appended and take() would see both as one text.
        buffer.consume(buffer.size());
      }
    } catch (...) {
      over = true;
      wake->cancel();
      throw;
    }
  }

  // Joins and serves until the connection ends; true once joined.
  awaitable<void> serve(Link& ws, bool& joined) {
    const auto& e = options.endpoint;
    // An IPv6 address needs brackets to set its colons apart from the port's: "::1" with port
    // "8080" becomes "[::1]:8080".
    const std::string host = (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" + e.port;
    // Named, not temporaries: GCC 12 mishandles temporaries that live
    // across a co_await.
    const std::string path(kPath);
    co_await ws.handshake(host, path);
    const std::int64_t join_id = next_id++;
    const std::string join = write_request(Join{join_id, options.access_code, options.device});
    co_await ws.write(join);
    beast::flat_buffer buffer;
    for (;;) {
      co_await ws.read(buffer);
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      auto got = parse_answer(text);
      const auto* answer = std::get_if<Answer>(&got);
      // Whatever does not carry the join's id is passed over; an answer that does is either Joined
      // or counts as a refusal.
      if (answer == nullptr || id_of(*answer) != join_id) continue;
      if (std::holds_alternative<Joined>(*answer)) break;
      refuse_all();
      co_return;
    }
    joined = true;
    // The last connection may have left this true, and write_loop() would then return at once.
    over = false;
    on_joined();
    // The operator waits for one half to succeed. When a read fails, write_loop() wakes, sees
    // `over` and returns normally, so serve() returns too; when a write fails, both halves throw
    // and so does this line.
    co_await (read_loop(ws, buffer) || write_loop(ws));
  }

  awaitable<void> connect(bool& joined) {
    const auto& e = options.endpoint;
    asio::ip::tcp::resolver resolver(io);
    const auto found = co_await resolver.async_resolve(e.host, e.port, use_awaitable);
    beast::tcp_stream tcp(io);
    // One expiry for the connect and, with TLS, the handshake after it: together they get 5 s.
    tcp.expires_after(kConnectBound);
    const auto reached = co_await tcp.async_connect(found, use_awaitable);
    // A name that stands for loopback only in the settings' eyes must not
    // carry the access code in the clear anywhere else.
    if (!e.tls && !reached.address().is_loopback())
      throw DatabaseError("ws:// reached an address that is not loopback");
    // Sends small messages at once instead of holding them back to fill a packet.
    tcp.socket().set_option(asio::ip::tcp::no_delay(true));
    std::unique_ptr<Link> ws;
    if (e.tls)
      ws = co_await tls_link(tcp, tls, e.host);
    else
      ws = plain_link(std::move(tcp));
    co_await serve(*ws, joined);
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
      // Failed attempts in a row take steps 0, 1, 2; a connection that had joined starts again at
      // 0. A refusal takes step 1000 until a join clears it, and leaves the count alone.
      const int step = refused ? 1000 : attempt++;
      asio::steady_timer pause(io, reconnect_pause(step, unit(random)));
      boost::system::error_code ec;
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
    }
  }
};

Session::Session(SessionOptions options)
    : standing_(std::make_shared<Standing>("not connected yet")),
      state_(std::make_shared<State>(std::move(options), standing_)) {
  State* s = state_.get();
  // Spawned before the thread starts: io.run() returns as soon as it has no work, and the thread
  // would end.
  asio::co_spawn(s->io, s->run(), asio::detached);
  s->thread = std::thread([s] { s->io.run(); });
}

// The order matters: the requests belong to the io thread, so they may be failed from here only
// once that thread has been joined.
Session::~Session() {
  state_->stopping = true;
  standing_->end_waits();
  state_->io.stop();
  state_->thread.join();
  state_->requests.fail_all("the hall client closed");
}

// The id and the future are taken before the post, because the io thread moves the Pending away.
// The future is settled there, or by the destructor.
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
  asio::post(state_->io, [s = state_.get(), id] { s->requests.forget(id); });
}

// A second call does nothing. Before the join only the flag is set, and on_joined() sends the
// request.
void Session::listen() {
  asio::post(state_->io, [s = state_.get()] {
    if (s->listening) return;
    s->listening = true;
    if (s->ready) s->send_listen();
  });
}

}  // namespace quorvel::cloud::hall
