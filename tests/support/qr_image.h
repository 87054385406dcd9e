#pragma once
// QR pictures for tests, benchmarks and the demo: real codes from
// libqrencode, drawn into camera-like pictures (size, position, angle,
// contrast, blur, noise) and written as PNG or JPEG through FFmpeg.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvel::test {

// RGBA, 8 bits a channel, top row first, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The modules of a QR code (8-bit mode, error correction M), row by row:
// true = dark. Payloads may hold any bytes, NUL included.
struct QrMatrix {
  int size = 0;
  std::vector<std::uint8_t> dark;  // 1: dark
};
QrMatrix encode_qr(std::string_view payload);

// Where and how a code stands in a camera picture.
struct Placement {
  int width = 640;  // the picture
  int height = 480;
  double module = 6.0;                    // pixels per module
  double center_x = 0.5, center_y = 0.5;  // the code's centre, fractions of the picture
  double angle = 0.0;                     // degrees
  std::uint8_t dark = 20;                 // grey level of dark modules
  std::uint8_t light = 235;               // light modules and the quiet zone
  int blur = 0;                           // box blur radius in pixels
  int noise = 0;                          // amplitude of uniform noise
  std::uint32_t seed = 1;                 // for the background and the noise
};

// A busy background (gradient and boxes) with the code drawn over it; an
// empty payload draws no code at all.
Picture render_qr(std::string_view payload, const Placement& placement = {});

// The same background without any code.
Picture render_background(int width, int height, std::uint32_t seed = 1);

// Writes the picture as PNG or JPEG, chosen by the extension (.png, .jpg,
// .jpeg). `jpeg_qscale`: 2 (best) to 31. Throws std::runtime_error.
void write_picture(const std::filesystem::path& path, const Picture& picture, int jpeg_qscale = 3);

// Writes the picture with any FFmpeg image encoder in one of its pixel
// formats, both by FFmpeg's names ("png" and "gray", "bmp" and "bgr24", ...).
void write_picture_with(const std::filesystem::path& path, const Picture& picture, const char* encoder,
                        const char* pixel_format);

// A plain code on white: `module` pixels per module, a 4-module quiet zone.
void write_qr_png(const std::filesystem::path& path, std::string_view payload, int module = 8);

// A video of the pictures (all of one size), one frame each, in a lossless
// codec so that every frame decodes to what was drawn.
void write_video(const std::filesystem::path& path, const std::vector<Picture>& frames);

}  // namespace quorvel::test
