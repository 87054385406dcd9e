// Memory soak: the main scene for many frames with the camera showing QR
// pictures and the reaction buttons tapped, on a fresh embedded database,
// with the process's resident memory sampled from /proc/self/status.
// After the warm-up the resident memory should stay flat.
//
//   load_memory_soak [--frames 100000] [--every 5000] [--cycle 10000] [--warmup 30000]
//
// The camera turns to the next of the demo's pictures (a sync code, the
// speaker 09 link, which starts a video panel, and a picture without a
// code) every `cycle` frames; the warm-up is one round of the three. A
// reaction is tapped every 25 frames, one button after the other, and Sync
// is pressed every 1000 frames.

#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/admin/operations.h"
#include "app/app.h"
#include "app/many_devices/tap_session.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct Options {
  long frames = 100000;
  long every = 5000;
  long warmup = 30000;
  long cycle = 10000;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const long value = std::stol(argv[i + 1]);
    if (key == "--frames")
      o.frames = value;
    else if (key == "--every")
      o.every = value;
    else if (key == "--warmup")
      o.warmup = value;
    else if (key == "--cycle")
      o.cycle = value;
    else
      throw std::invalid_argument("unknown option " + key);
  }
  return o;
}

int run(const Options& o) {
  const fs::path dir = fs::temp_directory_path() / ("quorvel-soak-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path source(QUORVEL_SOURCE_DIR);
  app::AppOptions options;
  options.settings.file = "memory soak";
  options.settings.access_code = "40917735521";
  options.settings.website = "https://event.example.org";
  options.settings.scenes = source / "scenes";
  options.settings.database = app::DatabaseSettings{"sqlite", dir / "soak.db", {}};
  options.scenes = options.settings.scenes;
  {
    auto db = cloud::open_database(app::database_config(options.settings.database));
    std::ostringstream out;
    app::admin::db_init(*db, out);
    app::admin::codes_add(*db, {"EVT-2931"}, out);
  }

  const std::array<fs::path, 3> pictures{source / "demo/media/sync-EVT-2931.png", source / "demo/media/speaker-09.png",
                                         source / "demo/media/no-code.png"};
  long first = 0, warm = 0, last = 0;
  {
    app::App app(options);
    engine::Engine& engine = app.engine();
    engine.start("Quorvel");
    const auto begin = std::chrono::steady_clock::now();
    std::cout << "frame\tVmRSS kB\n";
    for (long f = 0; f < o.frames; ++f) {
      if (f % o.cycle == 0) app.set_camera_source(pictures[static_cast<std::size_t>(f / o.cycle % 3)]);
      if (f % 25 == 0)
        engine.queue_input(
            engine::input::Click{std::string(testing::kReactions[static_cast<std::size_t>(f / 25 % 5)]) + "Button"});
      if (f % 1000 == 500) engine.queue_input(engine::input::Click{"syncControl"});
      engine.run_frame();
      if (f == 0) first = resident_kb();
      if ((f + 1) % o.every == 0) {
        last = resident_kb();
        if (f + 1 == o.warmup) warm = last;
        std::cout << f + 1 << '\t' << last << std::endl;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    while (!engine.main_queue().idle()) {
      engine.run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::cout << o.frames << " frames in " << seconds << " s; tallies on the screen:";
    for (const char* r : testing::kReactions)
      std::cout << ' ' << engine.scene().find(std::string(r) + "Tally")->text->text;
    std::cout << '\n';
  }
  std::cout << "VmRSS after the first frame " << first << " kB, after the warm-up (" << o.warmup << " frames) " << warm
            << " kB, at the end " << last << " kB: " << (last - warm) << " kB after the warm-up\n";
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "load_memory_soak: " << e.what() << '\n';
    return 2;
  }
}
