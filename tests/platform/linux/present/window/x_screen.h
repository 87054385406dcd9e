#pragma once
// What the X server shows: the test's screenshot. Kept apart because
// Xlib's macros clash with other headers.

#include "platform/linux/present/render/snapshot.h"

namespace quorvel::present::window::testing {

// The screen's top-left `width` x `height` pixels as RGBA; empty when no
// display can be opened.
render::Picture screenshot(int width, int height);

}  // namespace quorvel::present::window::testing
