// Load driver: a hall of devices tapping one reaction through the pooler.
// It starts its own PostgreSQL server (the server's safe durability:
// fsync and synchronous commit on; max_connections 100) and a PgBouncer in
// transaction pooling in front of it, then plays D devices as the app does
// at the database: each its own device, its own connection to the pooler,
// one tap run in flight (the read of the reaction's document, then the
// increment, as at the end of a cooldown), started once per cooldown (ten
// frames at 60 Hz) and never more often to catch up. At the end the tally
// must equal the sum of every device's counted cooldowns.
//
//   load_devices [--devices 1000] [--seconds 20] [--pool 80] [--poolers 4] [--reaction heart]
//                [--watchers 0] [--watch poll|push] [--quiet 5]
//
// --poolers: PgBouncer processes sharing the port, the pool split among them.
// --watchers: that many more devices watch the room feed (watchers.h), each
// with its own database client: through the pooler with poll, straight to
// the server with push (LISTEN needs a session of its own). The taps then
// run twice: alone, and after --quiet seconds of the watchers alone, with
// them; each phase prints what the server spent, and at the end the delay
// from a tap's commit to each watcher's listener.
//
// After the run it times the read of a total as the run left its shards,
// and with per-device shards (one row per device), beside a bare round trip.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"
#include "server_meter.h"
#include "support/pg_bouncer.h"
#include "support/pg_server.h"
#include "support/test_databases.h"
#include "watchers.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;
const std::string kSpeaker = "https://event.example.org/#/speaker/09";
using quorvel::testing::PgBouncer;
using quorvel::testing::PgServer;

constexpr auto kCooldown = std::chrono::microseconds(166'667);  // ten frames at 60 Hz

struct Options {
  int devices = 1000;
  double seconds = 20;
  int pool = 80;
  int poolers = 4;
  std::string reaction = "heart";
  int watchers = 0;
  std::string watch = "poll";
  double quiet = 5;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--devices")
      o.devices = std::stoi(value);
    else if (key == "--seconds")
      o.seconds = std::stod(value);
    else if (key == "--pool")
      o.pool = std::stoi(value);
    else if (key == "--poolers")
      o.poolers = std::stoi(value);
    else if (key == "--reaction")
      o.reaction = value;
    else if (key == "--watchers")
      o.watchers = std::stoi(value);
    else if (key == "--watch")
      o.watch = value;
    else if (key == "--quiet")
      o.quiet = std::stod(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  return o;
}

struct Device {
  std::vector<float> run_ms;
  std::int64_t counted = 0;
  std::int64_t failed = 0;
  bool connected = false;
};

// Nothing closes these connections early: each request keeps its own bound.
const cloud::Interrupt& no_interrupt() {
  static const cloud::Interrupt never;
  return never;
}

// One device's connection, opened while the others open theirs.
std::unique_ptr<cloud::Connection> connect(cloud::Backend& backend) {
  for (int attempt = 0;; ++attempt) {
    try {
      return backend.connect(no_interrupt());
    } catch (const cloud::DatabaseError&) {
      if (attempt == 5) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

void play(Device& d, cloud::Backend& backend, const Options& o, load::Commits& commits, std::atomic<int>& ready,
          std::atomic<bool>& go, Clock::time_point& start, int index) {
  std::unique_ptr<cloud::Connection> connection;
  try {
    connection = connect(backend);
    d.connected = true;
  } catch (const cloud::DatabaseError& e) {
    std::cerr << "device " << index << ": " << e.what() << '\n';
  }
  ready.fetch_add(1);
  while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!connection) return;
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  // The devices' cooldowns end at moments spread over one cooldown.
  auto next = start + kCooldown * index / o.devices;
  while (next < end) {
    std::this_thread::sleep_until(next);
    const auto begin = Clock::now();
    try {
      connection->read_document("reaction", o.reaction);
      // As the app taps: the increment carries its moment into the timeline.
      const cloud::TimedTap tap{cloud::bucket_of(std::chrono::system_clock::now()), kSpeaker};
      const load::Nanos sent = load::now_ns();
      const std::int64_t total = connection->increment("reaction", o.reaction, o.reaction, 1, tap).added;
      commits.mark(total, sent);
      if (total >= 0) ++d.counted;
    } catch (const cloud::DatabaseError&) {
      ++d.failed;
      if (connection->broken()) connection = connect(backend);
    }
    const auto now = Clock::now();
    d.run_ms.push_back(std::chrono::duration<float, std::milli>(now - begin).count());
    next = std::max(next + kCooldown, now);
  }
}

double percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// Microseconds per call of `work`, over `n` calls.
template <class Work>
double time_us(int n, Work work) {
  const auto begin = Clock::now();
  for (int i = 0; i < n; ++i) work();
  return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / n;
}

void time_reads(const PgServer& server, const Options& o) {
  auto backend = cloud::make_postgres_backend(server.url());
  auto c = backend->connect(no_interrupt());
  constexpr int kReads = 2000;
  const double round_trip = time_us(kReads, [&] { c->ping(); });
  const std::string rows =
      quorvel::testing::first_cell(server.url(), "SELECT count(*) FROM tally_shards WHERE id = '" + o.reaction + "'");
  const double as_left = time_us(kReads, [&] { c->read_document("reaction", o.reaction); });
  // A tally with one shard row per device (what per-device shards would
  // hold): the statement's cost, and the fold that the first read does.
  quorvel::testing::first_cell(
      server.url(), "INSERT INTO tally_shards SELECT 'reaction', 'sad', 'sad', s, 1 FROM generate_series(1, " +
                        std::to_string(o.devices) + ") s");
  PGconn* raw = PQconnectdb(server.url().c_str());
  const double per_device = time_us(200, [&] {
    PQclear(PQexec(raw, "SELECT sum(added), count(*) FROM tally_shards WHERE collection = 'reaction' AND id = 'sad'"));
  });
  PQfinish(raw);
  const double fold = time_us(1, [&] { c->read_document("reaction", "sad"); });
  const double folded = time_us(kReads, [&] { c->read_document("reaction", "sad"); });
  std::printf(
      "read of a total: %.0f us with the %s shard rows the run left (round trip alone %.0f us); summing %d "
      "per-device shard rows %.0f us; the read that folds them %.0f us, reads after it %.0f us\n",
      as_left, rows.c_str(), round_trip, o.devices, per_device, fold, folded);
}

// One phase of taps: the devices connect, then tap for the run's seconds.
struct Taps {
  std::vector<Device> devices;
  double connect_s = 0, wall = 0;
  std::int64_t counted = 0, failed = 0;
};

Taps run_taps(cloud::Backend& backend, const Options& o, load::Commits& commits, const load::ServerMeter& meter,
              const std::string& phase) {
  Taps t;
  t.devices.resize(static_cast<std::size_t>(o.devices));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point start;
  std::vector<std::thread> threads;
  const auto connecting = Clock::now();
  for (int i = 0; i < o.devices; ++i)
    threads.emplace_back(play, std::ref(t.devices[static_cast<std::size_t>(i)]), std::ref(backend), std::cref(o),
                         std::ref(commits), std::ref(ready), std::ref(go), std::ref(start), i);
  while (ready.load() < o.devices) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  t.connect_s = std::chrono::duration<double>(Clock::now() - connecting).count();
  const auto before = meter.read();
  start = Clock::now();
  go.store(true);
  for (auto& thread : threads) thread.join();
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  meter.print(phase, before, meter.read());
  for (const auto& d : t.devices) {
    t.counted += d.counted;
    t.failed += d.failed;
  }
  return t;
}

void print_taps(Taps& t, const Options& o) {
  std::vector<float> all;
  std::vector<float> device_p99;
  int connected = 0;
  for (auto& d : t.devices) {
    connected += d.connected ? 1 : 0;
    all.insert(all.end(), d.run_ms.begin(), d.run_ms.end());
    device_p99.push_back(static_cast<float>(percentile(d.run_ms, 0.99)));
  }
  std::printf("  %d devices (%d connected in %.1f s) through %d PgBouncer processes, %d server connections, %.1f s\n",
              o.devices, connected, t.connect_s, o.poolers, o.pool, t.wall);
  std::printf("  tap runs: %lld counted, %lld failed, %.0f/s (the cooldown's pace: %.0f/s)\n",
              static_cast<long long>(t.counted), static_cast<long long>(t.failed),
              static_cast<double>(t.counted) / t.wall, o.devices * 1e6 / static_cast<double>(kCooldown.count()));
  std::printf("  tap run ms: p50 %.1f, p99 %.1f, max %.1f; per device p99: median %.1f, worst %.1f\n",
              percentile(all, 0.5), percentile(all, 0.99), percentile(all, 1.0), percentile(device_p99, 0.5),
              percentile(device_p99, 1.0));
}

std::string stored_tally(const PgServer& server, const Options& o) {
  auto check = cloud::make_postgres_backend(server.url())->connect(no_interrupt());
  const auto document = check->read_document("reaction", o.reaction);
  return document ? document->fields_json : "{}";
}

// The watchers connect, watch a quiet room, then the taps run with them.
// True when every watcher saw the final total.
bool watched_taps(const PgServer& server, const PgBouncer& pooler, cloud::Backend& backend, const Options& o,
                  load::Commits& commits, const load::ServerMeter& meter, std::int64_t& counted) {
  cloud::DatabaseConfig config;
  config.backend = "postgres";
  config.postgres_url = o.watch == "push" ? server.url() : pooler.url_for("quorvel");
  config.watch = o.watch;
  config.workers = 1;
  const auto connecting = Clock::now();
  load::Watchers watchers(config, o.watchers, o.reaction);
  while (watchers.ready() < o.watchers && Clock::now() - connecting < std::chrono::minutes(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::printf("%d watchers (%s), %d with their first snapshot after %.1f s\n", o.watchers, o.watch.c_str(),
              watchers.ready(), std::chrono::duration<double>(Clock::now() - connecting).count());
  const auto before = meter.read();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.quiet));
  meter.print("watchers alone, no taps", before, meter.read());
  Taps t = run_taps(backend, o, commits, meter, "taps with the watchers");
  print_taps(t, o);
  counted += t.counted;
  const auto stopped = Clock::now();
  const bool all = watchers.wait_for(counted, 10);
  const double settle = std::chrono::duration<double>(Clock::now() - stopped).count();
  auto r = watchers.report(commits, counted);
  std::printf(
      "  commit -> watcher's listener, over %zu (tap, watcher) pairs, %lld snapshots: p50 %.1f ms, p99 %.1f ms,"
      " max %.1f ms; per watcher p99: median %.1f, worst %.1f ms; from the increment's sending: p50 %.1f, p99 %.1f "
      "ms\n",
      r.delay_ms.size(), static_cast<long long>(r.snapshots), percentile(r.delay_ms, 0.5), percentile(r.delay_ms, 0.99),
      percentile(r.delay_ms, 1.0), percentile(r.watcher_p99, 0.5), percentile(r.watcher_p99, 1.0),
      percentile(r.from_sent_ms, 0.5), percentile(r.from_sent_ms, 0.99));
  std::printf("  %d of %d watchers saw the final total %lld (the last %.2f s after the taps ended)\n", r.saw_final,
              o.watchers, static_cast<long long>(counted), settle);
  return all && t.failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  PgServer server(PgServer::Durability::safe, /*connections=*/100);
  PgBouncer pooler(server, o.pool, o.devices + 2 * o.watchers + 100, o.poolers);
  {
    auto admin = cloud::make_postgres_backend(server.url())->connect(no_interrupt());
    admin->ensure_schema();
    for (const char* r : {"angry", "haha", "heart", "like", "sad"})
      admin->write_document("reaction", r, std::string("{\"") + r + "\":\"0\"}");
  }
  auto backend = cloud::make_postgres_backend(pooler.url_for("quorvel"));
  const load::ServerMeter meter(server, pooler);
  load::Commits commits(static_cast<std::size_t>(o.devices * o.seconds * 14) + 1000);
  Taps alone = run_taps(*backend, o, commits, meter, o.watchers > 0 ? "taps alone" : "taps");
  print_taps(alone, o);
  std::int64_t counted = alone.counted;
  bool ok = alone.failed == 0;
  if (o.watchers > 0) ok = watched_taps(server, pooler, *backend, o, commits, meter, counted) && ok;

  const std::string stored = stored_tally(server, o);
  const std::string expected = "{\"" + o.reaction + "\":\"" + std::to_string(counted) + "\"}";
  const bool exact = stored == expected;
  std::printf("tally %s, the sum of the counted cooldowns %lld: %s\n", stored.c_str(), static_cast<long long>(counted),
              exact ? "exact, 0 lost" : "DIFFERENT");
  time_reads(server, o);
  return exact && ok ? 0 : 1;
}
