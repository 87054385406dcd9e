/*
 * Photographs the root window over an X connection opened and closed within one call, then unpacks
 * each pixel through the image's channel masks into RGBA, row by row from the top.
 */
#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvel::present::window::testing {
namespace {

// The byte of a pixel value under one channel's mask.
std::uint8_t channel(unsigned long value, unsigned long mask) {
  // A zero mask has no set bit for the loop below to stop at.
  if (mask == 0) return 0;
  // For mask 0xff00 the shift ends at 8, so the value 0x123456 gives 0x34.
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  return static_cast<std::uint8_t>((value & mask) >> shift);
}

}  // namespace

render::Picture screenshot(int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return {};
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          AllPlanes, ZPixmap);
  render::Picture p{width, height, {}};
  if (img != nullptr) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long v = XGetPixel(img, x, y);
        p.rgba.insert(p.rgba.end(),
                      {channel(v, img->red_mask), channel(v, img->green_mask), channel(v, img->blue_mask), 255});
      }
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return p;
}

}  // namespace quorvel::present::window::testing
