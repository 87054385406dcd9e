#include "platform/linux/present/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/present/render/room_emoji.h"
#include "platform/linux/present/window/pacer.h"

namespace quorvel::present::window {
namespace {

// The longest frame time a frame is told about, so that a stall (a dragged
// window, a suspended laptop) does not become one huge step.
constexpr double kLongestFrame = 0.1;

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// Drivers that SDL falls back to without a display: a window there is seen
// by nobody, so it is refused unless asked for by SDL_VIDEODRIVER.
constexpr std::array kUnseenDrivers{"offscreen", "dummy", "evdev"};

// SDL's video stays up once a window has been opened: quitting it unloads
// the X libraries SDL opened, which leaves what they allocated unowned; a
// later window takes it up again.
void start_video() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw WindowError(std::string("window: cannot open the display: ") + SDL_GetError());
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool unseen = std::any_of(kUnseenDrivers.begin(), kUnseenDrivers.end(),
                                  [&](const char* d) { return driver != nullptr && std::string_view(driver) == d; });
  if (unseen && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw WindowError("window: no display to open a window on (DISPLAY is not set)");
  }
}

void drop_last_character(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty()) text.pop_back();
}

// Unless told, the window takes the shape of the first scene's screen.
SDL_Rect initial_frame(const WindowOptions& o, engine::ScreenSize screen) {
  SDL_Rect usable{0, 0, 1280, 1024};
  SDL_GetDisplayUsableBounds(0, &usable);
  const double aspect = static_cast<double>(screen.width) / static_cast<double>(screen.height);
  int w = o.width;
  int h = o.height;
  if (aspect > 1.0) {
    if (w <= 0) w = std::min(1280, usable.w * 9 / 10);
    if (h <= 0) h = static_cast<int>(w / aspect);
  } else {
    if (h <= 0) h = std::min(960, usable.h * 9 / 10);
    if (w <= 0) w = static_cast<int>(h * aspect);
  }
  return {o.x.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED)),
          o.y.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED)), std::max(w, 1), std::max(h, 1)};
}

class Host {
 public:
  Host(engine::Engine& engine, const WindowOptions& options)
      : engine_(engine),
        windowed_(initial_frame(options, engine.scene().screen)),
        window_(open(options, windowed_)),
        renderer_(make_renderer(window_.get(), options.fonts)) {
    if (options.fullscreen) set_fullscreen(true);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int refresh_hz(int asked) const {
    SDL_DisplayMode mode{};
    if (asked > 0) return asked;
    return SDL_GetWindowDisplayMode(window_.get(), &mode) == 0 ? mode.refresh_rate : 0;
  }

  // Turns the window's events into engine input; false once it is closed.
  bool pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0)
      if (!handle(e)) return false;
    return true;
  }

  // After a frame the engine has applied every queued text.
  void frame_done() { pending_text_.reset(); }

  void present() {
    SDL_Surface* screen = SDL_GetWindowSurface(window_.get());
    if (screen == nullptr || !engine_.has_scene()) return;
    renderer_.resize(screen->w, screen->h);
    renderer_.draw(engine_.scene(), focused_id(), render::room_sprites(engine_));
    auto pixels = renderer_.rgba();
    SDL_Surface* drawn =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels.data()), renderer_.width(),
                                           renderer_.height(), 32, renderer_.width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (drawn == nullptr) return;
    SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(drawn, nullptr, screen, nullptr);
    SDL_FreeSurface(drawn);
    SDL_UpdateWindowSurface(window_.get());
  }

 private:
  struct Focus {
    std::string id;
    const engine::Scene* scene = nullptr;
  };

  static SDL_Window* open(const WindowOptions& options, const SDL_Rect& f) {
    SDL_Window* w =
        SDL_CreateWindow(options.title.c_str(), f.x, f.y, f.w, f.h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (w == nullptr) throw WindowError(std::string("window: cannot open a window: ") + SDL_GetError());
    SDL_StartTextInput();
    return w;
  }
  static render::Renderer make_renderer(SDL_Window* w, const render::FontFiles& fonts) {
    int width = 1;
    int height = 1;
    SDL_GetWindowSize(w, &width, &height);
    return render::Renderer(width, height, fonts);
  }

  bool handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        return window_event(e.window);
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) pressed_ = hit(e.button.x, e.button.y);
        return true;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) release(e.button.x, e.button.y);
        return true;
      case SDL_TEXTINPUT:
        edit([&](std::string& text) { text += e.text.text; });
        return true;
      case SDL_KEYDOWN:
        key(e.key.keysym);
        return true;
      default:
        return true;
    }
  }

  void key(const SDL_Keysym& k) {
    if (k.sym == SDLK_BACKSPACE) edit(drop_last_character);
    if (k.sym == SDLK_v && (k.mod & KMOD_CTRL) != 0) edit(paste);
    if (k.sym == SDLK_F11) set_fullscreen(!fullscreen());
    if (k.sym == SDLK_ESCAPE && fullscreen()) set_fullscreen(false);
  }

  bool fullscreen() const { return (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
  // The next present() takes the window's new size; a press under way
  // began on the old layout, so it makes no click. The window is first
  // made borderless over the display by hand, and SDL told of its new
  // place before full screen: a window manager then only has to hide its
  // panels, and without one (a bare X server, a kiosk) the request alone
  // would leave the window where it was, or SDL put it back there the next
  // time it maps it. Leaving puts it back where it was.
  void set_fullscreen(bool on) {
    SDL_Window* w = window_.get();
    if (on) {
      SDL_GetWindowPosition(w, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(w, &windowed_.w, &windowed_.h);
      SDL_Rect display{0, 0, windowed_.w, windowed_.h};
      SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w), 0), &display);
      place(w, display, false);
      SDL_PumpEvents();
      SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_SetWindowFullscreen(w, 0);
      place(w, windowed_, true);
    }
    pressed_.reset();
  }
  static void place(SDL_Window* w, const SDL_Rect& frame, bool bordered) {
    SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(w, frame.w, frame.h);
    SDL_SetWindowPosition(w, frame.x, frame.y);
  }

  // A pasted code often comes with the line break it was copied with.
  static void paste(std::string& text) {
    char* clip = SDL_GetClipboardText();
    if (clip == nullptr) return;
    for (const char* c = clip; *c != '\0'; ++c)
      if (*c != '\n' && *c != '\r') text += *c;
    SDL_free(clip);
  }

  bool window_event(const SDL_WindowEvent& w) {
    if (w.event == SDL_WINDOWEVENT_CLOSE) return false;
    if (w.event == SDL_WINDOWEVENT_MINIMIZED) engine_.queue_input(engine::input::Pause{true});
    if (w.event == SDL_WINDOWEVENT_RESTORED) engine_.queue_input(engine::input::Pause{false});
    return true;
  }

  // Window points to the drawing's pixels (they differ on high-density displays).
  std::optional<render::Hit> hit(int x, int y) const {
    int ww = 1;
    int wh = 1;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    const float kx = static_cast<float>(renderer_.width()) / static_cast<float>(std::max(ww, 1));
    const float ky = static_cast<float>(renderer_.height()) / static_cast<float>(std::max(wh, 1));
    return renderer_.object_at((static_cast<float>(x) + 0.5f) * kx, (static_cast<float>(y) + 0.5f) * ky);
  }

  // A click is a press and a release on the same object. Any click moves
  // the focus: to the field clicked, or away.
  void release(int x, int y) {
    const std::optional<render::Hit> up = hit(x, y);
    const bool same = up && pressed_ && up->object == pressed_->object;
    pressed_.reset();
    pending_text_.reset();
    if (same && up->input)
      focus_ = Focus{up->object, &engine_.scene()};
    else
      focus_.reset();
    if (same) engine_.queue_input(engine::input::Click{up->object});
  }

  // The focused input element, while it is still one that shows in the
  // scene shown.
  engine::SceneObject* focused() {
    if (!focus_ || !engine_.has_scene() || focus_->scene != &engine_.scene()) return nullptr;
    engine::SceneObject* o = engine_.scene().find(focus_->id);
    if (o == nullptr || !o->text || !o->text->input || !o->active_in_hierarchy()) return nullptr;
    const engine::Vec3 s = o->world_scale();
    return s.x == 0.0f || s.y == 0.0f ? nullptr : o;  // hidden by its scale
  }
  std::string focused_id() { return focused() ? focus_->id : std::string(); }

  template <class Change>
  void edit(Change change) {
    engine::SceneObject* o = focused();
    if (o == nullptr) return;
    // Texts typed since the last frame are not in the element yet.
    std::string text = pending_text_.value_or(o->text->text);
    change(text);
    pending_text_ = text;
    engine_.queue_input(engine::input::Type{focus_->id, std::move(text)});
  }

  engine::Engine& engine_;
  SDL_Rect windowed_;  // the window's place when not on the whole display
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  render::Renderer renderer_;
  std::optional<render::Hit> pressed_;
  std::optional<Focus> focus_;
  std::optional<std::string> pending_text_;
};

double seconds_now() {
  return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

}  // namespace

int run(engine::Engine& engine, const WindowOptions& options) {
  start_video();
  Host host(engine, options);
  // Withdrawn when run returns, before the host goes.
  const engine::Subscription presenting = engine.on_stage(engine::Stage::present, [&host] { host.present(); });
  const int hz = host.refresh_hz(options.refresh_hz);
  Pacer pacer;
  double last = -1.0;
  while (true) {
    const double interval = frame_interval(engine.vsync_count(), hz);
    const double wait = pacer.wait(seconds_now(), interval);
    if (wait > 0.0) SDL_Delay(static_cast<Uint32>(wait * 1000.0));
    if (!host.pump()) return 0;
    const double now = seconds_now();
    const double elapsed = last < 0.0 ? interval : std::clamp(now - last, 0.0, kLongestFrame);
    engine.set_frame_time(static_cast<float>(elapsed));
    last = now;
    engine.run_frame();
    host.frame_done();
  }
}

}  // namespace quorvel::present::window
