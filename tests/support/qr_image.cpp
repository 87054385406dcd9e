#include "qr_image.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quorvel::test {
namespace {

constexpr int kQuietZone = 4;

// A small deterministic generator, so that every run draws the same pictures.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

void set_pixel(Picture& p, int x, int y, int r, int g, int b) {
  auto* px =
      &p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4];
  px[0] = clamp_byte(r);
  px[1] = clamp_byte(g);
  px[2] = clamp_byte(b);
  px[3] = 255;
}

// Luminance of the code at a point in module units (quiet zone included);
// negative when the point lies outside the code's square.
int code_level(const QrMatrix& qr, const Placement& pl, double u, double v) {
  const int total = qr.size + 2 * kQuietZone;
  if (u < 0 || v < 0 || u >= total || v >= total) return -1;
  const int mx = static_cast<int>(u) - kQuietZone;
  const int my = static_cast<int>(v) - kQuietZone;
  const bool inside = mx >= 0 && my >= 0 && mx < qr.size && my < qr.size;
  const bool dark = inside && qr.dark[static_cast<std::size_t>(my * qr.size + mx)] != 0;
  return dark ? pl.dark : pl.light;
}

void draw_code(Picture& p, const QrMatrix& qr, const Placement& pl) {
  const double rad = pl.angle * std::numbers::pi / 180.0;
  const double c = std::cos(rad), s = std::sin(rad);
  const double half = (qr.size + 2 * kQuietZone) / 2.0;
  const double cx = pl.center_x * p.width, cy = pl.center_y * p.height;
  const double reach = half * pl.module * std::numbers::sqrt2 + 2;
  const int x0 = std::max(0, static_cast<int>(cx - reach)), x1 = std::min(p.width, static_cast<int>(cx + reach));
  const int y0 = std::max(0, static_cast<int>(cy - reach)), y1 = std::min(p.height, static_cast<int>(cy + reach));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int sum = 0, hits = 0;
      auto* px =
          &p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4];
      for (double sy : {0.25, 0.75})
        for (double sx : {0.25, 0.75}) {
          const double dx = x + sx - cx, dy = y + sy - cy;
          const double u = (dx * c + dy * s) / pl.module + half;
          const double v = (-dx * s + dy * c) / pl.module + half;
          const int level = code_level(qr, pl, u, v);
          sum += level >= 0 ? level : (px[0] + px[1] + px[2]) / 3;
          hits += level >= 0 ? 1 : 0;
        }
      if (hits > 0) set_pixel(p, x, y, sum / 4, sum / 4, sum / 4);
    }
}

// Separable box blur of the colour channels.
void box_blur(Picture& p, int radius) {
  if (radius <= 0) return;
  std::vector<std::uint8_t> out(p.rgba.size());
  auto pass = [&](const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& dst, bool horizontal) {
    const int n = horizontal ? p.width : p.height, lines = horizontal ? p.height : p.width;
    for (int line = 0; line < lines; ++line)
      for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch) {
          int sum = 0, count = 0;
          for (int k = std::max(0, i - radius); k <= std::min(n - 1, i + radius); ++k, ++count) {
            const int x = horizontal ? k : line, y = horizontal ? line : k;
            sum +=
                in[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4 +
                   static_cast<std::size_t>(ch)];
          }
          const int x = horizontal ? i : line, y = horizontal ? line : i;
          const std::size_t at =
              (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4;
          dst[at + static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(sum / count);
          dst[at + 3] = 255;
        }
  };
  pass(p.rgba, out, true);
  pass(out, p.rgba, false);
}

void add_noise(Picture& p, int amplitude, Lcg& rng) {
  if (amplitude <= 0) return;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    const int d = rng.below(2 * amplitude + 1) - amplitude;
    for (std::size_t ch = 0; ch < 3; ++ch) p.rgba[i + ch] = clamp_byte(p.rgba[i + ch] + d);
  }
}

}  // namespace

QrMatrix encode_qr(std::string_view payload) {
  QRcode* code = QRcode_encodeData(static_cast<int>(payload.size()),
                                   reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M);
  if (code == nullptr)
    throw std::runtime_error("libqrencode could not encode a payload of " + std::to_string(payload.size()) + " bytes");
  QrMatrix m;
  m.size = code->width;
  m.dark.resize(static_cast<std::size_t>(m.size * m.size));
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
  QRcode_free(code);
  return m;
}

Picture render_background(int width, int height, std::uint32_t seed) {
  Picture p{width, height,
            std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
  Lcg rng{seed * 2654435761u + 7};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      set_pixel(p, x, y, 60 + 120 * x / width, 90 + 80 * y / height, 150 - 60 * x / width);
  for (int i = 0; i < 40; ++i) {
    const int w = 8 + rng.below(std::max(1, width / 5)), h = 8 + rng.below(std::max(1, height / 5));
    const int bx = rng.below(width), by = rng.below(height);
    const int r = rng.below(256), g = rng.below(256), b = rng.below(256);
    for (int y = by; y < std::min(height, by + h); ++y)
      for (int x = bx; x < std::min(width, bx + w); ++x) set_pixel(p, x, y, r, g, b);
  }
  return p;
}

Picture render_qr(std::string_view payload, const Placement& pl) {
  Picture p = render_background(pl.width, pl.height, pl.seed);
  if (!payload.empty()) draw_code(p, encode_qr(payload), pl);
  box_blur(p, pl.blur);
  Lcg rng{pl.seed};
  add_noise(p, pl.noise, rng);
  return p;
}

void write_qr_png(const std::filesystem::path& path, std::string_view payload, int module) {
  const QrMatrix qr = encode_qr(payload);
  const int side = (qr.size + 2 * kQuietZone) * module;
  Placement pl;
  pl.width = pl.height = side;
  pl.module = module;
  pl.dark = 0;
  pl.light = 255;
  Picture p{side, side,
            std::vector<std::uint8_t>(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4, 255)};
  draw_code(p, qr, pl);
  write_picture(path, p);
}

}  // namespace quorvel::test
