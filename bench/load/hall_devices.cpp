// Load driver: a hall of devices through the hall service. It starts its
// own PostgreSQL server (fsync and synchronous commit on) and 1 to 4
// `quorvel serve` processes on one loopback port, then plays N devices
// over WebSocket as the app does: each joins, listens to the room, and
// taps its reaction (device i the (i mod 5)th) at the cooldown's pace, one
// run in flight: the read of the reaction's document, then the tap. After
// a ramp-up it measures a window of tapping: the taps' answers, the delay
// from a tap's answer at its tapper to the push that shows its total at
// every other device, the database's commits, and the CPU of the service
// processes, the database and the driver. At the end the tallies must
// equal the counted answers.
//
//   load_hall_devices [--devices 5000] [--services 1] [--seconds 20] [--ramp 5] [--threads 4]
//                     [--serve-threads 4] [--batch-ms 30] [--watch push|poll] [--stride 1]
//                     [--sources auto] [--idle [--processes 1]]
//
// --idle: the devices join and listen and never tap; the service
// processes' memory (VmRSS) before they connect and after, per connection;
// --processes: the devices split over that many driver processes (each
// holds at most its open-file limit of sockets).
// --stride: the news delay of every stride-th total of each reaction (all
// devices still read every push). --sources: client addresses
// 127.0.0.2..(1 + sources), by default one per 4,000 devices.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <thread>

#include "hall_fleet.h"
#include "hall_stage.h"

namespace {

using namespace quorvel::load::hall;
using Clock = std::chrono::steady_clock;

struct Options {
  int devices = 5000;
  int services = 1;
  double seconds = 20;
  double ramp = 5;
  int threads = 4;
  int serve_threads = 4;
  int batch_ms = 30;
  std::string watch = "push";
  int stride = 1;
  int sources = 0;
  bool idle = false;
  int processes = 1;  // driver processes holding the idle devices
  double idle_seconds = 10;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--idle") {
      o.idle = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(key + " needs a value");
    const std::string value = argv[++i];
    if (key == "--devices")
      o.devices = std::stoi(value);
    else if (key == "--services")
      o.services = std::stoi(value);
    else if (key == "--seconds")
      o.seconds = o.idle_seconds = std::stod(value);
    else if (key == "--ramp")
      o.ramp = std::stod(value);
    else if (key == "--threads")
      o.threads = std::stoi(value);
    else if (key == "--serve-threads")
      o.serve_threads = std::stoi(value);
    else if (key == "--batch-ms")
      o.batch_ms = std::stoi(value);
    else if (key == "--watch")
      o.watch = value;
    else if (key == "--stride")
      o.stride = std::stoi(value);
    else if (key == "--processes")
      o.processes = std::stoi(value);
    else if (key == "--sources")
      o.sources = std::stoi(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.sources <= 0) o.sources = o.devices / 4000 + 1;
  return o;
}

// Enough descriptors for every device here and in the services, which
// inherit the limit.
void raise_file_limit(int devices) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t wanted = static_cast<rlim_t>(devices) + 4096;
  if (files.rlim_max < wanted) files.rlim_max = wanted;  // root may raise it
  files.rlim_cur = files.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &files) != 0) {
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted)
    std::fprintf(stderr, "open files limited to %lu\n", static_cast<unsigned long>(files.rlim_cur));
}

double seconds_between(const Stage::Reading& a, const Stage::Reading& b) {
  return std::chrono::duration<double>(b.at - a.at).count();
}

long sum(const std::vector<long>& v) { return std::accumulate(v.begin(), v.end(), 0L); }

long own_rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void print_spent(const Options& o, const Stage::Reading& a, const Stage::Reading& b, int devices) {
  const double wall = seconds_between(a, b);
  const double services = (b.services_cpu - a.services_cpu) / wall;
  std::printf("  service processes CPU %.2f s/s (%.3f ms/s a device), database CPU %.2f s/s, driver CPU %.2f s/s\n",
              services, 1000 * services / devices, (b.database_cpu - a.database_cpu) / wall,
              (b.driver_cpu - a.driver_cpu) / wall);
  std::printf("  database commits %.1f/s (of which wrote: %.1f/s) over %.1f s; %d service processes, load average %s\n",
              (b.commits - a.commits) / wall, (b.writes - a.writes) / wall, wall, o.services, load_average().c_str());
}

// Connected devices, or the run stops here.
int connect_all(Fleet& fleet, const Options& o) {
  const auto begin = Clock::now();
  fleet.connect(256);
  while (fleet.ready() + fleet.failed() < o.devices && Clock::now() - begin < std::chrono::minutes(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::printf("%d devices: %d joined and listening, %d failed, in %.1f s (load average %s)\n", o.devices, fleet.ready(),
              fleet.failed(), std::chrono::duration<double>(Clock::now() - begin).count(), load_average().c_str());
  return fleet.ready();
}

FleetOptions fleet_options(const Options& o, const Stage& stage) {
  return {o.devices, o.threads, stage.port(),       o.sources,
          o.stride,  0,         Stage::kAccessCode, "https://event.example.org/#/speaker/09"};
}

// One driver process's share of the idle devices: connected, then held
// until the parent closes the pipe. Writes how many are listening.
[[noreturn]] void hold_idle(const FleetOptions& f, int to_parent, int from_parent) {
  {
    Fleet fleet(f, 16);
    fleet.connect(256);
    const auto begin = Clock::now();
    while (fleet.ready() + fleet.failed() < f.devices && Clock::now() - begin < std::chrono::minutes(3))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int ready = fleet.ready();
    if (write(to_parent, &ready, sizeof ready) != sizeof ready) std::_Exit(1);
    char end = 0;
    while (read(from_parent, &end, 1) > 0) {
    }
  }
  std::_Exit(0);
}

// The idle devices split over the driver processes (each holds at most
// its open-file limit of sockets). Gives how many listen.
int connect_idle(const Options& o, const Stage& stage, std::vector<pid_t>& children, int& release) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) throw std::runtime_error("pipe");
  const auto begin = Clock::now();
  for (int p = 0; p < o.processes; ++p) {
    FleetOptions f = fleet_options(o, stage);
    f.first = o.devices * p / o.processes;
    f.devices = o.devices * (p + 1) / o.processes - f.first;
    const pid_t child = fork();
    if (child == 0) {
      close(up[0]);
      close(down[1]);
      hold_idle(f, up[1], down[0]);
    }
    children.push_back(child);
  }
  close(up[1]);
  close(down[0]);
  release = down[1];
  int ready = 0;
  for (int p = 0; p < o.processes; ++p) {
    int n = 0;
    if (read(up[0], &n, sizeof n) == sizeof n) ready += n;
  }
  close(up[0]);
  std::printf("%d devices in %d driver processes: %d joined and listening in %.1f s (load average %s)\n", o.devices,
              o.processes, ready, std::chrono::duration<double>(Clock::now() - begin).count(), load_average().c_str());
  return ready;
}

int idle(const Options& o, Stage& stage, const Stage::Reading& empty) {
  std::vector<pid_t> children;
  int release = -1;
  const int ready = connect_idle(o, stage, children, release);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto a = stage.read();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
  const auto b = stage.read();
  std::printf("idle, %d devices listening to a quiet room:\n", ready);
  print_spent(o, a, b, ready);
  std::printf(
      "  service RSS: %ld KiB before the devices, %ld KiB with them: %.1f KiB a connection (driver parent %ld KiB)\n",
      sum(empty.rss_kb), sum(b.rss_kb), static_cast<double>(sum(b.rss_kb) - sum(empty.rss_kb)) / ready, own_rss_kb());
  close(release);
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
  }
  return ready == o.devices ? 0 : 1;
}

void print_taps(const ThreadStats& s, const Options& o, double tapping) {
  std::printf("  taps sent %lld, answered counted %lld (%.0f/s over %.1f s; the cooldown's pace %.0f/s)\n",
              static_cast<long long>(s.taps_sent), static_cast<long long>(s.counted),
              static_cast<double>(s.counted) / tapping, tapping, o.devices * 6.0);
  std::printf(
      "  refused: too fast %lld, unavailable %lld; other answers %lld; duplicate totals %lld; dropped "
      "connections %lld (runs cut %lld)\n",
      static_cast<long long>(s.too_fast), static_cast<long long>(s.unavailable), static_cast<long long>(s.other_errors),
      static_cast<long long>(s.duplicate_totals), static_cast<long long>(s.dropped),
      static_cast<long long>(s.cut_runs));
  std::printf("  tap answer ms (window): p50 %.1f, p99 %.1f, max %.1f over %llu; run (read + tap) p50 %.1f, p99 %.1f\n",
              s.tap_answer.percentile(0.5), s.tap_answer.percentile(0.99), s.tap_answer.max(),
              static_cast<unsigned long long>(s.tap_answer.count()), s.run.percentile(0.5), s.run.percentile(0.99));
  std::printf(
      "  room news at the other devices ms: p50 %.1f, p99 %.1f, max %.1f over %llu (total, device) pairs "
      "(every %d. total); %lld shown before the tapper's answer (as 0); %lld views of totals no tap was answered "
      "with; %lld pushes\n",
      s.news.percentile(0.5), s.news.percentile(0.99), s.news.max(), static_cast<unsigned long long>(s.news.count()),
      o.stride, static_cast<long long>(s.news_before_answer), static_cast<long long>(s.never_answered),
      static_cast<long long>(s.pushes));
}

// The final tallies against the counted answers, reaction by reaction.
bool print_lost(const ThreadStats& s, const std::vector<std::int64_t>& totals) {
  bool exact = true;
  std::int64_t all = 0;
  std::printf("  tallies:");
  for (int r = 0; r < reaction_count(); ++r) {
    const auto counted = s.counted_by[static_cast<std::size_t>(r)];
    all += totals[static_cast<std::size_t>(r)];
    exact = exact && totals[static_cast<std::size_t>(r)] == counted;
    std::printf(" %s %lld (counted %lld)", reaction_name(r).c_str(),
                static_cast<long long>(totals[static_cast<std::size_t>(r)]), static_cast<long long>(counted));
  }
  std::printf("\n  lost (the tallies minus the counted answers): %lld%s\n", static_cast<long long>(all - s.counted),
              exact ? ", 0 in every reaction" : ": DIFFERENT");
  return exact;
}

int taps(const Options& o, Stage& stage, Fleet& fleet) {
  const int ready = connect_all(fleet, o);
  const Nanos start = now_ns() + 200'000'000;
  const auto ns = [](double s) { return static_cast<Nanos>(s * 1e9); };
  const Nanos from = start + ns(o.ramp), to = from + ns(o.seconds);
  fleet.tap(start, to, from, to);
  std::this_thread::sleep_for(std::chrono::nanoseconds(from - now_ns()));
  const auto a = stage.read();
  std::this_thread::sleep_for(std::chrono::nanoseconds(to - now_ns()));
  const auto b = stage.read();
  const auto stopped = Clock::now();
  while (fleet.in_flight() > 0 && Clock::now() - stopped < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int unanswered = fleet.in_flight();
  const auto totals = stage.totals();
  while (fleet.seeing(totals) < ready && Clock::now() - stopped < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int seeing = fleet.seeing(totals);
  const double settled = std::chrono::duration<double>(Clock::now() - stopped).count();
  const ThreadStats s = fleet.stats();
  std::printf("%d devices tapping through %d service processes (%d threads each, batch %d ms, watch %s):\n", ready,
              o.services, o.serve_threads, o.batch_ms, o.watch.c_str());
  print_taps(s, o, (o.ramp + o.seconds));
  const bool exact = print_lost(s, totals);
  std::printf("  runs unanswered at the end %d; %d of %d devices saw the final tallies (%.2f s after the taps)\n",
              unanswered, seeing, ready, settled);
  print_spent(o, a, b, ready);
  std::printf("  service RSS %ld KiB in all\n", sum(b.rss_kb));
  return exact && unanswered == 0 && ready == o.devices && s.dropped == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    raise_file_limit(o.devices);
    std::printf("load average %s at the start\n", load_average().c_str());
    Stage stage({o.services, o.serve_threads, o.batch_ms, o.devices, o.watch});
    std::printf("service processes:");
    for (const auto pid : stage.services()) std::printf(" %d", static_cast<int>(pid));
    std::printf(" on 127.0.0.1:%d\n", stage.port());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto empty = stage.read();
    const auto per_reaction = static_cast<std::size_t>(o.devices / reaction_count() + 1) *
                                  static_cast<std::size_t>((o.ramp + o.seconds + 5) * 7) +
                              1000;
    if (o.idle) return idle(o, stage, empty);
    Fleet fleet(fleet_options(o, stage), per_reaction);
    return taps(o, stage, fleet);
  } catch (const std::exception& e) {
    std::cerr << "load_hall_devices: " << e.what() << '\n';
    return 2;
  }
}
