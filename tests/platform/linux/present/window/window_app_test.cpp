// `quorvel run` as a person meets it: the app with the scene files of the
// project, in a window on the virtual display, driven by SDL events.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/trace.h"
#include "events.h"
#include "platform/linux/present/render/pixels.h"
#include "platform/linux/present/window/window.h"
#include "support/temp_folder.h"
#include "x_screen.h"

namespace quorvel::present::window {
namespace {

using namespace testing;

void push_click_at(const engine::Vec3& at) { push_click(at.x, at.y); }

// Runs actions in the present stage of given frames.
class Actions final : public present::Presenter {
 public:
  std::map<std::uint64_t, std::function<void(engine::Engine&)>> at;
  void present(engine::Engine& engine, const std::vector<engine::LogLine>&) override {
    if (auto it = at.find(engine.frame()); it != at.end()) it->second(engine);
    if (engine.frame() > 900) {
      ADD_FAILURE() << "the window did not close";
      push_quit();
    }
  }
};

// The app on the committed scenes and the demo access code, its database in `dir`.
app::AppOptions app_options(const std::filesystem::path& dir) {
  app::AppOptions options;
  options.settings.access_code = "40917735521";
  options.settings.website = "https://event.example.org";
  options.settings.database.path = dir / "quorvel.db";
  options.scenes = std::filesystem::path(QUORVEL_SOURCE_DIR) / "scenes";
  return options;
}

TEST(WindowApp, TheEntryScreenTakesTheCodeAndOpensTheMainScene) {
  const quorvel::testing::TempFolder dir("quorvel-window-app");
  const app::AppOptions options = app_options(dir.path());
  {
    app::App quorvel(options);
    std::ostringstream trace_text;
    app::TracePresenter trace(trace_text);
    Actions actions;
    quorvel.add_presenter(trace);
    quorvel.add_presenter(actions);
    render::Picture entry, refused;
    actions.at[3] = [&](engine::Engine& e) {
      entry = testing::screenshot(kW, kH);
      push_click_at(e.scene().find("code")->position);
      push_text("0000");
      push_click_at(e.scene().find("submit")->position);
    };
    actions.at[6] = [&](engine::Engine& e) {
      refused = testing::screenshot(kW, kH);
      push_click_at(e.scene().find("code")->position);
      for (int i = 0; i < 4; ++i) push_key(SDLK_BACKSPACE);
      push_text("40917735521");
      push_click_at(e.scene().find("submit")->position);
    };
    actions.at[12] = [&](engine::Engine&) { push_quit(); };
    quorvel.engine().start(options.settings.start_scene);
    WindowOptions window;
    window.width = kW;
    window.height = kH;
    window.x = 0;
    window.y = 0;
    EXPECT_EQ(run(quorvel.engine(), window), 0);

    const std::string lines = trace_text.str();
    EXPECT_NE(lines.find("\"message\":\"No Credential\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"message\":\"Got it\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"scene\":\"Quorvel\",\"loaded\":true"), std::string::npos) << lines;
    ASSERT_EQ(entry.rgba.size(), refused.rgba.size());
    ASSERT_FALSE(entry.rgba.empty());
    EXPECT_NE(entry.rgba, refused.rgba) << "the refusal did not show";
  }
}

// The one window this process opened.
SDL_Window* open_window() {
  for (Uint32 id = 1; id < 16; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

TEST(WindowApp, TheRoomDisplayOpensALandscapeWindowWithTheRoomsTotals) {
  const quorvel::testing::TempFolder dir("quorvel-window-room");
  const app::AppOptions options = app_options(dir.path());
  {
    app::App quorvel(options);
    Actions actions;
    quorvel.add_presenter(actions);
    int width = 0, height = 0;
    actions.at[3] = [&](engine::Engine&) {
      SDL_GetWindowSize(open_window(), &width, &height);
      push_quit();
    };
    quorvel.engine().start("room");
    WindowOptions window;
    window.x = 0;
    window.y = 0;
    EXPECT_EQ(run(quorvel.engine(), window), 0);
    EXPECT_GT(width, height) << width << "x" << height;
    EXPECT_NEAR(static_cast<double>(width) / height, 16.0 / 9.0, 0.02);
  }
}

// `quorvel run --scene room --fullscreen` as an organiser starts it: the
// room's landscape scene over the whole portrait virtual screen (800 x
// 1000), scaled by 800/1920 with bars of 275 pixels above and below; it
// ends, as any window does, on SIGTERM.
TEST(WindowApp, RunFullscreenPutsTheRoomOnTheWholeScreenLetterboxed) {
  const quorvel::testing::TempFolder dir("quorvel-window-fullscreen");
  const auto settings =
      dir.write("q.toml", "access_code = \"40917735521\"\nwebsite = \"https://event.example.org\"\nscenes = \"" +
                              (std::filesystem::path(QUORVEL_SOURCE_DIR) / "scenes").string() +
                              "\"\n[database]\npath = \"q.db\"\n");
  const std::string quorvel = std::string(QUORVEL_BINARY_DIR) + "/quorvel";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::execl(quorvel.c_str(), quorvel.c_str(), "--settings", settings.c_str(), "run", "--scene", "room", "--fullscreen",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const render::testing::Rgb bars = render::testing::rgb(render::style_of(render::Look::bars).fill);
  const auto at = [](const render::Picture& p, int x, int y) { return render::testing::pixel(p.rgba, p.width, x, y); };
  // The scene's own background on its first and last rows, the bars' just beyond.
  const auto letterboxed = [&](const render::Picture& p) {
    return !p.rgba.empty() && at(p, 4, 277) == render::testing::kScreen &&
           at(p, 795, 722) == render::testing::kScreen && at(p, 4, 272) == bars && at(p, 795, 728) == bars;
  };
  render::Picture screen;
  for (int i = 0; i < 100 && !letterboxed(screen); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = testing::screenshot(800, 1000);
  }
  EXPECT_TRUE(letterboxed(screen)) << "the room did not fill the screen letterboxed";
  // Something of the room shows: the totals' row is not all background.
  int inked = 0;
  for (int x = 0; x < 800; ++x)
    inked += at(screen, x, 275 + (1080 - 400) * 800 / 1920) == render::testing::kScreen ? 0 : 1;
  EXPECT_GT(inked, 20);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quorvel::present::window
