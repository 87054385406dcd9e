// Load driver: many copies of the app, each its own `quorvel play` process,
// tap every reaction against one PostgreSQL server that the driver starts
// (and stops) itself. Each copy taps each button once per cooldown, so the
// tallies must end at copies x taps exactly. Reports the throughput in
// confirmed increments per second of wall time and the longest frame of
// any copy (from each copy's --report).
//
//   load_many_copies [--copies 64] [--taps 200] [--durability safe|throwaway]
//                    [--keep DIR]   (leave the scripts, reports and logs there)
//                    [--pooler 1]   (through PgBouncer in transaction pooling, to a server
//                                    with max_connections 100)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/many_devices/tap_session.h"
#include "support/pg_bouncer.h"
#include "support/pg_server.h"
#include "support/spawn.h"

// Drives one load run from setup to verdict. parse turns the flags into Options; run starts the
// server, writes the settings and the tap script, spawns the copies, waits for them and compares
// the stored tallies with the expected text. The copies share one script and one settings file,
// while each has its own log and report named by its index. The order matters: the database is
// initialised before the first copy starts, and the tallies are read after the last copy has
// exited. The exit status is 0 for exact tallies without a failed process, 1 otherwise, and 2 when
// initialisation fails or an exception reaches main.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quorvel::testing;
using Clock = std::chrono::steady_clock;

struct Options {
  int copies = 64;
  int taps = 200;
  PgServer::Durability durability = PgServer::Durability::safe;
  std::string keep;
  bool pooler = false;
};

Options parse(int argc, char** argv) {
  Options o;
  // Arguments are read as pairs of key and value, hence the step of two. A repeated key keeps its
  // last value, and a count that is not a number makes std::stoi throw, which main reports with
  // status 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--copies")
      o.copies = std::stoi(value);
    else if (key == "--taps")
      o.taps = std::stoi(value);
    else if (key == "--durability")
      o.durability = value == "throwaway" ? PgServer::Durability::throwaway : PgServer::Durability::safe;
    else if (key == "--keep")
      o.keep = value;
    else if (key == "--pooler")
      o.pooler = value == "1";
    else
      throw std::invalid_argument("unknown option " + key);
  }
  return o;
}

const std::string kQuorvel = std::string(QUORVEL_BINARY_DIR) + "/quorvel";

// Starts `quorvel ARGS` with its output in `log`.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> argv{kQuorvel};
  argv.insert(argv.end(), args.begin(), args.end());
  int rc = 0;
  // A failed start is told through rc as an errno value, so it must be checked before the pid is
  // used.
  const pid_t pid = spawn_logged(argv, log, /*append=*/false, rc);
  if (rc != 0) throw std::runtime_error("cannot start " + kQuorvel + ": " + std::strerror(rc));
  return pid;
}

// Blocks until the process ends. A process killed by a signal gives 128 plus the signal's number,
// as in a shell: SIGKILL (9) gives 137, so it counts as a failure like any other non-zero code.
int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file that cannot be opened gives an empty string: a missing log prints nothing, but a missing
// report makes the JSON parser throw.
std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const Options& o) {
  // The pid in the default name keeps drivers that run at the same time out of each other's
  // folder.
  const fs::path dir =
      o.keep.empty() ? fs::temp_directory_path() / ("quorvel-load-" + std::to_string(getpid())) : fs::path(o.keep);
  fs::create_directories(dir);
  // Each copy's database client keeps a few connections (one per worker):
  // without a pooler the server takes them all.
  PgServer server(o.durability, o.pooler ? 100 : o.copies * 5 + 20);
  // Declared after the server so that it is destroyed first: the pooler goes away while the server
  // it connects to still exists.
  std::unique_ptr<PgBouncer> pooler;
  if (o.pooler) pooler = std::make_unique<PgBouncer>(server, 80, o.copies * 5 + 100, 2);
  const std::string url = pooler ? pooler->url_for("quorvel") : server.url();
  const fs::path settings = dir / "postgres.toml";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the init process opens it.
  std::ofstream(settings) << "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = "
                          << json_text(std::string(QUORVEL_SOURCE_DIR) + "/scenes")
                          << "\n[database]\nbackend = \"postgres\"\nurl = " << json_text(url) << "\n";
  if (wait_for(spawn({"--settings", settings.string(), "db", "init"}, dir / "init.log")) != 0) {
    std::cerr << read_file(dir / "init.log");
    return 2;
  }

  TapSession session;
  session.settings = settings;
  session.url = url;
  // Each round has all five flags set, so a copy makes five increments per round: 200 taps are
  // 1000 increments from each copy.
  session.rounds.assign(static_cast<std::size_t>(o.taps), TapRound{{true, true, true, true, true}, {}});
  session.settle = 1000000;
  const fs::path script = dir / "copy.json";
  std::ofstream(script) << tap_script(session);

  // The clock runs from before the first spawn until the last copy has been waited for, so process
  // start and shutdown count in the wall time and lower the reported throughput.
  const auto begin = Clock::now();
  std::vector<pid_t> copies;
  for (int c = 0; c < o.copies; ++c) {
    const std::string name = "copy" + std::to_string(c);
    // Spawning and waiting are separate loops: waiting here would run the copies one after another
    // instead of against each other.
    copies.push_back(
        spawn({"play", script.string(), "--report", (dir / (name + ".report.json")).string()}, dir / (name + ".log")));
  }
  // Waiting in index order does not distort the time, because the loop ends only when the slowest
  // copy has exited, whichever that is.
  int failed = 0;
  for (int c = 0; c < o.copies; ++c)
    if (wait_for(copies[static_cast<std::size_t>(c)]) != 0) {
      ++failed;
      std::cerr << "copy " << c << " failed:\n" << read_file(dir / ("copy" + std::to_string(c) + ".log"));
    }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  std::vector<double> longest_ms, steady_ms;
  // The -1 lets the first copy's value in even if it is 0. The CPU time and the two counts are
  // then taken from the same report as the longest steady frame, so that they describe that one
  // frame.
  double steady_max_cpu_ms = 0, steady_max_ms = -1;
  long blocked = 0, preempted = 0;
  long frames = 0;
  // After a failed copy no report is read, as it may be absent or incomplete; the vectors stay
  // empty.
  for (int c = 0; c < o.copies && failed == 0; ++c) {
    const auto report = nlohmann::json::parse(read_file(dir / ("copy" + std::to_string(c) + ".report.json")));
    longest_ms.push_back(report["longest_us"].get<double>() / 1000.0);
    steady_ms.push_back(report["longest_steady_us"].get<double>() / 1000.0);
    if (steady_ms.back() > steady_max_ms) {
      steady_max_ms = steady_ms.back();
      steady_max_cpu_ms = report["longest_steady_cpu_us"].get<double>() / 1000.0;
      blocked = report["longest_steady_blocked"].get<long>();
      preempted = report["longest_steady_preempted"].get<long>();
    }
    frames += report["frames"].get<long>();
  }
  // Sorted, the last element is the maximum and the one at size / 2 the median. For an even count
  // that is the upper of the two middle values: index 32 of 64.
  std::sort(longest_ms.begin(), longest_ms.end());
  std::sort(steady_ms.begin(), steady_ms.end());

  if (wait_for(spawn({"--settings", settings.string(), "tallies"}, dir / "tallies.log")) != 0) ++failed;
  const std::string tallies = read_file(dir / "tallies.log");
  // The expected output is built in kReactions' order and compared as a whole, so a different
  // order or an extra line also counts as not exact. With 64 copies and 200 taps each line must
  // end in 12800; the cast to long widens the product before it is multiplied.
  std::ostringstream want;
  for (const char* r : kReactions) want << r << '\t' << static_cast<long>(o.copies) * o.taps << '\n';
  const bool exact = tallies == want.str();
  const long increments = 5L * o.copies * o.taps;

  std::cout << o.copies << " copies x 5 reactions x " << o.taps << " taps on PostgreSQL ("
            << (o.durability == PgServer::Durability::safe ? "fsync on" : "fsync off")
            << (pooler ? ", through PgBouncer, max_connections 100" : "") << ")\n"
            << "tallies " << (exact ? "exact" : "NOT EXACT") << ":\n"
            << tallies << "wall time " << seconds << " s, " << static_cast<double>(increments) / seconds
            << " confirmed increments/s\n";
  // Guards the indexing and back() below, which need at least one report.
  if (!longest_ms.empty())
    std::cout << "frames " << frames << " in all; longest frame per copy: median " << longest_ms[longest_ms.size() / 2]
              << " ms, max " << longest_ms.back() << " ms"
              << "; steady frames (no scene load, not a scene's first): median " << steady_ms[steady_ms.size() / 2]
              << " ms, max " << steady_ms.back() << " ms (of which " << steady_max_cpu_ms
              << " ms on the CPU; it blocked " << blocked << " times and was preempted " << preempted << " times)\n";
  if (o.keep.empty()) fs::remove_all(dir);
  return failed == 0 && exact ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "load_many_copies: " << e.what() << '\n';
    return 2;
  }
}
