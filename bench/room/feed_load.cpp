// The room feed under load: N listening devices on one database while one
// device commits taps, and one more device running the real main scene
// with the feed on.
//
//   room_feed_load --backend sqlite|postgres [--watch push|poll] [--listeners N]
//                  [--seconds S] [--rate TAPS_PER_SECOND]
//
// Each listening device is a database client of its own with a listener on
// the reaction collection and a main thread that drains its queue once a
// frame (60 a second), as the engine does. The delay of a tap is from the
// moment its commit was sent to the moment another device's main thread
// runs the snapshot that holds it. PostgreSQL runs on a server of the
// driver's own (fsync on, as in production); its CPU time is read from
// /proc for every server process, with and without the listeners.
//
// Printed: delay p50/p99/max over all devices, the main scene's frame (mean,
// p99) and the server's (or, on SQLite, this process's) CPU time per second
// per listening device, with the room quiet and with the taps.

#include <libpq-fe.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/admin/operations.h"
#include "app/app.h"
#include "core/cloud/database.h"
#include "core/numbers/number_text.h"
#include "load/process_cpu.h"
#include "support/pg_server.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  std::string backend = "sqlite";
  std::string watch = "push";
  int listeners = 8;
  double seconds = 10;
  double rate = 20;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--backend")
      o.backend = value;
    else if (key == "--watch")
      o.watch = value;
    else if (key == "--listeners")
      o.listeners = std::stoi(value);
    else if (key == "--seconds")
      o.seconds = std::stod(value);
    else if (key == "--rate")
      o.rate = std::stod(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  return o;
}

// When the commit of each heart total was sent, by total.
class Sent {
 public:
  explicit Sent(std::size_t most) : at_(most) {}
  void mark(std::int32_t total) { at_[static_cast<std::size_t>(total)].store(now_ns()); }
  std::int64_t of(std::int32_t total) const {
    return total >= 0 && static_cast<std::size_t>(total) < at_.size() ? at_[static_cast<std::size_t>(total)].load() : 0;
  }
  static std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }

 private:
  std::vector<std::atomic<std::int64_t>> at_;
};

std::int32_t heart_of(const cloud::QuerySnapshot& s) {
  for (const auto& d : s.documents())
    if (d.id() == "heart") return numbers::parse_int32(cloud::value_text(d.fields().at("heart")));
  return -1;
}

// One listening device: its client, its listener and its main thread.
class Listener {
 public:
  Listener(const cloud::DatabaseConfig& config, const Sent& sent) : sent_(sent) {
    db_ = cloud::open_database(config, queue_);
    subscription_ = db_->collection("reaction").listen([this](const cloud::QuerySnapshot& s) {
      const std::int32_t total = heart_of(s);
      const std::int64_t at = sent_.of(total);
      if (at != 0 && measuring_) delays_.push_back(static_cast<double>(Sent::now_ns() - at) / 1e6);
      ready_ = true;
    });
    thread_ = std::thread([this] { frames(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    subscription_.reset();
    db_->close();
  }
  bool ready() const { return ready_; }
  void measure(bool on) { measuring_ = on; }
  std::vector<double> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  void frames() {
    auto next = Clock::now();
    while (!stop_) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      std::lock_guard lock(mutex_);
      queue_.drain([](const std::exception_ptr&) {});
    }
  }
  const Sent& sent_;
  engine::MainThreadQueue queue_;
  std::shared_ptr<cloud::Database> db_;
  engine::Subscription subscription_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<double> delays_;
  std::atomic<bool> stop_{false}, ready_{false}, measuring_{false};
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// CPU seconds so far of every process of the server (its backends and
// workers), or of this process on SQLite.
class CpuMeter {
 public:
  CpuMeter(const Options& o, std::string url) : sqlite_(o.backend == "sqlite"), url_(std::move(url)) {}
  double seconds() const {
    if (sqlite_) {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    double total = 0;
    for (int pid : server_pids()) total += load::process_seconds(pid);
    return total;
  }

 private:
  std::vector<int> server_pids() const {
    std::vector<int> pids;
    PGconn* c = PQconnectdb(url_.c_str());
    PGresult* r = PQexec(c, "SELECT pid FROM pg_stat_activity");
    for (int i = 0; i < PQntuples(r); ++i) pids.push_back(std::stoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    PQfinish(c);
    return pids;
  }
  bool sqlite_;
  std::string url_;
};

// Taps heart at `rate` a second for `seconds`, marking each commit as sent.
void tap(cloud::Database& db, Sent& sent, double rate, double seconds, std::int32_t& total) {
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  auto next = Clock::now();
  const auto until = next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (next < until) {
    std::this_thread::sleep_until(next);
    next += step;
    sent.mark(total + 1);
    auto t = db.collection("reaction").document("heart").increment("heart");
    t.wait();
    total = heart_of(cloud::QuerySnapshot({t.result()}));
  }
}

// CPU seconds per second of wall time while `work` runs.
template <class Work>
double cpu_rate(const CpuMeter& meter, Work work) {
  const double before = meter.seconds();
  const auto start = Clock::now();
  work();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return (meter.seconds() - before) / wall;
}

// The main scene with the feed on, framed at 60 a second on this thread
// while `busy` holds; the frame times, in microseconds.
std::vector<double> main_scene_frames(const cloud::DatabaseConfig& config, const std::atomic<bool>& busy) {
  app::AppOptions options;
  options.settings.file = "room_feed_load";
  options.settings.access_code = "40917735521";
  options.settings.website = "https://event.example.org";
  options.settings.scenes = std::filesystem::path(QUORVEL_SOURCE_DIR) / "scenes";
  options.settings.database.backend = config.backend;
  options.settings.database.path = config.sqlite_path;
  options.settings.database.url = config.postgres_url;
  options.settings.database.watch = config.watch;
  options.scenes = options.settings.scenes;
  app::App device(options);
  device.engine().start("Quorvel");
  std::vector<double> frames;
  auto next = Clock::now();
  for (int i = 0; busy || i < 120; ++i) {
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    const auto begin = Clock::now();
    device.engine().run_frame();
    if (i >= 60) frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  std::unique_ptr<testing::PgServer> server;
  cloud::DatabaseConfig config;
  config.backend = o.backend;
  config.watch = o.watch;
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-room-load-" + std::to_string(getpid()));
  if (o.backend == "postgres") {
    server = std::make_unique<testing::PgServer>(testing::PgServer::Durability::safe, 3 * o.listeners + 50);
    config.postgres_url = server->url();
  } else {
    std::filesystem::create_directories(folder);
    config.sqlite_path = (folder / "room.db").string();
  }
  engine::MainThreadQueue queue;
  auto writer = cloud::open_database(config, queue);
  std::ostringstream quiet;
  app::admin::db_init(*writer, quiet);
  const CpuMeter meter(o, config.postgres_url);
  Sent sent(static_cast<std::size_t>(o.rate * o.seconds * 3 + 1000));
  std::int32_t total = 0;

  const double alone = cpu_rate(meter, [&] { tap(*writer, sent, o.rate, o.seconds / 2, total); });
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int i = 0; i < o.listeners; ++i) listeners.push_back(std::make_unique<Listener>(config, sent));
  while (!std::all_of(listeners.begin(), listeners.end(), [](const auto& l) { return l->ready(); }))
    std::this_thread::sleep_for(10ms);
  const double quiet_rate =
      cpu_rate(meter, [&] { std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds / 2)); });
  for (auto& l : listeners) l->measure(true);
  std::atomic<bool> busy{true};
  std::vector<double> frames;
  std::thread scene([&] { frames = main_scene_frames(config, busy); });
  const double active = cpu_rate(meter, [&] { tap(*writer, sent, o.rate, o.seconds, total); });
  std::this_thread::sleep_for(500ms);  // the last taps' snapshots
  busy = false;
  scene.join();
  std::vector<double> delays;
  for (auto& l : listeners) {
    l->measure(false);
    const auto d = l->delays();
    delays.insert(delays.end(), d.begin(), d.end());
  }
  listeners.clear();
  writer->close();
  double frame_sum = 0;
  for (double f : frames) frame_sum += f;

  std::printf("backend %s watch %s: %d listening devices, %.0f taps/s for %.0f s, %d taps\n", o.backend.c_str(),
              o.watch.c_str(), o.listeners, o.rate, o.seconds, total);
  std::printf("delay commit -> other device's main thread: %zu snapshots, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              delays.size(), percentile(delays, 0.5), percentile(delays, 0.99), percentile(delays, 1.0));
  std::printf("listening main scene frame: %zu frames, mean %.1f us, p99 %.1f us\n", frames.size(),
              frames.empty() ? 0.0 : frame_sum / static_cast<double>(frames.size()), percentile(frames, 0.99));
  std::printf(
      "%s CPU per second: writer alone %.4f s; quiet room with listeners %.4f s (%.5f s per device);"
      " taps with listeners and the main scene %.4f s (%.5f s per device over the writer alone)\n",
      o.backend == "postgres" ? "server" : "process", alone, quiet_rate, quiet_rate / o.listeners, active,
      (active - alone) / (o.listeners + 1));
  std::filesystem::remove_all(folder);
  return 0;
} catch (const std::exception& e) {
  std::cerr << "room_feed_load: " << e.what() << '\n';
  return 2;
}
