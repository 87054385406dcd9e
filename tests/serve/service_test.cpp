// The service around the API: taps batched exactly, connection caps and
// idle clients, the page's files, TLS, a database gone, and SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

#include "fixture.h"
#include "hall_client.h"
#include "support/pg_server.h"
#include "support/spawn.h"
#include "support/temp_folder.h"
#include "support/test_databases.h"

namespace quorvel::serve::testing {
namespace {

namespace hall = cloud::hall;
namespace beast = boost::beast;
namespace http = beast::http;
using std::chrono::milliseconds;

// The parameter is the name of a database backend; each TEST_P runs once for each name the suite
// is instantiated with.
class Service : public ::testing::TestWithParam<std::string> {};

// N devices tap M times each at the cooldown's pace, all at once: the
// tally holds every tap, every answer is a total of its own, the largest
// equals the tally, and the taps took fewer commits than taps.
TEST_P(Service, TapsBatchedIntoIncrementsOfNAreExact) {
  Config config = test_config();
  config.batch = milliseconds(40);
  ServedHall served(GetParam(), config);
  constexpr int kDevices = 20, kTaps = 6;
  // Sized before the threads start, and each thread appends only to its own device's vector, so no
  // lock is needed.
  std::vector<std::vector<long>> totals(kDevices);
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d)
    devices.emplace_back([&, d] {
      HallClient c(served.port());
      c.join(device_id(d));
      for (int t = 0; t < kTaps; ++t) {
        // The third field differs for each tap: device 3 sends "batch3t1001" as its second. The
        // ids start at 2 because join() has used 1.
        const auto a =
            c.ask(hall::Tap{2 + t, "heart", "batch" + std::to_string(d) + "t" + std::to_string(1000 + t), 7, ""});
        // A tap answered in another way is left out here, which the size check after the threads
        // have ended then reports.
        if (auto* counted = std::get_if<hall::Counted>(&a); counted && counted->total)
          totals[static_cast<std::size_t>(d)].push_back(std::stol(*counted->total));
        std::this_thread::sleep_for(milliseconds(160));
      }
    });
  for (auto& t : devices) t.join();
  std::vector<long> all;
  for (const auto& t : totals) all.insert(all.end(), t.begin(), t.end());
  ASSERT_EQ(all.size(), std::size_t{kDevices * kTaps}) << "every tap counted";
  // There are 20 * 6 = 120 answers. If they all differ and the largest is 120, counting up from 0
  // gave each total from 1 to 120 exactly once, so no tap was lost or counted twice.
  EXPECT_EQ(std::set<long>(all.begin(), all.end()).size(), all.size()) << "every answer a total of its own";
  EXPECT_EQ(*std::max_element(all.begin(), all.end()), kDevices * kTaps);
  EXPECT_EQ(served.tally("heart"), std::to_string(kDevices * kTaps));
  // With one commit for each tap this would be 120; a smaller number shows that some taps shared
  // one.
  EXPECT_LT(served.server().commits(), kDevices * kTaps);
  const auto timeline = cloud::await(served.db().read_timeline());
  // All taps name the same reaction, bucket and empty speaker, so the timeline has to hold them as
  // a single entry of 120.
  ASSERT_EQ(timeline.taps.size(), 1u);
  EXPECT_EQ(timeline.taps[0].taps, kDevices * kTaps);
}

// Taps of every reaction, two buckets and two speakers within one window
// of one process: one commit for all of them, each reaction's answers
// totals of their own.
TEST_P(Service, TapsOfEveryReactionBucketAndSpeakerInOneWindowShareOneCommit) {
  Config config = test_config();
  // The window must be long enough for all 40 sends below, 8 devices with 5 reactions each, or
  // they would be spread over more than one commit.
  config.batch = milliseconds(400);
  ServedHall served(GetParam(), config);
  constexpr int kDevices = 8;
  std::vector<std::unique_ptr<HallClient>> clients;
  // All devices connect and join before the first tap, so that none of this takes time from the
  // window.
  for (int d = 0; d < kDevices; ++d) {
    clients.push_back(std::make_unique<HallClient>(served.port()));
    clients.back()->join(device_id(d));
  }
  // The check at the end compares with this count, so commits made before the taps don't matter.
  const auto commits = served.server().commits();
  // The taps go out with send() and not ask(), since waiting for each answer would let the window
  // pass. Devices 0 and 1 use buckets 10 and 11 with no speaker, 2 and 3 the same buckets with
  // one, and 4 to 7 repeat this, so each combination comes from two devices.
  for (int d = 0; d < kDevices; ++d)
    for (int r = 0; r < 5; ++r)
      clients[static_cast<std::size_t>(d)]->send(hall::Tap{1 + r, std::string(hall::kReactions[r]),
                                                           "one-window-" + std::to_string(r), 10 + d % 2,
                                                           d % 4 < 2 ? "" : "https://event.example.org/#/speaker/02"});
  std::map<std::string, std::set<long>> totals;
  for (int d = 0; d < kDevices; ++d)
    for (int r = 0; r < 5; ++r) {
      const auto a = clients[static_cast<std::size_t>(d)]->answer();
      ASSERT_TRUE(std::holds_alternative<hall::Counted>(a)) << hall::write_answer(a);
      const auto& counted = std::get<hall::Counted>(a);
      // The answer's id tells which reaction it belongs to, whatever order the answers come in:
      // the taps used 1 + r, so id 3 is kReactions[2].
      totals[std::string(hall::kReactions[counted.id - 1])].insert(std::stol(*counted.total));
    }
  EXPECT_EQ(served.server().commits() - commits, 1);
  for (const auto r : hall::kReactions) {
    // A total given to two devices would collapse in the set and leave fewer than 8.
    EXPECT_EQ(totals[std::string(r)].size(), std::size_t{kDevices}) << r << ": every answer a total of its own";
    EXPECT_EQ(served.tally(std::string(r)), std::to_string(kDevices));
  }
}

TEST_P(Service, ADatabaseGoneIsUnavailableAndNothingAnsweredAsCountedIsLost) {
  // The test stops and restarts its database server, so it needs a Postgres server of its own and
  // skips the other backends.
  if (GetParam() != "postgres") GTEST_SKIP() << "a server to stop";
  quorvel::testing::PgServer pg;
  cloud::DatabaseConfig database;
  database.backend = "postgres";
  database.postgres_url = pg.url();
  ServedHall served(database, test_config());
  HallClient c(served.port());
  c.join(device_id(1));
  int answered = 0, unavailable = 0, next = 0;
  // Sends one new tap, "gone10001" being the first, and sorts its answer. A tap that was refused
  // is not sent again; the next call uses a new id and a new third field.
  auto tap = [&] {
    ++next;
    const auto a = c.ask(hall::Tap{next, "like", "gone" + std::to_string(10000 + next), 1, ""});
    if (std::holds_alternative<hall::Counted>(a)) ++answered;
    if (auto* e = std::get_if<hall::Error>(&a)) {
      EXPECT_EQ(e->error, "unavailable");
      ++unavailable;
    }
    std::this_thread::sleep_for(milliseconds(160));
  };
  for (int i = 0; i < 3; ++i) tap();
  pg.stop();
  for (int i = 0; i < 3; ++i) tap();
  EXPECT_GE(unavailable, 1);
  pg.start();
  // Reconnecting may take a while, so taps go on until three more are counted or 30 seconds have
  // passed. The three need not follow one another: an "unavailable" in between only uses up time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int after = 0;
  while (after < 3 && std::chrono::steady_clock::now() < until) {
    const int before = answered;
    tap();
    if (answered > before) ++after;
  }
  EXPECT_EQ(after, 3) << "the service reconnected";
  // The equality checks both directions: a tap answered as counted but lost would make the tally
  // too small, and one answered "unavailable" but stored would make it too large.
  EXPECT_EQ(served.tally("like"), std::to_string(answered));
}

INSTANTIATE_TEST_SUITE_P(Backends, Service, ::testing::ValuesIn(quorvel::testing::database_backends()),
                         quorvel::testing::backend_name);

TEST(ServiceLimits, ConnectionsPastTheCapPerAddressAreRefused) {
  Config config = test_config();
  config.max_per_address = 2;
  ServedHall served("sqlite", config);
  HallClient a(served.port()), b(served.port());
  // The clients a and b already hold both places, and all of them come from 127.0.0.1. A refusal
  // shows as an exception from the constructor, at whatever step the connection fails.
  EXPECT_THROW(HallClient(served.port()), std::exception);
  a.cut();
  // The service notices the cut on its own thread, so the freed place may not be there at once.
  std::this_thread::sleep_for(milliseconds(200));
  HallClient c(served.port());
  // Joining shows that the new connection is really served, not just accepted.
  c.join(device_id(3));
}

TEST(ServiceLimits, ASilentClientIsDroppedAfterTheIdleBound) {
  Config config = test_config();
  config.idle = std::chrono::seconds(2);
  config.handshake = std::chrono::seconds(1);
  ServedHall served("sqlite", config);
  // One that never finishes its request.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket raw(io);
  raw.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(served.port())});
  const auto start = std::chrono::steady_clock::now();
  char byte = 0;
  boost::system::error_code error;
  // Nothing was sent, so this blocks until the service closes the socket, which shows as an error
  // such as end of file. The 5 seconds allowed leave room above the handshake bound of 1 second.
  raw.read_some(boost::asio::buffer(&byte, 1), error);
  EXPECT_TRUE(error) << "closed";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // One that never reads, so never answers a ping: the receive waits past
  // the bound and finds the connection gone.
  HallClient c(served.port());
  c.join(device_id(1));
  // Beast answers a ping only while a read is running, and nothing runs the client's io context
  // during this sleep. The 4 seconds are twice the idle bound.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_TRUE(closed_by_the_service(c, milliseconds(3000)));
}

http::response<http::string_body> get(int port, const std::string& target) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // Version 11 is HTTP/1.1. Beast sends the target as it is given, without resolving dots or
  // decoding percent signs, which the path tests below depend on.
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return response;
}

TEST(ServiceFiles, ThePageIsServedWithItsHeadersAndNothingOutsideItsFolder) {
  quorvel::testing::TempFolder dir("quorvel-serve-files");
  dir.write("web/index.html", "<!doctype html>");
  // The length is given because the text starts with a null byte; without it the string would end
  // there and be empty.
  dir.write("web/app/quorvel.wasm", std::string("\0asm", 4));
  dir.write("secret.txt", "not for devices");
  // The link's own path lies within the served folder and only its target is outside, so a check
  // of the request's text alone would not catch it.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "web/link.txt");
  Config config = test_config();
  config.static_folder = dir / "web";
  ServedHall served("sqlite", config);
  const auto page = get(served.port(), "/");
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_EQ(page.body(), "<!doctype html>");
  EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(page[http::field::cache_control], "no-cache");
  // The query must affect neither the file that is found nor the content type taken for it.
  const auto wasm = get(served.port(), "/app/quorvel.wasm?v=1");
  EXPECT_EQ(wasm.result(), http::status::ok);
  EXPECT_EQ(wasm[http::field::content_type], "application/wasm");
  EXPECT_EQ(wasm["Cross-Origin-Opener-Policy"], "same-origin");
  EXPECT_EQ(wasm["Cross-Origin-Embedder-Policy"], "require-corp");
  EXPECT_EQ(wasm[http::field::cache_control], "public, max-age=3600");
  // These try plain dots, encoded dots (%2e), encoded slashes (%2f), the link, an encoded null
  // byte and a hidden name. Any status but ok will do, but the secret's text must not appear even
  // in an error's body.
  for (const char* escape :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/app/..%2f..%2fsecret.txt", "/link.txt", "/app%00/x", "/.hidden"}) {
    const auto r = get(served.port(), escape);
    EXPECT_NE(r.result(), http::status::ok) << escape;
    EXPECT_EQ(r.body().find("not for devices"), std::string::npos) << escape;
  }
  EXPECT_EQ(get(served.port(), "/missing.js").result(), http::status::not_found);
}

TEST(ServiceTls, DevicesSpeakWssWithTheServicesCertificate) {
  quorvel::testing::TempFolder dir("quorvel-serve-tls");
  const auto cert = dir / "hall.pem", key = dir / "hall-key.pem";
  // The certificate is its own issuer, so the client can trust this one file, and it names
  // localhost because HallClient expects that host.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
      "subjectAltName=DNS:localhost -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  Config config = test_config();
  config.certificate = cert;
  config.key = key;
  ServedHall served("sqlite", config);
  EXPECT_NE(served.server().where().find("wss://127.0.0.1:"), std::string::npos);
  HallClient c(served.port(), cert);
  c.join(device_id(1));
  EXPECT_TRUE(std::holds_alternative<hall::Counted>(c.ask(hall::Tap{2, "like", "tls-0001", 1, ""})));
  EXPECT_THROW(HallClient(served.port()), std::exception) << "no plain connection beside TLS";
}

TEST(ServiceCommand, SigtermStopsItWithExitZeroAndNoSecretInItsOutput) {
  quorvel::testing::TempFolder dir("quorvel-serve-command");
  // The settings end inside [serve], since start_serve_command() appends the listen line to
  // whatever section is last.
  const auto served = start_serve_command(dir,
                                          "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\n"
                                          "[database]\npath = \"q.db\"\n[serve]\nbatch_ms = 200\n");
  ASSERT_GT(served.pid, 0);
  const int port = served.port;
  const pid_t pid = served.pid;
  ASSERT_TRUE(quorvel::testing::wait_for_listener(port, 20));
  std::string answered;
  try {
    HallClient c(port);
    c.join(device_id(1));
    // The tap waits in its batch's window (200 ms) when the signal comes.
    c.send(hall::Tap{2, "like", "term-0001", 1, ""});
    // Half of the 200 ms window: enough for the tap to reach the service, while its batch is still
    // open when the signal comes.
    std::this_thread::sleep_for(milliseconds(100));
    ::kill(pid, SIGTERM);
    answered = hall::write_answer(c.answer());
  } catch (const std::exception& e) {
    // The error text takes the answer's place, so the check for "counted" fails and shows it. The
    // signal is sent here too, because the exception may have come before the first one and
    // waitpid() would then wait for a process nobody stopped.
    answered = e.what();
    ::kill(pid, SIGTERM);
  }
  int status = 0;
  // The log is read only after the process has ended, so that it holds the whole output.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::ifstream log(dir / "log");
  std::ostringstream text;
  text << log.rdbuf();
  const std::string out = text.str();
  EXPECT_NE(answered.find("\"counted\""), std::string::npos) << "what was under way is answered: " << answered << out;
  // A process killed by the signal has no exit status; this tells a handled SIGTERM from a fatal
  // one.
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("listening on http://127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
  // Neither the access code nor the id of the device that joined may be in the log.
  EXPECT_EQ(out.find("40917735521"), std::string::npos);
  EXPECT_EQ(out.find(device_id(1)), std::string::npos);
}

}  // namespace
}  // namespace quorvel::serve::testing
