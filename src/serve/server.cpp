/*
 * Runs the hall service on one listening address: it accepts connections, admits them under the
 * configured caps and hands each socket, plain or TLS, to a session that shares one Services. The
 * constructor already binds the address, so port() and where() work before run(). run() starts the
 * io context's threads and blocks its caller until stop() or a signal sets stop_requested_;
 * drain() then closes the acceptor and waits, for kDrainBound at the longest, until requests and
 * unsent messages are done. The threads outlive run(): the destructor joins them and takes the
 * parts down in a fixed order.
 */
#include "serve/server.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#pragma GCC diagnostic pop

#include "core/engine/main_queue.h"
#include "serve/session.h"

namespace quorvel::serve {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

using ReusePort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

std::optional<net::ssl::context> tls_context(const Config& config) {
  if (config.certificate.empty()) return std::nullopt;
  std::optional<net::ssl::context> tls(std::in_place, net::ssl::context::tls_server);
  tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3 |
                   net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
  error_code error;
  // The chain goes in before the key, because OpenSSL compares a new key with the certificate
  // already in the context: a key of another certificate then fails at the second step, under
  // serve.key.
  tls->use_certificate_chain_file(config.certificate.string(), error);
  if (error) throw ConfigError("serve.certificate: " + config.certificate.string() + ": not a PEM certificate chain");
  tls->use_private_key_file(config.key.string(), net::ssl::context::pem, error);
  if (error) throw ConfigError("serve.key: " + config.key.string() + ": not a PEM private key of the certificate");
  return tls;
}

}  // namespace

class Server::Impl {
 public:
  // If this throws, ~Impl does not run; the members built so far are destroyed in reverse order of
  // declaration.
  Impl(Config config, const cloud::DatabaseConfig& database, const Opener& open)
      : config_(std::move(config)),
        tls_(tls_context(config_)),
        db_(open(database, queue_.handle())),
        admission_(config_.max_connections, config_.max_per_address),
        devices_(config_.tap_interval),
        copies_(std::make_shared<Copies>(db_)),
        batcher_(db_, copies_, config_.batch),
        room_(
            db_, queue_, [copies = copies_](const cloud::QuerySnapshot& s) { copies->watched(s); },
            [this] { devices_.forget_idle(Clock::now()); }),
        api_(db_, batcher_, room_, *copies_, devices_, guard_, config_.access_code, config_.message_cap),
        files_(config_.static_folder.empty()
                   ? nullptr
                   : std::make_unique<PageFiles>(config_.static_folder, config_.page_settings)),
        services_{config_, api_, stopping_, unsent_, files_.get()},
        acceptor_(std::in_place, *io_) {
    // The host has to be a numeric address, as make_address looks up no names. Each later step
    // runs only while `error` is clear, so the message reports the first step that failed.
    const tcp::endpoint at(net::ip::make_address(config_.host), config_.port);
    error_code error;
    acceptor_->open(at.protocol(), error);
    if (!error) acceptor_->set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor_->set_option(ReusePort(true), error);
    if (!error) acceptor_->bind(at, error);
    if (!error) acceptor_->listen(net::socket_base::max_listen_connections, error);
    if (error)
      throw ConfigError("serve.listen: cannot listen on " + shown_host() + ":" + std::to_string(config_.port) + " (" +
                        error.message() + ")");
  }

  ~Impl() {
    io_->stop();
    for (auto& t : threads_) t.join();
    // The room's thread pushes to sessions, posting to the io context: it
    // ends first. The handlers still queued hold sessions, whose end reaches
    // the API and the room: they go next, while those are alive, and so do
    // the timers and the acceptor of the io context.
    room_.stop();
    batcher_.flush();
    // The timer and the acceptor refer to the io context, so both end before it.
    retry_.reset();
    acceptor_.reset();
    io_.reset();
    db_->close();
  }

  // Asks the socket rather than the settings: with port 0 configured this is the port the system
  // chose. It needs the acceptor open, so it cannot be called once drain() has closed it.
  std::uint16_t port() const { return acceptor_->local_endpoint().port(); }

  std::string where() const {
    const std::string at = shown_host() + ":" + std::to_string(port());
    return std::string("quorvel serve: listening on ") + (tls_ ? "https://" : "http://") + at + " (the hall at " +
           (tls_ ? "wss://" : "ws://") + at + std::string(cloud::hall::kPath) + "), database " + db_->describe();
  }

  void run(bool signals) {
    std::optional<net::signal_set> on_signal;
    if (signals) {
      on_signal.emplace(*io_, SIGINT, SIGTERM);
      // Asio runs this on an io thread and not inside the signal handler itself, so stop() may
      // take the mutex. The cancel at the end of run() arrives with an error and does nothing.
      on_signal->async_wait([this](const error_code& error, int) {
        if (!error) stop();
      });
    }
    // Started before the threads, because io_->run() returns at once when the context has no work.
    accept();
    for (int i = 0; i < config_.threads; ++i) threads_.emplace_back([this] { io_->run(); });
    {
      std::unique_lock lock(mutex_);
      // The predicate covers a stop() that came before this wait. The flag is never cleared, so a
      // later run() would go straight to drain().
      stop_asked_.wait(lock, [&] { return stop_requested_; });
    }
    drain();
    if (on_signal) on_signal->cancel();
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    stop_asked_.notify_all();
  }

  std::int64_t commits() const { return batcher_.commits(); }
  std::int64_t reads() const { return copies_->database_reads(); }

 private:
  // An IPv6 address gets brackets so that its colons do not run into the port: "::1" with port
  // 8443 shows as [::1]:8443.
  std::string shown_host() const {
    return config_.host.find(':') != std::string::npos ? "[" + config_.host + "]" : config_.host;
  }

  // An error but the acceptor's close (the process at its file limit, say)
  // is tried again after a pause, not at once in a loop.
  void accept() {
    // The strand becomes the new socket's executor: handlers of one connection that run through it
    // do not overlap, though several threads run the context.
    acceptor_->async_accept(net::make_strand(*io_), [this](error_code error, tcp::socket socket) {
      // An accept that completed just before the close may still be queued without an error, hence
      // the second test; its socket closes on return.
      if (error == net::error::operation_aborted || stopping_) return;
      if (!error) {
        admit(std::move(socket));
        // This only starts the next accept and returns, so the stack does not grow with the number
        // of connections.
        return accept();
      }
      retry_->expires_after(kAcceptRetry);
      retry_->async_wait([this](const error_code& waited) {
        // cancel() cannot call back a wait that has already expired, so stopping_ is looked at
        // here too.
        if (waited != net::error::operation_aborted && !stopping_) accept();
      });
    });
  }

  void admit(tcp::socket socket) {
    error_code error;
    const auto peer = socket.remote_endpoint(error);
    if (error) return;
    // Taps and their answers are small: each goes out at once.
    socket.set_option(tcp::no_delay(true), error);
    // The key leaves out the port, so connections from one address share it.
    auto ticket = admission_.admit(peer.address().to_string());
    if (!ticket) return;  // over a cap: the socket closes here
    if (tls_)
      start_tls_session(std::move(socket), *tls_, services_, std::move(ticket));
    else
      start_plain_session(std::move(socket), services_, std::move(ticket));
  }

  // No more devices; every request taken is answered (the batches waiting
  // for their window go now), and what was answered is written out.
  void drain() {
    // Posted, so that the acceptor and the timer are closed on an io thread, where their handlers
    // run.
    net::post(*io_, [this] {
      stopping_ = true;
      error_code ignored;
      acceptor_->close(ignored);
      retry_->cancel();
    });
    api_.stop();
    batcher_.flush();
    // The counters are polled every 5 ms; a request that never ends holds this up for kDrainBound
    // and no longer.
    const auto until = std::chrono::steady_clock::now() + kDrainBound;
    while (std::chrono::steady_clock::now() < until &&
           (api_.under_way() > 0 || batcher_.under_way() > 0 || unsent_.load() > 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Members are built in this order, whatever the constructor's list says: queue_ before db_,
  // which takes its handle, and devices_ and copies_ before room_, whose callbacks use them.
  // services_ holds references to its neighbours, so an Impl must stay where it was built.
  Config config_;
  engine::MainThreadQueue queue_;  // the room's listeners deliver here
  // Held by pointer so that the destructor can end it, and the handlers queued in it, while the
  // members below are still alive.
  std::unique_ptr<net::io_context> io_ = std::make_unique<net::io_context>();
  std::optional<net::ssl::context> tls_;
  std::shared_ptr<cloud::Database> db_;
  Admission admission_;
  JoinGuard guard_;
  Devices devices_;
  std::shared_ptr<Copies> copies_;
  Batcher batcher_;
  Room room_;
  Api api_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> unsent_{0};
  std::unique_ptr<PageFiles> files_;
  Services services_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<net::steady_timer> retry_{std::in_place, *io_};
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable stop_asked_;
  bool stop_requested_ = false;
};

Server::Server(Config config, const cloud::DatabaseConfig& database, const Opener& open)
    : impl_(std::make_unique<Impl>(std::move(config), database, open)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs the whole type to delete it.
Server::~Server() = default;
std::uint16_t Server::port() const { return impl_->port(); }
std::string Server::where() const { return impl_->where(); }
void Server::run(bool signals) { impl_->run(signals); }
void Server::stop() { impl_->stop(); }
std::int64_t Server::commits() const { return impl_->commits(); }
std::int64_t Server::reads() const { return impl_->reads(); }

}  // namespace quorvel::serve
