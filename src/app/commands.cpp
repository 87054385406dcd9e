/*
 * Reads the command line with CLI11 and runs the subcommand it names. The callbacks of the
 * subcommands built here only store a closure in `work`, which run_command_line calls once the
 * parse has returned; the closures refer to its local option variables. `play` and `demo` share
 * one path: both fill a PlayOptions, and play() turns it into an app, its presenters and a session
 * runner. Failures travel as exceptions up to run_command_line, which turns them into an exit
 * code.
 */
#include "app/commands.h"

#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/admin/admin.h"
#include "app/admin/operations.h"
#include "app/app.h"
#include "app/narrator.h"
#include "app/report/report.h"
#include "app/room_demo.h"
#include "app/session_runner.h"
#include "app/session_script.h"
#include "app/tallies/tallies.h"
#include "app/trace.h"
#include "core/cloud/database.h"
#include "core/scenes/registry_all.h"
#include "core/scenes/scene_file.h"
#include "platform/linux/present/render/snapshot.h"
#include "platform/linux/present/sound/sound_out.h"
#include "platform/linux/present/window/window.h"
#include "serve/server.h"

namespace quorvel::app {
namespace {

// Filled from the options of `play` or by demo(). Apart from the script, an empty text leaves its
// feature off or, for `backend`, the configured backend in place.
struct PlayOptions {
  std::string script;
  std::string trace;
  bool narrate = false;
  std::string snapshots;  // a folder, or nothing
  int every = 0;
  std::optional<DatabaseSettings> database;  // replaces the script's and the settings'
  std::string backend;                       // replaces the backend only (its path or URL as configured)
  std::string report;                        // a file for the frame times, or nothing
  std::string audio;                         // a WAV file for the sound, or nothing
  bool realtime = false;                     // frames paced by the script's frame time on the wall clock
};

// The trace of an app's frames, into a file or standard output ("-");
// nothing for an empty target.
class TraceOutput {
 public:
  // The app stores only the presenter's address, so this object must live until the last frame has
  // run.
  TraceOutput(App& app, const std::string& target) {
    if (target.empty()) return;
    if (target != "-") {
      file_.open(target);
      if (!file_) throw Refused("--trace " + target + ": cannot be written");
    }
    // For "-" the file was never opened, and that alone selects standard output here.
    trace_.emplace(file_.is_open() ? static_cast<std::ostream&>(file_) : std::cout);
    app.add_presenter(*trace_);
  }

 private:
  // Declared before trace_, which writes to it: members are destroyed in reverse order, so the
  // stream outlasts its writer.
  std::ofstream file_;
  std::optional<TracePresenter> trace_;
};

// The frame times of a run, as one JSON object, for load drivers.
void write_report(const std::string& file, const FrameTimes& times) {
  std::ofstream out(file);
  if (!out) throw Refused("--report " + file + ": cannot be written");
  using std::chrono::duration_cast;
  using us = std::chrono::microseconds;
  // duration_cast cuts towards zero, so 1999 ns is written as 1 microsecond.
  out << "{\"frames\":" << times.frames << ",\"total_us\":" << duration_cast<us>(times.total).count()
      << ",\"longest_us\":" << duration_cast<us>(times.longest).count() << ",\"longest_frame\":" << times.longest_frame
      << ",\"longest_steady_us\":" << duration_cast<us>(times.longest_steady).count()
      << ",\"longest_steady_frame\":" << times.longest_steady_frame
      << ",\"longest_steady_cpu_us\":" << duration_cast<us>(times.longest_steady_cpu).count()
      << ",\"longest_steady_blocked\":" << times.longest_steady_blocked
      << ",\"longest_steady_preempted\":" << times.longest_steady_preempted << "}\n";
}

// `--backend`: the backend changes, the path or URL stay as configured;
// a URL meant for the other kind is refused rather than tried.
void switch_backend(DatabaseSettings& db, const std::string& backend) {
  const bool hall_url = db.url.rfind("ws", 0) == 0;
  if (backend == "postgres" && (db.url.empty() || hall_url))
    throw Refused("--backend postgres: no database URL (set QUORVEL_DATABASE_URL)");
  if (backend == "hall" && !hall_url)
    throw Refused("--backend hall: the settings' database.url is not the hall's wss://");
  // The `ca` setting is kept for the hall backend alone; a switch to sqlite or postgres drops it.
  if (backend != "hall") db.ca.clear();
  db.backend = backend;
}

// Runs one session script from start to end. Everything that can be refused in the script, the
// settings or the backend choice is settled before the app is built.
void play(const PlayOptions& opts, const std::optional<std::filesystem::path>& settings_override) {
  const SessionScript script = load_session_script(opts.script);
  // A settings file named by the script wins over the one given with --settings.
  Settings settings = load_settings(script.settings ? *script.settings : settings_file(settings_override));
  if (script.database) settings.database = *script.database;
  if (opts.database) settings.database = *opts.database;
  if (!opts.backend.empty()) switch_backend(settings.database, opts.backend);
  AppOptions options{settings, script.scenes.value_or(settings.scenes), script.frame_time};
  // The presenters below are locals declared after the app, which keeps bare pointers to them;
  // they stay in place for the whole run.
  App app(std::move(options));
  TraceOutput trace(app, opts.trace);
  // Made before the engine starts because it listens for scene loads from its construction.
  // Without --narrate it is never added as a presenter and so prints nothing.
  Narrator narrator(app.engine(), std::cout);
  if (opts.narrate) app.add_presenter(narrator);
  std::optional<present::render::SnapshotPresenter> shots;
  if (!opts.snapshots.empty()) {
    present::render::SnapshotOptions shot_options;
    shot_options.dir = opts.snapshots;
    shot_options.every = opts.every;
    shots.emplace(std::move(shot_options));
    app.add_presenter(*shots);
  }
  std::optional<present::sound::SoundFile> audio;
  if (!opts.audio.empty()) {
    try {
      audio.emplace(opts.audio);
    } catch (const present::sound::WavError& e) {
      // Rethrown as Refused so that a sound file that cannot be made ends in exit code 2, with the
      // option named in the line.
      throw Refused(std::string("--audio ") + e.what());
    }
    app.add_presenter(*audio);
  }
  SessionRunner runner(app, std::cout);
  if (!opts.report.empty()) runner.measure_waits();
  if (opts.realtime) runner.pace(static_cast<double>(script.frame_time));
  // Asks for a picture at the script's scene steps, on top of those that `every` brings. The
  // lambda refers to `shots`, which lives until play() returns.
  if (shots) runner.on_scene_step([&] { shots->capture_next(); });
  // Comes after all presenters and runner hooks are in place, so that none of them misses the
  // beginning of the session.
  app.engine().start(script.start.value_or(settings.start_scene));
  // The frame times are reported whether or not an expectation failed.
  const auto report = [&] {
    if (!opts.report.empty()) write_report(opts.report, runner.frame_times());
  };
  try {
    runner.run(script);
  } catch (const CheckFailed&) {
    report();
    throw;
  }
  report();
  if (audio) audio->close();
  if (shots) std::cout << "snapshots: " << shots->written().size() << " pictures in " << opts.snapshots << '\n';
}

// The app in a window, on the settings' database and camera, from the
// settings' start scene or `scene`.
void run_window(const std::string& trace_target, const std::string& scene, bool fullscreen,
                const std::optional<std::filesystem::path>& settings_override) {
  const Settings settings = load_settings(settings_file(settings_override));
  App app(AppOptions{settings, settings.scenes});
  TraceOutput trace(app, trace_target);
  // Set before the speakers are made and the engine starts, so that lines logged by either reach
  // standard error.
  app.engine().log().set_sink(
      [](const engine::LogLine& line) { std::cerr << engine::level_name(line.level) << ": " << line.text << '\n'; });
  present::sound::DeviceSound speakers(app.engine().log());
  app.add_presenter(speakers);
  if (settings.camera_source) {
    try {
      app.set_camera_source(std::filesystem::path(*settings.camera_source));
    } catch (const Refused& e) {
      std::cerr << "quorvel: " << e.what() << " (the camera shows nothing)\n";
    }
  }
  app.engine().start(scene.empty() ? settings.start_scene : scene);
  present::window::WindowOptions window;
  window.fullscreen = fullscreen;
  // The app, the trace and the speakers are locals, so they last exactly as long as this call
  // needs them.
  present::window::run(app.engine(), window);
}

// The bundled demonstration: its session lives beside the settings' folder
// (demo/session.json), on a fresh embedded database.
void demo(const std::filesystem::path& database, const std::optional<std::filesystem::path>& settings_override) {
  const std::filesystem::path settings = settings_file(settings_override);
  // Works on the path's text alone: settings in config/app.toml give config/../demo, which becomes
  // demo, while a bare app.toml gives ../demo.
  const std::filesystem::path folder = (settings.parent_path() / ".." / "demo").lexically_normal();
  PlayOptions opts;
  opts.script = (folder / "session.json").string();
  // Made absolute first because a bare file name, such as the default database, has no parent; the
  // outputs then land in the working directory, beside the database.
  opts.trace = (std::filesystem::absolute(database).parent_path() / "demo-trace.jsonl").string();
  opts.narrate = true;
  opts.snapshots = (std::filesystem::absolute(database).parent_path() / "demo-snapshots").string();
  opts.every = 30;
  opts.audio = (std::filesystem::absolute(database).parent_path() / "demo-sound.wav").string();
  opts.database = DatabaseSettings{"sqlite", database, ""};
  // Deletes the whole folder with all it holds, so that the pictures found there afterwards are
  // from this run. A folder that does not exist is no error.
  std::filesystem::remove_all(opts.snapshots);
  // A bare file name has no folder to make.
  if (database.has_parent_path()) std::filesystem::create_directories(database.parent_path());
  // SQLite keeps its write-ahead log and shared memory in files beside the database. They go with
  // it, since a leftover log does not belong to the new file. Missing files are passed over.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database.string() + suffix);
  std::cout << "Quorvel demo on a fresh database, " << database.string() << "\n";
  {
    // The braces close this connection before play() opens the same file through the app. The
    // database is set up first, then the codes go in, and both must be done before the session
    // starts.
    const auto db = cloud::open_database(database_config(*opts.database));
    admin::db_init(*db, std::cout);
    admin::codes_add(*db, admin::read_code_file(folder / "codes.txt"), std::cout);
  }
  // An expectation that fails in the session throws from here, and the room pictures, tallies and
  // reports below are then skipped.
  play(opts, settings_override);
  Settings room_settings = load_settings(settings);
  // The room display reads the database that the session has just filled, not the one in the
  // settings file; hence its place after play().
  room_settings.database = *opts.database;
  demo_room_display(room_settings, std::filesystem::path(opts.snapshots) / "room", std::cout);
  const auto db = cloud::open_database(database_config(*opts.database));
  bool complete = false;
  std::cout << "\nThe tallies in the database:\n" << tallies::tallies_text(*db, complete);
  std::cout << "\nThe report of the session:\n";
  report::run_report(*db, {}, std::cout);
  report::ReportOptions pictures;
  pictures.png = (std::filesystem::path(opts.snapshots) / "report.png").string();
  pictures.csv = (std::filesystem::path(opts.snapshots) / "report.csv").string();
  report::run_report(*db, pictures, std::cout);
  std::cout << "The trace is in " << opts.trace << ", the sound in " << opts.audio << "\n";
}

// Loads every file even after one was refused, so that a single call tells about them all. With a
// bad first file and a good second one, the error and the "ok" both appear, and the one Refused at
// the end gives exit code 2.
void check_scenes(const std::vector<std::string>& files) {
  bool refused = false;
  for (const auto& file : files) {
    try {
      scenes::load_scene_file(file, scenes::app_registry(), scene_hooks());
      std::cout << file << ": ok\n";
    } catch (const engine::SceneError& e) {
      std::cerr << e.what() << '\n';
      refused = true;
    }
  }
  if (refused) throw Refused("check-scene: some scene files were refused");
}

// A usage error as one line like every other error: the command that was
// being read, CLI11's reason (its line breaks folded), and where the usage
// is told. CLI11 passes the root here; the command is the chain of
// subcommands that the parse had reached.
std::string usage_error_line(const CLI::App* root, const CLI::Error& error) {
  std::string command = "quorvel";
  // Goes down one parsed subcommand per level: for a mistake in `quorvel play`, the root has
  // `play`, which has none below it, so the command reads "quorvel play".
  for (const CLI::App* at = root; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    command += " " + at->get_name();
  }
  std::string reason = error.what();
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  // Trailing breaks are gone by now, so "a\nb\n" becomes "a; b" with no separator at its end. The
  // search resumes at the replaced place, and since "; " holds no break the loop ends.
  for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at))
    reason.replace(at, 1, "; ");
  return command + ": " + reason + " (see " + command + " --help)\n";
}

// The hall service, until SIGINT or SIGTERM.
void serve_hall(const std::optional<std::filesystem::path>& settings_override) {
  const Settings settings = load_settings(settings_file(settings_override));
  // The service talks to the database itself, so it needs the organiser's credentials, and
  // settings with the hall backend are refused here.
  cloud::DatabaseConfig database = organiser_config(settings.database);
  database.note = [](const std::string& line) { std::cerr << "quorvel serve: " << line << '\n'; };
  // An optional, so that only the construction stands inside the try: a bad [serve] value is
  // reported under the settings file's name as a refusal, while errors from run() pass unchanged.
  std::optional<serve::Server> server;
  try {
    server.emplace(settings.serve, database);
  } catch (const serve::ConfigError& e) {
    throw Refused(settings.file.string() + ": " + e.what());
  }
  // endl flushes, so that a program reading this through a pipe gets the line before run() takes
  // over.
  std::cout << server->where() << std::endl;
  server->run(true);
}

// The one place where an error that left a command becomes its line and
// its exit code.
ExitCode report_error(const std::exception_ptr& error) {
  std::cerr << error_line(error) << '\n';
  return exit_code_for(error);
}

}  // namespace

ExitCode run_command_line(int argc, char** argv) {
  CLI::App cli{"Quorvel: the companion app of a live event"};
  cli.require_subcommand(1);
  cli.failure_message(usage_error_line);
  // Lets --settings stand after the subcommand too. Subcommands take this over from their parent
  // when they are added, so it has to be set before the first add_subcommand.
  cli.fallthrough();
  std::optional<std::filesystem::path> settings;
  cli.add_option_function<std::string>(
         "--settings", [&](const std::string& file) { settings = file; }, "the settings file")
      ->type_name("FILE");
  // Stays empty when a command did its work inside the parse, hence the test before the call.
  std::function<void()> work;

  PlayOptions play_opts;
  auto* play_cmd = cli.add_subcommand("play", "run a session script headless");
  play_cmd->add_option("script", play_opts.script, "the session script")->required();
  play_cmd->add_option("--trace", play_opts.trace, "write the trace to FILE (- for standard output)");
  play_cmd->add_flag("--narrate", play_opts.narrate, "tell what happens, readably");
  auto* shots_opt =
      play_cmd->add_option("--snapshots", play_opts.snapshots, "write PNG pictures of the screen into DIR");
  // Refused without --snapshots, as there would be no folder for the pictures.
  play_cmd->add_option("--every", play_opts.every, "a picture every N frames as well")
      ->needs(shots_opt)
      ->check(CLI::NonNegativeNumber);
  play_cmd
      ->add_option("--backend", play_opts.backend,
                   "the database backend, replacing the script's and the settings' (URL or path as configured)")
      ->check(CLI::IsMember({"sqlite", "postgres", "hall"}));
  play_cmd->add_option("--report", play_opts.report, "write the frame times to FILE (JSON) at the end");
  play_cmd->add_option("--audio", play_opts.audio,
                       "write what the speakers would play to FILE (16-bit PCM WAV, on the frame clock)");
  play_cmd->add_flag("--realtime", play_opts.realtime, "pace frames by the script's frame time on the wall clock");
  play_cmd->callback([&] { work = [&] { play(play_opts, settings); }; });

  std::string demo_database = "quorvel-demo.db";
  auto* demo_cmd = cli.add_subcommand("demo", "the bundled demonstration, on the embedded database");
  demo_cmd->add_option("--database", demo_database, "the demo's database file (made afresh)");
  demo_cmd->callback([&] { work = [&] { demo(demo_database, settings); }; });

  std::string run_trace;
  std::string run_scene;
  auto* run_cmd = cli.add_subcommand("run", "the app in a desktop window");
  run_cmd->add_option("--trace", run_trace, "write the trace to FILE (- for standard output)");
  run_cmd->add_option("--scene", run_scene, "start on this scene (room: the projector's display)");
  bool run_fullscreen = false;
  run_cmd->add_flag("--fullscreen", run_fullscreen,
                    "on the whole screen, the scene scaled to fit (F11 goes in and out, Escape leaves)");
  run_cmd->callback([&] { work = [&] { run_window(run_trace, run_scene, run_fullscreen, settings); }; });

  auto* serve_cmd = cli.add_subcommand("serve", "the hall service of the [serve] settings, until interrupted");
  serve_cmd->callback([&] { work = [&] { serve_hall(settings); }; });

  admin::AdminContext admin_ctx;
  // A closure rather than a ready configuration: the settings file is read when a command asks for
  // its database, which leaves --settings time to name another file.
  admin_ctx.database_config = [&] { return organiser_config(load_settings(settings_file(settings)).database); };
  admin::add_commands(cli, admin_ctx);

  tallies::TalliesContext tallies_ctx;
  tallies_ctx.database = [&] { return organiser_config(load_settings(settings_file(settings)).database); };
  tallies::add_command(cli, tallies_ctx);

  report::add_command(
      cli, [&] { return organiser_config(load_settings(settings_file(settings)).database); }, work);

  std::vector<std::string> scene_files;
  auto* check_cmd = cli.add_subcommand("check-scene", "load scene files and report every error");
  check_cmd->add_option("files", scene_files, "scene files")->required();
  check_cmd->callback([&] { work = [&] { check_scenes(scene_files); }; });

  // The organisers' commands do their work inside the parse.
  try {
    cli.parse(argc, argv);
    if (work) work();
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? ExitCode::done : ExitCode::refused;
  } catch (...) {
    return report_error(std::current_exception());
  }
  return ExitCode::done;
}

}  // namespace quorvel::app
