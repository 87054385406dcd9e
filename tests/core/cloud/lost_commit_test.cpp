// A batched increment whose COMMIT loses its connection on PostgreSQL: a
// proxy in front of the server cuts the client off at its COMMIT, either
// before passing it on (nothing committed: the increment fails, nothing is
// counted) or after the server's answer to it (committed, and the client
// never heard: the increment returns its totals, counted once).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "support/pg_server.h"

namespace quorvel::cloud {
namespace {

enum class Cut { before_commit, after_commit };

// One-shot: the first COMMIT of the first connection is cut; everything
// else passes.
class CommitCutter {
 public:
  // Binding with port 0 lets the kernel choose a free port, which getsockname then reads back for
  // port_. The accepting thread starts last, once the listener it uses is ready.
  CommitCutter(int server_port, Cut cut) : server_port_(server_port), cut_(cut) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 8) != 0)
      throw std::runtime_error("proxy: cannot listen");
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    accepting_ = std::thread([this] { accept_all(); });
  }
  ~CommitCutter() {
    // The order matters. The flag is set first, then shutdown wakes a blocked accept so that
    // accept_all returns. That thread is joined before pipes_ is walked, because it is the one
    // that appends to it. Each pipe sees the flag after at most one poll timeout.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    accepting_.join();
    for (auto& t : pipes_) t.join();
  }
  int port() const { return port_; }
  bool cut() const { return cut_done_; }

 private:
  void accept_all() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<std::uint16_t>(server_port_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      pipes_.emplace_back([this, client, server] { pipe(client, server); });
    }
  }

  // The simple query "COMMIT" as libpq sends it.
  static bool holds_commit(std::string_view bytes) {
    // A type byte, a four-byte big-endian length, the text and its closing zero. The length counts
    // itself but not the type byte: 4 + 6 + 1 = 11. The view is given its size explicitly, since a
    // plain C string would end at the first zero byte.
    static constexpr char kCommit[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
    return bytes.find(std::string_view(kCommit, sizeof kCommit)) != std::string_view::npos;
  }

  void pipe(int client, int server) {
    std::array<char, 65536> buffer{};
    bool awaiting_answer = false;
    for (;;) {
      std::array<pollfd, 2> fds{{{client, POLLIN, 0}, {server, POLLIN, 0}}};
      // The 100 ms timeout lets an idle pipe notice stopping_; without it the destructor could
      // wait forever on its join.
      if (::poll(fds.data(), fds.size(), 100) < 0) break;
      if (stopping_) break;
      // Any event counts, a hang-up included: the read then returns 0 or an error and the pipe
      // ends, closing both sides.
      if (fds[0].revents != 0) {
        const ssize_t n = ::read(client, buffer.data(), buffer.size());
        if (n <= 0) break;
        const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
        if (!cut_done_ && holds_commit(got)) {
          // The flag is shared by all pipes, so a client that connects again after the cut gets
          // through, its own COMMIT included.
          cut_done_ = true;
          // Leaving before the write means the server sees its connection close inside an open
          // transaction, which it rolls back.
          if (cut_ == Cut::before_commit) break;
          awaiting_answer = true;
        }
        if (::write(server, got.data(), got.size()) != n) break;
      }
      if (fds[1].revents != 0) {
        const ssize_t n = ::read(server, buffer.data(), buffer.size());
        if (n <= 0) break;
        if (awaiting_answer) break;  // the server answered the COMMIT: the client never hears it
        if (::write(client, buffer.data(), static_cast<std::size_t>(n)) != n) break;
      }
    }
    ::close(client);
    ::close(server);
  }

  int server_port_;
  Cut cut_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cut_done_{false};
  std::thread accepting_;
  std::vector<std::thread> pipes_;
};

std::string through(const std::string& url, int server_port, int proxy_port) {
  std::string proxied = url;
  // The colon and slash on either side keep the port from matching digits elsewhere in the URL:
  // ":5432/" becomes ":40001/".
  const std::string from = ":" + std::to_string(server_port) + "/";
  const auto at = proxied.find(from);
  if (at == std::string::npos) throw std::runtime_error("test: no port in " + url);
  proxied.replace(at, from.size(), ":" + std::to_string(proxy_port) + "/");
  return proxied;
}

// Reads over a new connection straight to the server, so the result is what was committed,
// whatever the cut client believes. A missing document gives an empty string.
std::string heart_of(const std::string& url) {
  const Interrupt never;
  const auto d = make_postgres_backend(url)->connect(never)->read_document("reaction", "heart");
  return d ? d->fields_json : "";
}

struct LostCase {
  Cut cut;
  bool counted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LostCase.
void PrintTo(const LostCase& c, std::ostream* os) {
  *os << (c.cut == Cut::before_commit ? "cut before COMMIT" : "cut after COMMIT's answer");
}

class LostCommit : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostCommit, IsSettledByItsToken) {
  testing::PgServer server;
  const std::string url = server.create_database();
  const Interrupt never;
  {
    // The setup goes directly to the server and before the proxy exists, so none of its commits
    // can use up the single cut.
    auto admin = make_postgres_backend(url)->connect(never);
    admin->ensure_schema();
    admin->write_document("reaction", "heart", "{\"heart\":\"5\"}");
  }
  CommitCutter proxy(server.port(), GetParam().cut);
  // Declared after the proxy and so destroyed before it: the client is gone by the time the proxy
  // joins its threads.
  auto cut_off = make_postgres_backend(through(url, server.port(), proxy.port()))->connect(never);
  // The tally starts at 5, so counting this once leaves 8, not at all leaves 5, and twice would
  // leave 11.
  const std::vector<IncrementOf> three{{"reaction", "heart", "heart", 3, TimedTap{7, ""}}};
  if (GetParam().counted) {
    const auto counted = cut_off->increment_all(three);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].added, 3) << "the totals the transaction read, as it committed";
    EXPECT_NE(heart_of(url).find("\"8\""), std::string::npos) << heart_of(url);
  } else {
    EXPECT_THROW(cut_off->increment_all(three), DatabaseError);
    EXPECT_NE(heart_of(url).find("\"5\""), std::string::npos) << heart_of(url);
  }
  // Without this the counted case would also pass if no COMMIT had been recognised and the
  // connection had never been cut.
  EXPECT_TRUE(proxy.cut()) << "the proxy saw the COMMIT";
}

INSTANTIATE_TEST_SUITE_P(Cuts, LostCommit,
                         ::testing::Values(LostCase{Cut::before_commit, false}, LostCase{Cut::after_commit, true}),
                         [](const auto& param) {
                           return std::string(param.param.cut == Cut::before_commit ? "Before" : "After");
                         });

}  // namespace
}  // namespace quorvel::cloud
