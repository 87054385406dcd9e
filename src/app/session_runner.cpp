/*
 * Carries out a script's steps in order on the app's engine, checks its expectations and times its
 * frames. Frames and settle steps both go through run_frame, so pacing and timing cover both.
 * Typing, clicks and pauses are only queued, so a script needs a frame between such a step and the
 * expectation that checks its effect. A failed check throws out of run, and the steps after it are
 * not carried out.
 */
#include "app/session_runner.h"

#include <sys/resource.h>

#include <thread>

#include "app/exit_codes.h"
#include "app/trace.h"

namespace quorvel::app {
namespace {

// Joins the call operators of several lambdas into one overload set, so that std::visit picks the
// lambda by the step's type. An alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string vec_text(const std::array<float, 3>& v) {
  return "[" + shortest_float(v[0]) + ", " + shortest_float(v[1]) + ", " + shortest_float(v[2]) + "]";
}
std::string vec_text(const engine::Vec3& v) { return vec_text(std::array{v.x, v.y, v.z}); }
std::string flag(bool b) { return b ? "true" : "false"; }

// How long a settling frame waits for the cloud's workers at most, so that
// `settle N` gives them up to N times this in real time.
constexpr std::chrono::milliseconds kSettleWait{50};

// The calling thread's CPU time and context switches so far.
struct ThreadUsage {
  std::chrono::nanoseconds cpu{0};
  long blocked = 0;
  long preempted = 0;
};

// RUSAGE_THREAD limits the figures to the calling thread, so the work of other threads is left
// out. User and system time are added together.
ThreadUsage thread_usage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  using std::chrono::microseconds, std::chrono::seconds;
  return {seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec),
          u.ru_nvcsw, u.ru_nivcsw};
}

}  // namespace

void SessionRunner::run(const SessionScript& script) {
  for (const Step& step : script.steps) {
    apply(step);
    // For typing, clicks and pauses the listener is called while the input is still queued, before
    // the frame that takes it in.
    const bool changes_scene =
        std::holds_alternative<step::Type>(step.action) || std::holds_alternative<step::Click>(step.action) ||
        std::holds_alternative<step::Camera>(step.action) || std::holds_alternative<step::Pause>(step.action) ||
        std::holds_alternative<step::Set>(step.action);
    if (changes_scene && scene_step_) scene_step_();
  }
}

void SessionRunner::apply(const Step& step) {
  engine::Engine& engine = app_.engine();
  std::visit(Overload{
                 [&](const step::Frames& s) {
                   for (int i = 0; i < s.count; ++i) run_frame();
                 },
                 [&](const step::Settle& s) {
                   // At least one frame runs before the queue is asked whether it is idle. The
                   // return leaves only this lambda, so the script goes on with its next step.
                   for (int i = 0; i < s.limit; ++i) {
                     run_frame();
                     if (engine.main_queue().idle()) return;
                     engine.main_queue().wait_for_work(kSettleWait);
                   }
                   fail(step, "settle", "every cloud request finished within " + std::to_string(s.limit) + " frames",
                        "still busy");
                 },
                 [&](const step::Type& s) {
                   // The object is looked up in the scene as it stands now, before anything is
                   // queued, so a wrong name fails at this step. fail does not return, which is
                   // why `o` can be used afterwards.
                   const engine::SceneObject* o = engine.scene().find(s.object);
                   if (o == nullptr || !o->text || !o->text->input)
                     fail(step, "type", "an object with an input text element", s.object);
                   engine.queue_input(engine::input::Type{s.object, s.text});
                 },
                 [&](const step::Click& s) {
                   if (engine.scene().find(s.object) == nullptr)
                     fail(step, "click", "an object of " + engine.scene().name(), s.object);
                   engine.queue_input(engine::input::Click{s.object});
                 },
                 [&](const step::Camera& s) { app_.set_camera_source(s.source); },
                 [&](const step::Pause& s) { engine.queue_input(engine::input::Pause{s.paused}); },
                 [&](const step::Set& s) {
                   // Written straight into the element, past the input queue: it needs no input
                   // element, and an expectation right after it already sees the new text.
                   engine::SceneObject* o = engine.scene().find(s.object);
                   if (o == nullptr || !o->text) fail(step, "set", "an object with a text element", s.object);
                   o->text->text = s.text;
                 },
                 // Flushed: whoever watches the run reads it when it is said.
                 [&](const step::Say& s) { messages_ << s.text << std::endl; },
                 [&](const step::Expect& e) { expect(step, e); },
             },
             step.action);
}

void SessionRunner::run_frame() {
  engine::Engine& engine = app_.engine();
  // The pacer is given the seconds since pace() was called. The sleep ends before the clock is
  // read below, so it does not count as frame time.
  if (pacing_) {
    const std::chrono::duration<double> now = std::chrono::steady_clock::now() - pacing_->start;
    std::this_thread::sleep_for(std::chrono::duration<double>(pacing_->pacer.wait(now.count(), pacing_->interval)));
  }
  // The frame may replace the scene, so this address is only compared afterwards, never followed.
  // It is null when no scene exists yet.
  const engine::Scene* before = engine.has_scene() ? &engine.scene() : nullptr;
  // Read outside the two clock readings, so that the system calls do not lengthen the measured
  // time. Without detail both readings are zero, and so are their differences.
  const ThreadUsage usage_before = detailed_ ? thread_usage() : ThreadUsage{};
  const auto begin = std::chrono::steady_clock::now();
  engine.run_frame();
  const auto took = std::chrono::steady_clock::now() - begin;
  const ThreadUsage usage_after = detailed_ ? thread_usage() : ThreadUsage{};
  ++times_.frames;
  times_.total += took;
  // Of equally long frames the first one is kept.
  if (took > times_.longest) {
    times_.longest = took;
    times_.longest_frame = engine.frame();
  }
  const bool steady = &engine.scene() == before && !engine.scene_is_new();
  if (steady && took > times_.longest_steady) {
    times_.longest_steady = took;
    times_.longest_steady_frame = engine.frame();
    // These differences belong to the same frame as longest_steady, so they must be updated
    // together with it.
    times_.longest_steady_cpu = usage_after.cpu - usage_before.cpu;
    times_.longest_steady_blocked = usage_after.blocked - usage_before.blocked;
    times_.longest_steady_preempted = usage_after.preempted - usage_before.preempted;
  }
}

void SessionRunner::expect(const Step& step, const step::Expect& e) {
  engine::Engine& engine = app_.engine();
  if (e.scene && engine.scene().name() != *e.scene) fail(step, "scene", *e.scene, engine.scene().name());
  // An expectation about the scene alone ends here; everything below needs the object.
  if (!e.object) return;
  const engine::SceneObject* o = engine.scene().find(*e.object);
  if (o == nullptr) fail(step, "object", *e.object, "no such object in " + engine.scene().name());
  const std::string& id = *e.object;
  if (e.text) {
    if (!o->text) fail(step, id + " text", json_quoted(*e.text), "no text element");
    // For a secret element the expected text is kept out of the message, and the text found is
    // given as shown() returns it.
    if (o->text->text != *e.text)
      fail(step, id + " text", o->text->secret ? "the script's text" : json_quoted(*e.text),
           json_quoted(o->text->shown()));
  }
  // Vectors are compared as the text that shortest_float gives, so two values that would read the
  // same in the message count as equal.
  if (e.position && vec_text(*e.position) != vec_text(o->position))
    fail(step, id + " position", vec_text(*e.position), vec_text(o->position));
  if (e.scale && vec_text(*e.scale) != vec_text(o->scale))
    fail(step, id + " scale", vec_text(*e.scale), vec_text(o->scale));
  if (e.active && *e.active != o->active) fail(step, id + " active", flag(*e.active), flag(o->active));
  if (e.mesh) {
    // A missing mesh renderer counts as off, so expecting false passes without one. For `playing`
    // below, a missing player fails whichever value is expected.
    const bool on = o->mesh && o->mesh->enabled;
    if (*e.mesh != on) fail(step, id + " mesh", flag(*e.mesh), o->mesh ? flag(on) : "no mesh renderer");
  }
  if (e.playing) {
    const auto playing = app_.playing(*o);
    if (!playing) fail(step, id + " playing", flag(*e.playing), "no video player");
    if (*playing != *e.playing) fail(step, id + " playing", flag(*e.playing), flag(*playing));
  }
  if (e.rect) {
    if (!o->rect) fail(step, id + " rect", "a rectangle", "no rectangle element");
    const std::array<float, 2> got{o->rect->width, o->rect->height};
    // Compared as exact floats, unlike position and scale.
    if (got != *e.rect)
      fail(step, id + " rect", shortest_float((*e.rect)[0]) + " x " + shortest_float((*e.rect)[1]),
           shortest_float(got[0]) + " x " + shortest_float(got[1]));
  }
}

void SessionRunner::fail(const Step& step, const std::string& what, const std::string& expected,
                         const std::string& got) const {
  // Gives, for example: steps[4] (frame 12): door active: expected true, got false.
  throw CheckFailed(step.where + " (frame " + std::to_string(app_.engine().frame()) + "): " + what + ": expected " +
                    expected + ", got " + got);
}

}  // namespace quorvel::app
