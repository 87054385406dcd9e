/*
 * Passes bytes both ways between clients and a target port, and closes all the pairs it holds each
 * time a timer runs out. The accept loop connects a second socket for each client and starts two
 * pumps, one for each direction; the cut loop closes the pairs gathered in `open_`. Both loops and
 * all pumps run on the one thread that runs `io_`, so `open_` needs no lock, while `cuts_` is
 * atomic because the test reads it from outside.
 */
#pragma once
// A TCP proxy on a loopback port in front of another, that cuts every
// connection through it now and then, as a hall's Wi-Fi does: the bytes
// in flight (a tap on its way, its answer on the way back) are lost with
// the connection.

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace quorvel::testing {

class CuttingProxy {
 public:
  CuttingProxy(int target, std::chrono::milliseconds every)
      : target_(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(target)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
        timer_(io_),
        every_(every) {
    // Both loops are queued before the thread starts, as run() returns at once when it finds no
    // work.
    boost::asio::co_spawn(io_, accept(), boost::asio::detached);
    boost::asio::co_spawn(io_, cut(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CuttingProxy() {
    // The loops never end by themselves, so without the stop the join would wait forever.
    io_.stop();
    thread_.join();
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }
  long cuts() const { return cuts_; }

 private:
  using Socket = boost::asio::ip::tcp::socket;
  struct Pair {
    explicit Pair(Socket s) : device(std::move(s)), service(device.get_executor()) {}
    Socket device, service;
  };

  // `pair` is taken by value to keep the sockets behind `from` and `to` alive after cut() has
  // dropped it from `open_`.
  boost::asio::awaitable<void> pump(std::shared_ptr<Pair> pair, Socket& from, Socket& to) {
    std::array<char, 8192> buffer{};
    try {
      for (;;) {
        const std::size_t n = co_await from.async_read_some(boost::asio::buffer(buffer), boost::asio::use_awaitable);
        co_await boost::asio::async_write(to, boost::asio::buffer(buffer.data(), n), boost::asio::use_awaitable);
      }
    } catch (const std::exception&) {
    }
    // Closing both sockets makes the pump of the other direction fail and end too.
    close(*pair);
  }

  void close(Pair& pair) {
    boost::system::error_code ec;
    pair.device.close(ec);
    pair.service.close(ec);
  }

  boost::asio::awaitable<void> accept() {
    for (;;) {
      auto pair = std::make_shared<Pair>(co_await acceptor_.async_accept(boost::asio::use_awaitable));
      try {
        co_await pair->service.async_connect(target_, boost::asio::use_awaitable);
      } catch (const std::exception&) {
        // A target that refuses costs this client its connection, but the proxy goes on accepting.
        close(*pair);
        continue;
      }
      open_.insert(pair);
      boost::asio::co_spawn(io_, pump(pair, pair->device, pair->service), boost::asio::detached);
      boost::asio::co_spawn(io_, pump(pair, pair->service, pair->device), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> cut() {
    for (;;) {
      timer_.expires_after(every_);
      co_await timer_.async_wait(boost::asio::use_awaitable);
      for (const auto& pair : open_) close(*pair);
      cuts_ += static_cast<long>(open_.size());
      open_.clear();
    }
  }

  boost::asio::ip::tcp::endpoint target_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds every_;
  std::set<std::shared_ptr<Pair>> open_;
  std::atomic<long> cuts_{0};
  std::thread thread_;
};

}  // namespace quorvel::testing
