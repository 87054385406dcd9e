#include "app/commands.h"

#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/app.h"
#include "app/narrator.h"
#include "app/registry.h"
#include "app/scene_file.h"
#include "app/session_runner.h"
#include "app/session_script.h"
#include "app/trace.h"

namespace quorvel::app {
namespace {

struct PlayOptions {
  std::string script;
  std::string trace;
  bool narrate = false;
  std::optional<DatabaseSettings> database;  // replaces the script's and the settings'
};

// Where the trace goes: a file, or standard output for "-".
class TraceSink {
 public:
  explicit TraceSink(const std::string& target) {
    if (target.empty() || target == "-") return;
    file_.open(target);
    if (!file_) throw Refused("--trace " + target + ": cannot be written");
  }
  std::ostream& stream() { return file_.is_open() ? file_ : std::cout; }

 private:
  std::ofstream file_;
};

void play(const PlayOptions& opts, const std::optional<std::filesystem::path>& settings_override) {
  const SessionScript script = load_session_script(opts.script);
  Settings settings = load_settings(script.settings ? *script.settings : settings_file(settings_override));
  if (script.database) settings.database = *script.database;
  if (opts.database) settings.database = *opts.database;
  AppOptions options{settings, script.scenes.value_or(settings.scenes), script.frame_time};
  App app(std::move(options));
  std::optional<TraceSink> sink;
  std::optional<TracePresenter> trace;
  if (!opts.trace.empty()) {
    sink.emplace(opts.trace);
    trace.emplace(sink->stream());
    app.add_presenter(*trace);
  }
  Narrator narrator(app.engine(), std::cout);
  if (opts.narrate) app.add_presenter(narrator);
  app.engine().start(script.start.value_or(settings.start_scene));
  SessionRunner(app, std::cout).run(script);
}

// The bundled demonstration: its session lives beside the settings' folder
// (demo/session.json), on a fresh embedded database.
void demo(const std::filesystem::path& database, const std::optional<std::filesystem::path>& settings_override) {
  const std::filesystem::path settings = settings_file(settings_override);
  PlayOptions opts;
  opts.script = (settings.parent_path() / ".." / "demo" / "session.json").lexically_normal().string();
  opts.narrate = true;
  opts.database = DatabaseSettings{"sqlite", database, ""};
  std::filesystem::remove(database);
  std::cout << "Quorvel demo: session " << opts.script << ", database " << database.string() << "\n";
  play(opts, settings_override);
}

void check_scenes(const std::vector<std::string>& files) {
  bool refused = false;
  for (const auto& file : files) {
    try {
      load_scene_file(file, app_registry(), scene_hooks());
      std::cout << file << ": ok\n";
    } catch (const engine::SceneError& e) {
      std::cerr << e.what() << '\n';
      refused = true;
    }
  }
  if (refused) throw Refused("check-scene: some scene files were refused");
}

// Runs a command's work and maps what leaves it to an exit code.
ExitCode guarded(const std::function<void()>& work) {
  try {
    work();
    return ExitCode::done;
  } catch (const std::exception& e) {
    std::cerr << "quorvel: " << e.what() << '\n';
    return exit_code_for(std::current_exception());
  }
}

}  // namespace

ExitCode run_command_line(int argc, char** argv) {
  CLI::App cli{"Quorvel: the companion app of a live event"};
  cli.require_subcommand(1);
  cli.fallthrough();
  std::optional<std::filesystem::path> settings;
  cli.add_option_function<std::string>(
         "--settings", [&](const std::string& file) { settings = file; }, "the settings file")
      ->type_name("FILE");
  std::function<void()> work;

  PlayOptions play_opts;
  auto* play_cmd = cli.add_subcommand("play", "run a session script headless");
  play_cmd->add_option("script", play_opts.script, "the session script")->required();
  play_cmd->add_option("--trace", play_opts.trace, "write the trace to FILE (- for standard output)");
  play_cmd->add_flag("--narrate", play_opts.narrate, "tell what happens, readably");
  play_cmd->callback([&] { work = [&] { play(play_opts, settings); }; });

  std::string demo_database = "quorvel-demo.db";
  auto* demo_cmd = cli.add_subcommand("demo", "the bundled demonstration, on the embedded database");
  demo_cmd->add_option("--database", demo_database, "the demo's database file (made afresh)");
  demo_cmd->callback([&] { work = [&] { demo(demo_database, settings); }; });

  std::vector<std::string> scene_files;
  auto* check_cmd = cli.add_subcommand("check-scene", "load scene files and report every error");
  check_cmd->add_option("files", scene_files, "scene files")->required();
  check_cmd->callback([&] { work = [&] { check_scenes(scene_files); }; });

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? ExitCode::done : ExitCode::refused;
  }
  return guarded(work);
}

}  // namespace quorvel::app
