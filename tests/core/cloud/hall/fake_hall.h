#pragma once
// A small hall service for the client's tests: a Beast WebSocket server on
// a loopback port (plain ws://) that reads the device's requests with the
// protocol module and answers what `reply` says, on one thread. A reply can
// cut the connection instead of (or after) answering, and `push` sends a
// room to every connection that listens.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/cloud/hall/protocol.h"

namespace quorvel::cloud::hall::testing {

struct Reply {
  std::vector<Answer> answers;
  bool cut = false;  // closes the connection after the answers
};

class FakeHall {
 public:
  // `connection` counts connections from 1.
  using Handler = std::function<Reply(int connection, const Request& request)>;

  explicit FakeHall(Handler reply)
      : reply_(std::move(reply)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    boost::asio::co_spawn(io_, accept(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeHall() {
    io_.stop();
    thread_.join();
  }
  FakeHall(const FakeHall&) = delete;
  FakeHall& operator=(const FakeHall&) = delete;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

  // To every connection that listens, now.
  void push(Room room) {
    boost::asio::post(io_, [this, room = std::move(room)] {
      for (auto* ws : listening_) write(*ws, room);
    });
  }
  // Connections accepted so far, and when each came.
  std::vector<std::chrono::steady_clock::time_point> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }
  // Cuts every connection now.
  void cut_all() {
    boost::asio::post(io_, [this] {
      for (auto* ws : open_) ws->next_layer().close();
    });
  }

 private:
  using Ws = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

  static void write(Ws& ws, const Answer& answer) {
    boost::system::error_code ec;
    ws.write(boost::asio::buffer(write_answer(answer)), ec);
  }

  boost::asio::awaitable<void> accept() {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      int n = 0;
      {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(std::chrono::steady_clock::now());
        n = static_cast<int>(arrivals_.size());
      }
      boost::asio::co_spawn(io_, serve(std::move(socket), n), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket, int n) {
    auto ws = std::make_unique<Ws>(std::move(socket));
    open_.insert(ws.get());
    try {
      co_await ws->async_accept(boost::asio::use_awaitable);
      ws->text(true);
      boost::beast::flat_buffer buffer;
      for (;;) {
        co_await ws->async_read(buffer, boost::asio::use_awaitable);
        auto got = parse_request(boost::beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
        auto* request = std::get_if<Request>(&got);
        if (request == nullptr) continue;
        if (std::holds_alternative<Listen>(*request)) listening_.insert(ws.get());
        Reply r = reply_(n, *request);
        for (const auto& a : r.answers) write(*ws, a);
        if (r.cut) break;
      }
    } catch (const std::exception&) {
    }
    listening_.erase(ws.get());
    open_.erase(ws.get());
    boost::system::error_code ec;
    ws->next_layer().close(ec);
  }

  Handler reply_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::set<Ws*> open_, listening_;  // the io thread's
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::thread thread_;
};

}  // namespace quorvel::cloud::hall::testing
