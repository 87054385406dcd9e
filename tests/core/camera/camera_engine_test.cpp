/*
 * Runs the camera engine on pictures and clips written to a test folder and checks what comes out:
 * images in the requested pixel format, the background texture and the callbacks. The first tests
 * drive it by hand: a source is set, the camera started, a format requested, and process_frame
 * then fills the image that camera_image returns. Recorder notes callbacks as words, and take
 * empties that list, so each check sees just the events since the last one. The Hooked tests
 * install the camera in an engine, where scene loads, pause input and run_frame drive it instead.
 */
#include "core/camera/camera_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "camera_test_support.h"
#include "core/decoder/decoder.h"
#include "core/engine/engine.h"

namespace quorvel::camera {
namespace {

using Events = std::vector<std::string>;

// ---- the device: formats and images

struct FormatCase {
  PixelFormat format;
  bool delivered;
};

class FrameFormat : public ::testing::TestWithParam<FormatCase> {};

// The same format is asked for twice, switched on and then off, and the answer depends on the
// format alone. Before the start even a deliverable format is refused.
TEST_P(FrameFormat, IsAcceptedExactlyForTheFormatsTheDeviceDelivers) {
  CameraEngine camera;
  EXPECT_FALSE(camera.device().set_frame_format(GetParam().format, true)) << "the camera is not running";
  camera.start();
  EXPECT_EQ(camera.device().set_frame_format(GetParam().format, true), GetParam().delivered);
  EXPECT_EQ(camera.device().set_frame_format(GetParam().format, false), GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Camera, FrameFormat,
                         ::testing::Values(FormatCase{PixelFormat::RGB565, true}, FormatCase{PixelFormat::RGB888, true},
                                           FormatCase{PixelFormat::GRAYSCALE, true},
                                           FormatCase{PixelFormat::RGBA8888, true}, FormatCase{PixelFormat::NV21, true},
                                           FormatCase{PixelFormat::NV12, true}, FormatCase{PixelFormat::YV12, true},
                                           FormatCase{PixelFormat::UNKNOWN_FORMAT, false},
                                           FormatCase{PixelFormat::YUV420P, false},
                                           FormatCase{PixelFormat::YUYV, false},
                                           FormatCase{static_cast<PixelFormat>(8), false}));

TEST(CameraDevice, ADeviceThatOffersFewerFormatsRefusesTheOthers) {
  CameraEngine camera;
  camera.start();
  // Narrows the offer to one format, so RGBA8888, which the device accepts by default, is now
  // turned down.
  camera.device().set_offered_formats({PixelFormat::GRAYSCALE});
  EXPECT_FALSE(camera.device().set_frame_format(PixelFormat::RGBA8888, true));
  EXPECT_TRUE(camera.device().set_frame_format(PixelFormat::GRAYSCALE, true));
}

struct LayoutCase {
  PixelFormat format;
  decoder::BitmapFormat first_plane;  // how the decoder reads the first plane
  int bytes;                          // of a pixel of the first plane
};

class EveryFormat : public ::testing::TestWithParam<std::tuple<LayoutCase, int>> {};

// The picture's size is odd on purpose, so that every alignment pads.
TEST_P(EveryFormat, DeliversTheCodeInItsLayoutWithPaddedBuffers) {
  // The second parameter is the buffer alignment, 1 or 16, so each layout runs once with sides
  // rounded up to 16 and once without that rounding.
  const auto [c, alignment] = GetParam();
  const auto png = test_folder() / "code.png";
  test::Placement pl;
  pl.width = 333;
  pl.height = 251;
  pl.module = 4;
  test::write_picture(png, test::render_qr("A1B2C3", pl));

  CameraEngine camera;
  camera.set_source(png);
  camera.start();
  // Alignment and format are both set ahead of process_frame, since that call produces the image
  // they shape.
  camera.device().set_buffer_alignment(alignment);
  ASSERT_TRUE(camera.device().set_frame_format(c.format, true));
  // Accepting a format does not create an image; the pointer stays null until a camera frame has
  // been processed.
  EXPECT_EQ(camera.device().camera_image(c.format), nullptr) << "no camera frame yet";
  camera.process_frame();

  const Image* image = camera.device().camera_image(c.format);
  ASSERT_NE(image, nullptr);
  // Rounds up to a multiple of the alignment. For 16, (333 + 15) / 16 = 21 gives 336 and (251 +
  // 15) / 16 = 16 gives 256; for 1 the sides stay 333 and 251.
  const int padded_w = (333 + alignment - 1) / alignment * alignment;
  const int padded_h = (251 + alignment - 1) / alignment * alignment;
  EXPECT_EQ(image->format, c.format);
  EXPECT_EQ(std::tie(image->width, image->height), std::make_tuple(333, 251));
  // Planar formats round up to even sides at least.
  const bool planar = c.first_plane == decoder::BitmapFormat::Gray8 && c.format != PixelFormat::GRAYSCALE;
  // With alignment 1 a planar buffer becomes 334 x 252, because chroma is stored at half size in
  // both directions. With 16 the sides are already even and stay 336 x 256.
  const int bw = planar ? (padded_w + 1) / 2 * 2 : padded_w, bh = planar ? (padded_h + 1) / 2 * 2 : padded_h;
  EXPECT_EQ(std::tie(image->buffer_width, image->buffer_height), std::make_tuple(bw, bh));
  // The stride is in bytes and covers the padding: 336 pixels of RGB565 take 672 bytes.
  EXPECT_EQ(image->stride, bw * c.bytes);
  const std::size_t luma = static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(bh);
  // The two chroma planes hold a quarter of the luminance size each, so a 336 x 256 planar buffer
  // has 86016 + 43008 = 129024 bytes.
  EXPECT_EQ(image->pixels.size(), planar ? luma + luma / 2 : luma);

  // The decoder gets the buffer's sides, not the picture's. Rows lie bw pixels apart, so passing
  // 333 for a 336 wide buffer would shear the code. For planar formats it reads just the luminance
  // at the front.
  const auto read = decoder::BarcodeReader().decode(image->pixels, bw, bh, c.first_plane);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, "A1B2C3");
  // Byte 333 * bytes is the first one right of the picture in the top row. A buffer exactly 333
  // wide has no such column, and the index would land in the second row.
  if (bw > 333) {
    EXPECT_EQ(image->pixels[static_cast<std::size_t>(333 * c.bytes)], 0) << "padding is black";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Camera, EveryFormat,
    ::testing::Combine(::testing::Values(LayoutCase{PixelFormat::RGB565, decoder::BitmapFormat::RGB565, 2},
                                         LayoutCase{PixelFormat::RGB888, decoder::BitmapFormat::RGB24, 3},
                                         LayoutCase{PixelFormat::GRAYSCALE, decoder::BitmapFormat::Gray8, 1},
                                         LayoutCase{PixelFormat::RGBA8888, decoder::BitmapFormat::RGBA32, 4},
                                         // the luminance plane of the planar formats
                                         LayoutCase{PixelFormat::NV21, decoder::BitmapFormat::Gray8, 1},
                                         LayoutCase{PixelFormat::NV12, decoder::BitmapFormat::Gray8, 1},
                                         LayoutCase{PixelFormat::YV12, decoder::BitmapFormat::Gray8, 1}),
                       ::testing::Values(1, 16)));

struct ChromaCase {
  PixelFormat format;
  // NV21 and NV12 interleave the two chroma values, so their offsets are 0 and 1. YV12 keeps whole
  // planes, V first, so U starts after the 8 x 8 = 64 bytes of V.
  std::size_t first_u, first_v;  // offsets after the luminance plane
};

class ChromaOrder : public ::testing::TestWithParam<ChromaCase> {};

// A red picture: high V, low U. Shows which chroma comes first.
TEST_P(ChromaOrder, FollowsTheFormat) {
  const ChromaCase& c = GetParam();
  test::Picture red{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) red.rgba.insert(red.rgba.end(), {255, 0, 0, 255});
  const auto png = test_folder() / "red.png";
  test::write_picture(png, red);
  CameraEngine camera;
  camera.set_source(png);
  camera.start();
  camera.device().set_frame_format(c.format, true);
  camera.process_frame();
  const Image& image = *camera.device().camera_image(c.format);
  // The offsets count from byte 256, which relies on a 16 x 16 picture getting no padding under
  // the default alignment.
  const std::size_t luma = 16 * 16;
  // Red has V near the top of the range and U at about 90, so the limits 200 and 110 tell the two
  // apart with room for differences in conversion.
  EXPECT_GT(image.pixels[luma + c.first_v], 200);
  EXPECT_LT(image.pixels[luma + c.first_u], 110);
}

INSTANTIATE_TEST_SUITE_P(Camera, ChromaOrder,
                         ::testing::Values(ChromaCase{PixelFormat::NV21, 1, 0}, ChromaCase{PixelFormat::NV12, 0, 1},
                                           ChromaCase{PixelFormat::YV12, 64, 0}));

// A focus mode is refused until the camera runs; after that modes 0 to 4 are accepted and read
// back unchanged.
TEST(CameraDevice, FocusModesAreTakenWhileTheCameraRuns) {
  CameraEngine camera;
  EXPECT_FALSE(camera.device().set_focus_mode(FocusMode::continuous_auto));
  camera.start();
  for (int mode = 0; mode <= 4; ++mode) {
    EXPECT_TRUE(camera.device().set_focus_mode(static_cast<FocusMode>(mode)));
    EXPECT_EQ(static_cast<int>(camera.device().focus_mode()), mode);
  }
}

// ---- callbacks and frames

TEST(CameraEngine, AStartedCallbackRegisteredAfterTheStartRunsAtOnce) {
  CameraEngine camera;
  Recorder before, after;
  before.attach(camera);
  camera.start();
  EXPECT_EQ(before.take(), Events{"started"});
  // The camera is already running here, so the callback fires inside the registration call and the
  // event is there before any frame is processed.
  after.attach(camera);
  EXPECT_EQ(after.take(), Events{"started"}) << "during the registration";
  camera.start();  // already running: nothing again
  EXPECT_TRUE(before.take().empty());
}

TEST(CameraEngine, RaisesTheTextureWhenItIsNewThenTrackablesForEveryFrame) {
  const auto dir = test_folder();
  test::write_picture(dir / "a.png", test::render_background(40, 30));
  test::write_picture(dir / "b.jpg", test::render_background(64, 48));
  CameraEngine camera;
  Recorder r;
  camera.start();
  r.attach(camera);
  // Drops the "started" event that attaching to a running camera raises, so the next check sees
  // frame events only.
  r.take();
  camera.process_frame();
  EXPECT_TRUE(r.take().empty()) << "no source, no camera frame";

  // The source is set while the camera runs; the next process_frame picks it up without a restart.
  camera.set_source(dir / "a.png");
  camera.process_frame();
  camera.process_frame();
  // Two camera frames of one still picture raise the texture once, ahead of the first trackables
  // event, and trackables twice.
  EXPECT_EQ(r.take(), (Events{"texture", "trackables", "trackables"}));
  auto texture = camera.renderer().video_background_texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(std::tie(texture->width, texture->height), std::make_tuple(40, 30));
  EXPECT_EQ(texture->rgba.size(), 40u * 30u * 4u);
  EXPECT_EQ(camera.renderer().video_texture_info().image_size.width, 40);

  // Goes from 40 x 30 to 64 x 48, which needs a new texture, so the texture event comes again.
  camera.set_source(dir / "b.jpg");
  camera.process_frame();
  EXPECT_EQ(r.take(), (Events{"texture", "trackables"})) << "another size, another texture";
  EXPECT_EQ(camera.renderer().video_background_texture()->width, 64);

  // Taking the source away leaves the camera running, but its frames raise nothing, as before the
  // first source was set.
  camera.set_source(std::nullopt);
  camera.process_frame();
  EXPECT_TRUE(r.take().empty());
}

// Each clip frame carries a different code, so the decoded texts prove the order and that no frame
// is skipped or repeated.
TEST(CameraEngine, AVideoGivesOneFramePerCameraFrameThenNothing) {
  const auto dir = test_folder();
  std::vector<test::Picture> frames;
  for (const char* text : {"first", "second", "third"}) {
    test::Placement pl;
    pl.width = 160;
    pl.height = 160;
    pl.module = 4;
    frames.push_back(test::render_qr(text, pl));
  }
  test::write_video(dir / "clip.mkv", frames);
  CameraEngine camera;
  camera.set_source(dir / "clip.mkv");
  camera.start();
  camera.device().set_frame_format(PixelFormat::GRAYSCALE, true);
  Recorder r;
  r.attach(camera);
  std::vector<std::string> read;
  // Five camera frames for a clip of three: the last two find the clip at its end.
  for (int i = 0; i < 5; ++i) {
    camera.process_frame();
    const Image* image = camera.device().camera_image(PixelFormat::GRAYSCALE);
    // After the end the image goes back to null instead of keeping the last frame, and the
    // trackables count below stays at 3.
    if (image == nullptr) {
      read.emplace_back("none");
      continue;
    }
    auto text = decoder::BarcodeReader().decode(image->pixels, image->buffer_width, image->buffer_height,
                                                decoder::BitmapFormat::Gray8);
    read.push_back(text ? text->text : "unread");
  }
  EXPECT_EQ(read, (Events{"first", "second", "third", "none", "none"}));
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "trackables"), 3);
}

// ---- hooked to the engine

class Hooked : public ::testing::Test {
 protected:
  // The scene factory marks the camera object as an AR camera only in the scene named "ar". That
  // flag is what makes the camera run, so the tests start and stop it by choosing a scene.
  Hooked()
      : engine([](const std::string& name) {
          auto scene = std::make_unique<engine::Scene>(name);
          scene->add_object("camera").ar_camera = name == "ar";
          return scene;
        }) {
    camera = install(engine);
    test::write_picture(dir / "p.png", test::render_background(32, 32));
    camera->set_source(dir / "p.png");
    recorder.attach(*camera);
  }
  // Members are built in this order and destroyed in reverse. The folder is ready when the
  // constructor body writes the picture, and the recorder drops its subscriptions before the
  // camera and engine members go.
  std::filesystem::path dir = test_folder();
  engine::Engine engine;
  std::shared_ptr<CameraEngine> camera;
  Recorder recorder;
};

// A scene load takes effect after the camera's work for that frame. The frame that loads "ar" only
// starts the camera and the next one brings the first picture; the frame that loads "plain" still
// raises one last trackables event.
TEST_F(Hooked, RunsWhileASceneWithAnArCameraIsLoaded) {
  EXPECT_EQ(&engine.service<CameraEngine>(), camera.get());
  engine.start("plain");
  engine.run_frame();
  EXPECT_FALSE(camera->started());
  EXPECT_TRUE(recorder.take().empty());

  engine.load_scene("ar");
  engine.run_frame();
  EXPECT_TRUE(camera->started());
  engine.run_frame();
  EXPECT_EQ(recorder.take(), (Events{"started", "texture", "trackables"}));

  engine.load_scene("plain");
  engine.run_frame();
  EXPECT_FALSE(camera->started());
  // Stopping the camera also clears its image, so a caller cannot go on reading a picture from the
  // unloaded scene.
  EXPECT_EQ(camera->device().camera_image(PixelFormat::RGBA8888), nullptr);
  engine.run_frame();
  EXPECT_EQ(recorder.take(), Events{"trackables"}) << "the frame before the unload only";
}

TEST_F(Hooked, PausesAndResumesWithTheAppAndProcessesNothingWhilePaused) {
  engine.start("ar");
  // Drops the "started" event raised by starting in the "ar" scene.
  recorder.take();
  engine.queue_input(engine::input::Pause{true});
  engine.run_frame();
  engine.run_frame();
  // Pause is handled before the camera's work in the same frame, so neither of the two frames
  // raises trackables.
  EXPECT_EQ(recorder.take(), Events{"pause"});
  engine.queue_input(engine::input::Pause{false});
  engine.run_frame();
  // No camera frame was processed before the pause, so the texture is still new and its event
  // comes after the resume.
  EXPECT_EQ(recorder.take(), (Events{"resume", "texture", "trackables"}));
}

// Each callback goes with its own subscription; the others stay.
TEST_F(Hooked, ACallbackIsWithdrawnWhenItsSubscriptionGoes) {
  const Events all{"started", "texture", "trackables", "pause", "resume", "trackables"};
  // Must match the order in which Recorder::attach registers, because the index also picks the
  // subscription to drop. One registration reports both pause and resume, so those two vanish
  // together.
  const std::vector<Events> raised_by{{"started"}, {"trackables"}, {"texture"}, {"pause", "resume"}};  // attach order
  for (std::size_t dropped = 0; dropped < raised_by.size(); ++dropped) {
    // Goes back to a scene without the camera in every round. A camera still running from the last
    // round would raise "started" during attach, before the subscription is dropped, and "texture"
    // would not be new again.
    engine.start("plain");
    Recorder r;
    r.attach(*camera);
    r.registered[dropped].reset();
    engine.start("ar");
    engine.run_frame();
    engine.queue_input(engine::input::Pause{true});
    engine.run_frame();
    engine.queue_input(engine::input::Pause{false});
    engine.run_frame();
    // Expected is the full sequence minus the dropped group: without registration 1 it is started,
    // texture, pause, resume.
    Events expected;
    for (const auto& e : all)
      if (std::find(raised_by[dropped].begin(), raised_by[dropped].end(), e) == raised_by[dropped].end())
        expected.push_back(e);
    EXPECT_EQ(r.take(), expected) << "without the registration " << dropped;
  }
}

TEST_F(Hooked, ACallbackThatThrowsIsLoggedAndTheFrameGoesOn) {
  // The subscription is kept in a variable because the callback is withdrawn as soon as its
  // subscription goes.
  const auto failing = camera->register_trackables_updated([] { throw std::runtime_error("no element"); });
  engine.start("ar");
  // Empties the log after the start, so the single line counted below can only come from the
  // frame.
  engine.log().take_lines();
  engine.run_frame();
  const auto lines = engine.log().take_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "camera callback: no element");
  EXPECT_EQ(recorder.take(), (Events{"started", "texture", "trackables"}));
}

}  // namespace
}  // namespace quorvel::camera
