#pragma once
// The order of one frame. This is the only place that decides it; the
// engine walks this table, and nothing else runs stages.
//
//  1. input      typed text, clicks, going to the background and coming back.
//                A pause runs every behaviour's pause moment (scene order),
//                then the engine's pause listeners (the camera engine).
//  2. devices    the camera engine raises the callbacks of the camera frame
//                it has processed; then video players advance by the frame
//                time; then the room feed takes what its listeners brought
//                (so the steps see this frame's totals and launches).
//                Skipped while the app is in the background.
//  3. step       the frame step of every behaviour in scene order; a
//                behaviour that has not started runs its start first.
//                Skipped while the app is in the background.
//  4. main queue continuations posted by other threads, in posting order.
//  5. present    the GUI moment of every behaviour, then the trace line,
//                snapshot or window, so a frame that asks for a scene load
//                still shows what it wrote.
//  6. load       a requested scene load: every behaviour of the old scene is
//                destroyed, then every behaviour of the new one created, in
//                scene order; then the new scene's video players open their
//                clips, so what they log obeys the log switch that the
//                creation moments left. The new scene starts and takes its
//                first frame step in the next frame.
//
// Within a frame no behaviour relies on the order of other behaviours.

#include <array>

namespace quorvel::engine {

enum class Stage { input, devices, step, main_queue, present, load };

inline constexpr std::array kFrameOrder{Stage::input,      Stage::devices, Stage::step,
                                        Stage::main_queue, Stage::present, Stage::load};

}  // namespace quorvel::engine
