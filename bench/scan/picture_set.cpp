/*
 * Draws QR codes into pictures, writes each one to disk and reads it back through a camera engine,
 * so that a measurement starts from the pixels a camera frame holds. Each drawing parameter is
 * worked out from the picture's index alone, so a short set equals the beginning of a longer one.
 */
#include "picture_set.h"

#include <array>
#include <cstdio>

#include "core/camera/camera_engine.h"

namespace quorvel::bench {

camera::Image camera_image_of(const std::filesystem::path& file) {
  camera::CameraEngine camera;
  camera.set_source(file);
  camera.start();
  camera.device().set_frame_format(camera::PixelFormat::RGBA8888, true);
  camera.process_frame();
  // Returned as a copy, since the engine behind the device is a local that ends with this call.
  return *camera.device().camera_image(camera::PixelFormat::RGBA8888);
}

std::vector<SetPicture> make_picture_set(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  constexpr std::array<std::array<int, 2>, 3> sizes{{{640, 480}, {1280, 720}, {1920, 1080}}};
  constexpr std::array angles{0.0, 4.0, 11.0, 23.0, 37.0, 45.0, 62.0, 90.0, 133.0, 180.0, 241.0, 300.0};
  // the code's side as a share of the picture's height
  constexpr std::array shares{0.18, 0.25, 0.33, 0.45, 0.6};
  constexpr std::array<std::array<int, 2>, 5> contrasts{{{20, 235}, {45, 210}, {70, 180}, {95, 160}, {110, 150}}};
  constexpr std::array blurs{0, 0, 1, 2, 3};
  constexpr std::array noises{0, 4, 10, 18};
  const std::array<std::string, 6> payloads{"A1B2C3",
                                            "40917735521",
                                            "https://event.example.org/#/speaker/01",
                                            "https://event.example.org/#/speaker/09?seat=114&row=7",
                                            "Corvanthe sync code 7F3K-22QX-MM81",
                                            "Zoë · Halle 3 · Einlass 18:30 → Bühne"};
  std::vector<SetPicture> set;
  for (int i = 0; i < count; ++i) {
    const auto& size = sizes[static_cast<std::size_t>(i) % sizes.size()];
    // i * 7 walks through all six payloads in six pictures, and i / 6 shifts the next round by
    // one: picture 0 takes payload 0, picture 6 takes payload 1. Without the shift a payload would
    // stay tied to one picture size and one file format, which repeat every three and two
    // pictures.
    const std::string& payload = payloads[static_cast<std::size_t>(i * 7 + i / 6) % payloads.size()];
    const auto modules = static_cast<double>(test::encode_qr(payload).size + 8);
    test::Placement pl;
    pl.width = size[0];
    pl.height = size[1];
    // The share covers the code plus the eight added modules: 0.18 of 480 lines over 21 + 8
    // modules gives about 2.98 pixels a module.
    pl.module = shares[static_cast<std::size_t>(i * 3 + i / 5) % shares.size()] * size[1] / modules;
    pl.center_x = 0.3 + 0.4 * ((i * 37) % 11) / 10.0;
    pl.center_y = 0.35 + 0.3 * ((i * 17) % 7) / 6.0;
    pl.angle = angles[static_cast<std::size_t>(i * 5 + i / 3) % angles.size()];
    const auto& contrast = contrasts[static_cast<std::size_t>(i * 2 + i / 7) % contrasts.size()];
    pl.dark = static_cast<std::uint8_t>(contrast[0]);
    pl.light = static_cast<std::uint8_t>(contrast[1]);
    pl.blur = blurs[static_cast<std::size_t>(i + i / 4) % blurs.size()];
    pl.noise = noises[static_cast<std::size_t>(i * 3 + i / 2) % noises.size()];
    pl.seed = static_cast<std::uint32_t>(i + 1);
    const bool jpeg = i % 2 == 1;
    char name[32];
    std::snprintf(name, sizeof name, "set-%03d.%s", i, jpeg ? "jpg" : "png");
    const auto file = folder / name;
    // i / 2 gives a PNG and the JPEG after it the same last argument, from 2 to 9; with plain i
    // the JPEGs, all odd, would meet only half of these values.
    test::write_picture(file, test::render_qr(payload, pl), 2 + (i / 2) % 8);
    char label[160];
    std::snprintf(label, sizeof label, "%dx%d module %.2f angle %.0f contrast %d/%d blur %d noise %d %s", pl.width,
                  pl.height, pl.module, pl.angle, pl.dark, pl.light, pl.blur, pl.noise, jpeg ? "jpeg" : "png");
    set.push_back({file.string(), payload, label, camera_image_of(file)});
  }
  return set;
}

}  // namespace quorvel::bench
