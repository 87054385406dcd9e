// The window on a virtual X display: a person's clicks and typing arrive
// as SDL events (pushed by the test into the window's own queue, between
// frames), and the screen is read back from the X server.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/trace.h"
#include "events.h"
#include "platform/linux/present/render/entry_scenes.h"
#include "platform/linux/present/render/pixels.h"
#include "platform/linux/present/render/snapshot.h"
#include "platform/linux/present/window/window.h"
#include "x_screen.h"

namespace quorvel::present::window {
namespace {

using namespace render::testing;
using namespace testing;

constexpr std::uint64_t kGiveUp = 600;  // frames; a test that hangs fails instead

render::Picture shot() {
  render::Picture p = testing::screenshot(kW, kH);
  if (p.rgba.empty()) ADD_FAILURE() << "no X display";
  return p;
}

// Pixels of a design box that differ between two screenshots.
int changed(const render::Picture& a, const render::Picture& b, const render::Box& box) {
  const render::PixelBox p = render::Viewport(kW, kH).to_pixels(box);
  int n = 0;
  for (int y = static_cast<int>(p.y); y < static_cast<int>(p.y + p.h); ++y)
    for (int x = static_cast<int>(p.x); x < static_cast<int>(p.x + p.w); ++x)
      n += pixel(a.rgba, kW, x, y) == pixel(b.rgba, kW, x, y) ? 0 : 1;
  return n;
}

int distinct_colours(const render::Picture& p) {
  std::map<int, int> seen;
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    ++seen[(p.rgba[i] << 16) | (p.rgba[i + 1] << 8) | p.rgba[i + 2]];
  return static_cast<int>(seen.size());
}

// Runs the window with actions at given frames, in the present stage
// (before the window draws that frame, so a screenshot shows the frame before).
class WindowSession : public ::testing::Test {
 protected:
  void SetUp() override {
    provide_access_code(engine_);
    acting_ = engine_.on_stage(engine::Stage::present, [this] {
      trace_.present(engine_, engine_.log().take_lines());
      if (auto it = actions_.find(engine_.frame()); it != actions_.end()) it->second();
      if (engine_.frame() >= kGiveUp) {
        ADD_FAILURE() << "the window did not close";
        push_quit();
      }
    });
    engine_.start("entry");
  }

  int run(bool fullscreen = false, SDL_Point at = {0, 0}) {
    WindowOptions options;
    options.width = kW;
    options.height = kH;
    options.x = at.x;
    options.y = at.y;
    options.fullscreen = fullscreen;
    return window::run(engine_, options);
  }

  engine::Engine engine_{entry_factory()};
  std::ostringstream trace_out_;
  app::TracePresenter trace_{trace_out_};
  std::map<std::uint64_t, std::function<void()>> actions_;
  engine::Subscription acting_;
};

TEST_F(WindowSession, TypingTheCodeAndClickingSubmitOpensTheMainScene) {
  render::Picture empty, refused, main;
  actions_[3] = [&] {
    empty = shot();
    push_click(kMiddleX, kCodeY);
    push_text("123");
  };
  actions_[5] = [&] {
    EXPECT_EQ(engine_.scene().find("code")->text->text, "123");
    push_click(kMiddleX, kSubmitY);
  };
  actions_[8] = [&] {
    EXPECT_EQ(engine_.scene().find("message")->text->text, gate::kRefused);
    refused = shot();
    push_click(kMiddleX, kCodeY);  // the submit button took the focus
    for (int i = 0; i < 3; ++i) push_key(SDLK_BACKSPACE);
    push_text(kAccessCode);
  };
  actions_[10] = [&] {
    EXPECT_EQ(engine_.scene().find("code")->text->text, kAccessCode);
    push_click(kMiddleX, kSubmitY);
  };
  actions_[16] = [&] {
    main = shot();
    render::Renderer own(kW, kH);
    own.draw(engine_.scene());
    int off = 0;
    for (std::size_t i = 0; i < main.rgba.size(); i += 4)
      off += near(pixel(main.rgba, kW, static_cast<int>(i / 4) % kW, static_cast<int>(i / 4) / kW),
                  pixel(own.rgba(), kW, static_cast<int>(i / 4) % kW, static_cast<int>(i / 4) / kW))
                 ? 0
                 : 1;
    EXPECT_LT(off, kW * kH / 500) << "the window does not show what the renderer draws";
    push_quit();
  };
  EXPECT_EQ(run(), 0);

  ASSERT_FALSE(empty.rgba.empty());
  EXPECT_GT(distinct_colours(empty), 8) << "the window looks blank";
  const render::Box message{100, kMessageY - 40, 880, 80};
  EXPECT_GT(changed(empty, refused, message), 30) << "the message did not show";
  EXPECT_EQ(changed(empty, refused, {0, 1500, 1080, 400}), 0) << "far from the message nothing moves";
  EXPECT_GT(changed(refused, main, {0, 0, 1080, 1920}), 100);

  const std::string trace = trace_out_.str();
  EXPECT_NE(trace.find("\"message\":\"No Credential\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"message\":\"Got it\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"scene\":\"Quorvel\",\"loaded\":true"), std::string::npos) << trace;
  EXPECT_EQ(engine_.scene().name(), gate::kMainScene);
}

TEST_F(WindowSession, MinimisingIsGoingToTheBackground) {
  std::vector<bool> paused;
  actions_[3] = [&] { push_window(SDL_WINDOWEVENT_MINIMIZED); };
  actions_[5] = [&] {
    paused.push_back(engine_.paused());
    push_window(SDL_WINDOWEVENT_RESTORED);
  };
  actions_[7] = [&] {
    paused.push_back(engine_.paused());
    push_window(SDL_WINDOWEVENT_CLOSE);
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(paused, (std::vector<bool>{true, false}));
  // The engine goes on after the window has closed; its hook stays silent.
  engine_.run_frame();
  EXPECT_EQ(engine_.frame(), 8u);
}

TEST_F(WindowSession, TypingGoesToTheFocusedFieldOnly) {
  // Without focus, typing changes nothing; a click on the field focuses it;
  // Backspace takes whole characters; a click elsewhere ends the focus;
  // Ctrl+V pastes without the line break; a field that no longer shows
  // takes nothing.
  std::vector<std::string> seen;
  const auto code = [&] { return engine_.scene().find("code")->text->text; };
  actions_[3] = [&] {
    push_text("x");
    push_click(kMiddleX, kCodeY);
    push_text("4\xC3\xA9");  // 4é
    push_text("1");
  };
  actions_[5] = [&] {
    seen.push_back(code());
    push_key(SDLK_BACKSPACE);
    push_key(SDLK_BACKSPACE);
  };
  actions_[7] = [&] {
    seen.push_back(code());
    push_click(kMiddleX, 1700);  // nothing there
    push_text("9");
  };
  actions_[9] = [&] {
    seen.push_back(code());
    SDL_SetClipboardText("0917735521\n");
    push_click(kMiddleX, kCodeY);
    SDL_Event paste{};
    paste.type = SDL_KEYDOWN;
    paste.key.keysym.sym = SDLK_v;
    paste.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&paste);
  };
  actions_[11] = [&] {
    seen.push_back(code());
    engine_.scene().find("code")->scale = {0, 0, 0};  // a field hidden by its scale
    push_text("7");
  };
  actions_[13] = [&] {
    seen.push_back(code());
    push_quit();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"4\xC3\xA9"
                                            "1",
                                            "4", "4", "40917735521", "40917735521"}));
}

// The one window this process has open.
SDL_Window* open_window() {
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

struct Shape {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool fullscreen = false;
  friend bool operator==(const Shape&, const Shape&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << s.width << "x" << s.height << " at " << s.x << "," << s.y
              << (s.fullscreen ? " full screen" : " window");
  }
};

Shape window_shape() {
  SDL_Window* w = open_window();
  Shape s;
  if (w == nullptr) return s;
  SDL_GetWindowPosition(w, &s.x, &s.y);
  SDL_GetWindowSize(w, &s.width, &s.height);
  s.fullscreen = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
  return s;
}

TEST_F(WindowSession, FullScreenFillsTheDisplayLetterboxedClicksLandAndF11OrEscapeLeaveIt) {
  // The virtual screen is 800 x 1000: the portrait scene, scaled by
  // 1000/1920, leaves bars of 118 pixels left and right.
  constexpr int kScreenW = 800, kScreenH = 1000;
  std::vector<Shape> shapes;
  render::Picture whole;
  // The display answers the window's change of size a frame or so later.
  actions_[6] = [&] {
    shapes.push_back(window_shape());
    whole = testing::screenshot(kScreenW, kScreenH);
    push_click(kMiddleX, kCodeY, kScreenW, kScreenH);
    push_text(kAccessCode);
    push_click(kMiddleX, kSubmitY, kScreenW, kScreenH);
  };
  actions_[10] = [&] { push_key(SDLK_F11); };
  actions_[14] = [&] {
    shapes.push_back(window_shape());
    push_key(SDLK_ESCAPE);  // in a window: stays one
  };
  actions_[18] = [&] {
    shapes.push_back(window_shape());
    push_key(SDLK_F11);
  };
  actions_[22] = [&] {
    shapes.push_back(window_shape());
    push_key(SDLK_ESCAPE);
  };
  actions_[26] = [&] {
    shapes.push_back(window_shape());
    push_quit();
  };
  EXPECT_EQ(run(true, {30, 40}), 0);

  // Where SDL says the window is; the screenshot shows where the X server has it.
  const Shape full{0, 0, kScreenW, kScreenH, true}, window{30, 40, kW, kH, false};
  EXPECT_EQ(shapes, (std::vector<Shape>{full, window, window, full, window}));
  // The typed code and the click on submit reached the letterboxed scene.
  EXPECT_EQ(engine_.scene().name(), gate::kMainScene);
  ASSERT_EQ(whole.rgba.size(), static_cast<std::size_t>(kScreenW * kScreenH * 4));
  const render::PixelBox scene = render::Viewport(kScreenW, kScreenH).screen();
  EXPECT_NEAR(scene.x, 118.75f, 0.01f);
  const Rgb bars = rgb(render::style_of(render::Look::bars).fill);
  for (const int x : {2, 110, 690, 797}) EXPECT_EQ(pixel(whole.rgba, kScreenW, x, 500), bars) << x;
  for (const int x : {125, 400, 675}) EXPECT_EQ(pixel(whole.rgba, kScreenW, x, 40), kScreen) << x;
}

TEST_F(WindowSession, FramesArePacedByTheDisplay) {
  // At a 60 Hz display, 30 frames cannot take less than about half a second;
  // an unpaced loop takes a few milliseconds. Only a lower bound is checked.
  Uint64 start = 0;
  actions_[1] = [&] { start = SDL_GetTicks64(); };
  actions_[31] = [&] { push_quit(); };
  WindowOptions options;
  options.width = kW;
  options.height = kH;
  options.refresh_hz = 60;
  EXPECT_EQ(window::run(engine_, options), 0);
  EXPECT_GE(SDL_GetTicks64() - start, 30u * 1000u / 60u * 9u / 10u);
}

TEST(Window, WithoutADisplayItRefusesRatherThanRunUnseen) {
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  engine::Engine engine(entry_factory());
  provide_access_code(engine);
  const auto quit = engine.on_stage(engine::Stage::present, [] { push_quit(); });  // were it to run at all
  engine.start("entry");
  EXPECT_THROW(window::run(engine, {}), WindowError);
  EXPECT_EQ(engine.frame(), 0u);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace quorvel::present::window
