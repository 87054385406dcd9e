// The camera's source goes away while the main scene runs: a video file
// cut short under the reader, or removed. The camera engine stops showing a
// picture (with at most one error line), the scene goes on running and
// tapping, and a camera that comes back is read again.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/faults/phone.h"
#include "core/camera/camera_engine.h"
#include "support/clip.h"
#include "support/qr_image.h"

namespace quorvel::testing {
namespace {

enum class Loss { cut_short, removed };

struct LossCase {
  const char* name;
  Loss loss;
  bool picture_stays;  // a removed file lives on while it is open
};

class CameraLoss : public ::testing::TestWithParam<LossCase> {};

const camera::Image* camera_picture(Phone& phone) {
  return phone.engine().service<camera::CameraEngine>().device().camera_image(camera::PixelFormat::RGBA8888);
}

// FFmpeg's own complaints about the damaged file are logged beside them.
bool camera_error(const engine::LogLine& l) {
  return l.level == engine::LogLevel::error && !l.text.starts_with("FFmpeg [");
}

std::size_t camera_errors(const std::vector<engine::LogLine>& lines) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), camera_error));
}

TEST_P(CameraLoss, TheEngineDropsThePictureAndTheSceneGoesOn) {
  TempFolder dir;
  const auto clip = dir.path() / "camera.mp4";
  test::write_test_clip(clip, 20.0, 30, 320, 240, 0);
  const auto qr = dir.path() / "code.png";
  test::write_qr_png(qr, "EVT-4242");
  Phone phone(app::DatabaseSettings{"sqlite", dir.path() / "tallies.db", {}});

  phone.app().set_camera_source(clip);
  phone.frames(30);
  ASSERT_NE(camera_picture(phone), nullptr);
  phone.log().clear();

  if (GetParam().loss == Loss::cut_short)
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 4);
  else
    std::filesystem::remove(clip);
  phone.frames(400);  // more than the clip's frames before the cut
  EXPECT_EQ(camera_picture(phone) != nullptr, GetParam().picture_stays);
  EXPECT_LE(camera_errors(phone.log()), 1u) << "the camera reports its loss once, not every frame";
  for (const auto& l : phone.log()) {
    if (camera_error(l)) {
      EXPECT_NE(l.text.find("camera source"), std::string::npos) << l.text;
    }
  }

  // The scene still takes taps, and a camera that is there again is read.
  phone.tap("haha");
  phone.frames(12);
  phone.app().set_camera_source(qr);
  phone.frames(2);
  ASSERT_NE(camera_picture(phone), nullptr);
  EXPECT_EQ(phone.engine().scene().find("scanned")->text->text, "EVT-4242");
}

INSTANTIATE_TEST_SUITE_P(Sources, CameraLoss,
                         ::testing::Values(LossCase{"CutShort", Loss::cut_short, false},
                                           LossCase{"Removed", Loss::removed, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel::testing
