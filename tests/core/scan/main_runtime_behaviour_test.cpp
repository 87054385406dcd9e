/*
 * Runs the scanner behaviour inside a real engine, with pictures on disk standing in for the
 * camera's view, and checks the scene's texts and the exact log lines. A test writes a rendered
 * code to its folder, makes it the camera's source, opens the scene and runs frames. In each frame
 * the camera callback comes first and may decode, which sets the text and puts the count at 0; the
 * frame step then adds one while there is text, and empties it at 300. Other tests cover pausing,
 * refused formats, buffer layouts, payload bytes and the registered fields.
 */
#include "core/scan/main_runtime_behaviour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/scan/register.h"
#include "support/qr_image.h"
#include "support/temp_folder.h"

namespace quorvel::scan {
namespace {

namespace fs = std::filesystem;
using camera::PixelFormat;
using Lines = std::vector<std::string>;

fs::path test_folder() { return quorvel::testing::test_case_folder("quorvel-scan"); }

// A camera picture: a code (or none) on a busy background.
fs::path picture(const fs::path& dir, const std::string& name, const std::string& payload) {
  // The code sits off centre and is turned by 12 degrees, so decoding does not depend on a neat
  // picture. The log test counts on the 480 by 360 size.
  test::Placement pl;
  pl.width = 480;
  pl.height = 360;
  pl.module = 4;
  pl.center_x = 0.6;
  pl.angle = 12;
  test::write_picture(dir / name, test::render_qr(payload, pl));
  return dir / name;
}

// What open() may vary before the scene is built; the defaults give an empty text and RGBA.
struct SceneSpec {
  std::string scanned;  // the authored text of the scanned-text element
  PixelFormat format = PixelFormat::RGBA8888;
};

// The main scene's scanner wired as a scene file would wire it, with the
// app's camera engine hooked to the engine; "Empty" has no AR camera.
class Scanner : public ::testing::Test {
 public:
  // The engine builds scenes through this function, which reads class_spec at the time of the call
  // and not when the fixture is made. So open() has to fill class_spec before it starts the
  // engine.
  Scanner()
      : engine([this](const std::string& name) {
          auto scene = std::make_unique<engine::Scene>(name);
          if (name != "Quorvel") return scene;
          scene->add_object("camera").ar_camera = true;
          auto& scanned = scene->add_object("scanned");
          scanned.text = engine::TextElement{class_spec.scanned};
          scene->add_object("scanCount").text = engine::TextElement{"0"};
          scene->add_object("feed").image = engine::RawImage{};
          auto s = std::make_unique<MainRuntimeBehaviour>();
          // The slots and the feed image are pointers into the scene's own objects, so the
          // elements must exist before the scanner is wired and stay where they are while it
          // lives.
          s->scannedText = board::TextSlot(&*scanned.text);
          s->zeroget = board::TextSlot(&*scene->find("scanCount")->text);
          s->cameraFeed = &*scene->find("feed")->image;
          s->pixelFormat = class_spec.format;
          scene->attach(scanned, std::move(s), "scanner", "MainRuntimeBehaviour");
          return scene;
        }),
        camera(camera::install(engine)) {}

  void open(SceneSpec s = {}) {
    class_spec = std::move(s);
    engine.start("Quorvel");
  }
  std::string scanned() const { return engine.scene().find("scanned")->text->text; }
  std::string count() const { return engine.scene().find("scanCount")->text->text; }
  // The texts logged since the last call.
  Lines log() {
    // Taking the lines also removes them, so a second call straight after returns nothing.
    Lines texts;
    for (const auto& line : engine.log().take_lines()) texts.push_back(line.text);
    return texts;
  }
  // Earlier lines are thrown away first, so the result holds just what this one frame logged.
  Lines frame() {
    log();
    engine.run_frame();
    return log();
  }
  // Unlike frame(), this leaves the log to pile up until someone takes it.
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine.run_frame();
  }

  // The order of these members matters: class_spec comes before the engine, whose scene function
  // reads it, and the engine before the camera, which is installed into it.
  fs::path dir = test_folder();
  SceneSpec class_spec;
  engine::Engine engine;
  std::shared_ptr<camera::CameraEngine> camera;
};

// What the slots read right after the scanner's camera callback, before
// the frame step of the same frame.
struct Probe {
  // Register it after open(), so that the scanner's own callback has run by the time it looks, and
  // keep the returned handle for as long as it should watch.
  Scanner* test;
  std::vector<std::pair<std::string, std::string>> seen;
  void look() { seen.emplace_back(test->scanned(), test->count()); }
};

// The indent of the continuation lines is part of the logged text, so it has to match to the
// space.
const std::string kDetails(21, ' ');

// `w` and `h` are the picture's size, `bw` and `bh` the padded buffer's, and `stride` the bytes in
// one buffer row.
std::string image_details(const std::string& format, int w, int h, int bw, int bh, int stride) {
  auto size = [](int a, int b) { return std::to_string(a) + "x" + std::to_string(b); };
  return "IMAGE DETAILS\n" + kDetails + "Format:      " + format + "\n" + kDetails + "Size:        " + size(w, h) +
         "\n" + kDetails + "Buffer Size: " + size(bw, bh) + "\n" + kDetails + "Stride:      " + std::to_string(stride);
}

class ScanWindow : public Scanner, public ::testing::WithParamInterface<const char*> {};

// The whole road, from a PNG or a JPEG shown to the camera.
TEST_P(ScanWindow, KeepsTheTextWhileInViewAndEmptiesIt300FrameStepsAfterTheLastDecode) {
  const fs::path code = picture(dir, std::string("code") + GetParam(), "A1B2C3");
  const fs::path none = picture(dir, std::string("none") + GetParam(), "");
  camera->set_source(code);
  open();
  Probe probe{this, {}};
  const auto looking = camera->register_trackables_updated([&probe] { probe.look(); });
  frames(3);
  EXPECT_EQ(scanned(), "A1B2C3");
  using Seen = std::vector<std::pair<std::string, std::string>>;
  // The count is back at 0 in each of the three callbacks, and the step of the same frame then
  // makes it 1. That is why it reads "0" here and "1" below.
  EXPECT_EQ(probe.seen, Seen(3, {"A1B2C3", "0"})) << "every camera frame decodes and resets the count";
  EXPECT_EQ(count(), "1") << "the frame step after the decode has counted once";

  camera->set_source(none);
  engine.run_frame();
  EXPECT_EQ(count(), "2");
  // The last decode's own frame counted 1 and the first empty one 2, so 297 more reach 299 with
  // the text still there. The next step is the 300th: it empties the text and puts the count back
  // to 0.
  frames(297);
  EXPECT_EQ(scanned(), "A1B2C3");
  EXPECT_EQ(count(), "299");
  engine.run_frame();  // the 300th frame step after the last decode
  EXPECT_EQ(scanned(), "");
  EXPECT_EQ(count(), "0");
  engine.run_frame();
  EXPECT_EQ(count(), "0") << "idle while the text is empty";
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanWindow, ::testing::Values(".png", ".jpg"));

TEST_F(Scanner, ASecondCodeReplacesTheFirstAndRestartsTheCount) {
  camera->set_source(picture(dir, "a.png", "first code"));
  open();
  frames(1);
  camera->set_source(std::nullopt);
  frames(10);
  // One step in the frame that decoded and ten without a picture. The second code then starts
  // again from 0, so its frame ends at 1 and not 12.
  EXPECT_EQ(count(), "11");
  camera->set_source(picture(dir, "b.png", "second code"));
  frames(1);
  EXPECT_EQ(scanned(), "second code");
  EXPECT_EQ(count(), "1");
}

TEST_F(Scanner, AFrameWithoutACodeChangesNothing) {
  camera->set_source(picture(dir, "none.png", ""));
  open({"kept", PixelFormat::RGBA8888});
  // Written straight into the scene, so that a wrongful reset to 0 in the callback would show. The
  // probe must still see 41, and the frame step then makes it 42.
  engine.scene().find("scanCount")->text->text = "41";
  Probe probe{this, {}};
  const auto looking = camera->register_trackables_updated([&probe] { probe.look(); });
  const Lines lines = frame();
  EXPECT_EQ(probe.seen, (std::vector<std::pair<std::string, std::string>>{{"kept", "41"}}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Nothing decoded yet.");
  EXPECT_EQ(count(), "42") << "only the frame step counts";
}

TEST_F(Scanner, AtCreationSwitchesTheLogOffAndRegistersItsFormat) {
  // Switched on beforehand, so that finding it off proves the scanner did it. Lines can still be
  // taken from a log that is off, which the other tests here depend on.
  engine.log().set_enabled(true);
  camera->set_source(picture(dir, "code.png", "A1B2C3"));
  open();
  EXPECT_FALSE(engine.log().enabled());
  const auto created = engine.log().take_lines();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], (engine::LogLine{engine::LogLevel::info, "Registered pixel format RGBA8888.", false}));

  const std::string indent(23, ' ');
  // A first frame logs in this order: the new background texture, the image's details, the result
  // of decoding. The stride is 480 pixels of 4 bytes, 1920.
  EXPECT_EQ(frame(), (Lines{"OnBackgroundTextureChange() called with:\n" + indent + "Image Size:   480x360\n" + indent +
                                "Texture Size: 480x360",
                            image_details("RGBA8888", 480, 360, 480, 360, 1920), "Decoded A1B2C3"}));
  // The feed must show the very texture the renderer holds, and the null check keeps two empty
  // pointers from passing as equal.
  EXPECT_EQ(engine.scene().find("feed")->image->texture, camera->renderer().video_background_texture());
  EXPECT_NE(engine.scene().find("feed")->image->texture, nullptr);
}

// The last line of after_details also tells the test whether to expect a scanned text or an empty
// one.
struct FormatCase {
  PixelFormat format;
  int alignment;
  Lines after_details;  // what a frame logs after the image details
  std::string details;
};

class DecoderFormat : public Scanner, public ::testing::WithParamInterface<FormatCase> {};

// Padded buffers: the decoder gets the buffer's width and height, and the
// bitmap format of the requested camera format.
TEST_P(DecoderFormat, HandsTheBufferToTheDecoderInTheMappedFormat) {
  const FormatCase& c = GetParam();
  test::Placement pl;
  // Neither side is a multiple of 16, so padding shows: aligned to 16, 333 by 251 becomes a buffer
  // of 336 by 256. A decoder given the picture's width instead of the buffer's would read the rows
  // askew.
  pl.width = 333;
  pl.height = 251;
  pl.module = 4;
  test::write_picture(dir / "code.png", test::render_qr("A1B2C3", pl));
  camera->set_source(dir / "code.png");
  camera->device().set_buffer_alignment(c.alignment);
  open({"", c.format});
  frames(1);  // the first frame also reports the new background texture
  Lines expected{c.details};
  expected.insert(expected.end(), c.after_details.begin(), c.after_details.end());
  EXPECT_EQ(frame(), expected);
  EXPECT_EQ(scanned(), c.after_details.back() == "Decoded A1B2C3" ? "A1B2C3" : "");
}

const Lines kDecoded{"Decoded A1B2C3"};
// A format without a mapping gives two lines, one from the mapping and one from the decoder, which
// is still called but has no layout to read.
Lines unmapped(const std::string& format) {
  return {"Pixel format " + format + " has no decoder bitmap format. Please use another format type.",
          "Bitmap format Unknown has no pixel layout to decode."};
}

// The strides follow from the buffer width and the bytes per pixel: 336 * 4 = 1344 for RGBA8888,
// 333 * 3 = 999 for RGB888, 336 * 2 = 672 for RGB565. NV21, NV12 and YV12 share colour samples
// between blocks of 2 by 2 pixels, so even at alignment 1 their buffers have even sides, 334 by
// 252; their stride is that of the one-byte brightness plane.
INSTANTIATE_TEST_SUITE_P(
    Scan, DecoderFormat,
    ::testing::Values(
        FormatCase{PixelFormat::RGBA8888, 16, kDecoded, image_details("RGBA8888", 333, 251, 336, 256, 1344)},
        FormatCase{PixelFormat::RGBA8888, 1, kDecoded, image_details("RGBA8888", 333, 251, 333, 251, 1332)},
        FormatCase{PixelFormat::GRAYSCALE, 16, kDecoded, image_details("GRAYSCALE", 333, 251, 336, 256, 336)},
        FormatCase{PixelFormat::RGB888, 1, kDecoded, image_details("RGB888", 333, 251, 333, 251, 999)},
        FormatCase{PixelFormat::RGB565, 16, kDecoded, image_details("RGB565", 333, 251, 336, 256, 672)},
        FormatCase{PixelFormat::NV21, 1, unmapped("NV21"), image_details("NV21", 333, 251, 334, 252, 334)},
        FormatCase{PixelFormat::NV12, 1, unmapped("NV12"), image_details("NV12", 333, 251, 334, 252, 334)},
        FormatCase{PixelFormat::YV12, 1, unmapped("YV12"), image_details("YV12", 333, 251, 334, 252, 334)}));

TEST(CameraToDecoderFormat, MapsTheCameraFormatsItKnowsAndLogsTheOthers) {
  engine::Engine engine([](const std::string& name) { return std::make_unique<engine::Scene>(name); });
  engine::Scene scene("t");
  auto& b = static_cast<MainRuntimeBehaviour&>(
      scene.attach(scene.add_object("o"), std::make_unique<MainRuntimeBehaviour>(), "s", "MainRuntimeBehaviour"));
  // The mapping logs through the engine, so the scene is bound to one by hand; the engine is never
  // started.
  scene.bind(engine);
  using decoder::BitmapFormat;
  const std::vector<std::pair<PixelFormat, BitmapFormat>> table{
      {PixelFormat::RGB565, BitmapFormat::RGB565},          {PixelFormat::RGB888, BitmapFormat::RGB24},
      {PixelFormat::GRAYSCALE, BitmapFormat::Gray8},        {PixelFormat::RGBA8888, BitmapFormat::RGBA32},
      {PixelFormat::UNKNOWN_FORMAT, BitmapFormat::Unknown}, {PixelFormat::NV21, BitmapFormat::Unknown},
      {PixelFormat::NV12, BitmapFormat::Unknown},           {PixelFormat::YV12, BitmapFormat::Unknown},
      {PixelFormat::YUV420P, BitmapFormat::Unknown},        {PixelFormat::YUYV, BitmapFormat::Unknown}};
  for (const auto& [from, to] : table) {
    EXPECT_EQ(b.CameraToDecoderFormat(from), to) << camera::name(from);
    // Taken on every round, so that each format answers for its own lines: one error if it maps to
    // Unknown, none otherwise.
    const auto lines = engine.log().take_lines();
    EXPECT_EQ(lines.size(), to == BitmapFormat::Unknown ? 1u : 0u) << camera::name(from);
    if (!lines.empty()) {
      EXPECT_EQ(lines[0].level, engine::LogLevel::error);
    }
  }
  // The numbers themselves are pinned too, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(BitmapFormat::RGBA32), 10);
  EXPECT_EQ(static_cast<int>(BitmapFormat::Gray8), 1);
}

TEST_F(Scanner, PauseAndResumeLogTheirFourLinesAndNoImageIsReadWhilePaused) {
  camera->set_source(picture(dir, "code.png", "A1B2C3"));
  open();
  frames(1);
  log();
  // Input is queued and handled at the start of the next frame, so that frame already logs the
  // pause and reads no image.
  engine.queue_input(engine::input::Pause{true});
  EXPECT_EQ(frame(), (Lines{"App was paused.", "Unregistering camera pixel format RGBA8888."}));
  EXPECT_EQ(frame(), Lines{});
  EXPECT_EQ(count(), "1") << "no frame steps while paused";
  engine.queue_input(engine::input::Pause{false});
  const Lines resumed = frame();
  // Guards the two lookups below: with fewer lines they would read past the end.
  ASSERT_GE(resumed.size(), 2u);
  EXPECT_EQ((Lines{resumed[0], resumed[1]}), (Lines{"App was resumed.", "Registered pixel format RGBA8888."}));
  EXPECT_EQ(resumed.back(), "Decoded A1B2C3") << "images are read again";
}

TEST_F(Scanner, ARefusedFormatReadsNothingUntilAResumeRegistersIt) {
  camera->set_source(picture(dir, "code.png", "A1B2C3"));
  // Has to come before open(), because the scanner asks for its format as soon as it is created.
  camera->device().set_offered_formats({PixelFormat::GRAYSCALE});
  open();
  const std::string indent(17, ' ');
  const auto created = engine.log().take_lines();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].level, engine::LogLevel::error);
  EXPECT_EQ(created[0].text, "Pixel format RGBA8888 could not be registered.\n" + indent +
                                 "The format may not be supported by your device.\n" + indent +
                                 "Consider using a different pixel format.");
  // The first frame is run apart because it still reports the new background texture; from the
  // second on the log must be silent.
  frames(1);
  EXPECT_EQ(frame(), Lines{}) << "no image is read";
  EXPECT_EQ(scanned(), "");

  camera->device().set_offered_formats({PixelFormat::RGBA8888});
  // Both are handled within the next frame: the resume registers the format, now on offer, and the
  // same frame already decodes.
  engine.queue_input(engine::input::Pause{true});
  engine.queue_input(engine::input::Pause{false});
  frames(1);
  EXPECT_EQ(scanned(), "A1B2C3");
}

TEST_F(Scanner, AnAuthoredScannedTextRunsTheWindowFromTheFirstFrame) {
  // No source is set, so nothing ever decodes. The count starts from the scene's "0" and runs
  // because the text is not empty: 1, then 299, then emptied on the 300th step.
  open({"authored", PixelFormat::RGBA8888});
  frames(1);
  EXPECT_EQ(count(), "1");
  frames(298);
  EXPECT_EQ(scanned(), "authored");
  EXPECT_EQ(count(), "299");
  frames(1);
  EXPECT_EQ(scanned(), "");
  EXPECT_EQ(count(), "0");
}

TEST_F(Scanner, IsUnregisteredWhenItsSceneGoes) {
  camera->set_source(picture(dir, "code.png", "A1B2C3"));
  open();
  frames(1);
  // "Empty" gets a scene with no objects, so the scanner goes with the old one.
  engine.load_scene("Empty");
  frames(1);
  log();
  // With the log emptied just before, any line at all would mean that a camera or pause callback
  // outlived the scanner.
  camera->start();  // another scene's camera: the scanner is gone
  frames(2);
  engine.queue_input(engine::input::Pause{true});
  engine.queue_input(engine::input::Pause{false});
  frames(1);
  EXPECT_EQ(log(), Lines{});
}

// `payload` is the bytes put into the code, `text` the UTF-8 expected in the scene.
struct PayloadCase {
  const char* what;
  std::string payload;
  std::string text;
};

class Payloads : public Scanner, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(Payloads, ReachTheScannedTextAsText) {
  test::Placement pl;
  // Two kilobytes need a very large code. Even the largest QR code, 177 modules a side, takes 1062
  // pixels at 6 per module and so fits with its margin.
  pl.width = 1280;
  pl.height = 1280;
  pl.module = 6;
  test::write_picture(dir / "code.png", test::render_qr(GetParam().payload, pl));
  camera->set_source(dir / "code.png");
  open();
  frames(1);
  EXPECT_EQ(scanned(), GetParam().text) << GetParam().what;
}

// Numbered pieces, cut at exactly 2048 bytes, so that a lost or swapped stretch would change the
// text.
std::string long_payload() {
  std::string s;
  for (int i = 0; s.size() < 2048; ++i) s += "seat " + std::to_string(i) + "; ";
  return s.substr(0, 2048);
}

// Bytes that are not valid UTF-8 are read as Latin-1, one character each: 0x80 becomes c2 80 and
// 0xff becomes c3 bf, so four bytes turn into six. Valid UTF-8 passes unchanged. The lengths 4 and
// 6 are given because a leading NUL would otherwise end the string at once.
INSTANTIATE_TEST_SUITE_P(Scan, Payloads,
                         ::testing::Values(PayloadCase{"two kilobytes", long_payload(), long_payload()},
                                           PayloadCase{"line breaks and control characters", "one\ntwo\r\n\tthree\x07",
                                                       "one\ntwo\r\n\tthree\x07"},
                                           PayloadCase{"binary bytes, NUL included", std::string("\x00\x01\x80\xff", 4),
                                                       std::string("\x00\x01\xc2\x80\xc3\xbf", 6)},
                                           PayloadCase{"invalid UTF-8", "caf\xe9!", "caf\xc3\xa9!"},
                                           PayloadCase{"UTF-8", "Zoë → 🎉", "Zoë → 🎉"}));

TEST(ScanRegistry, NamesTheFieldsAsSceneFilesDo) {
  registry::Registry registry;
  register_behaviours(registry);
  const registry::ClassSpec* class_spec = registry.find("MainRuntimeBehaviour");
  ASSERT_NE(class_spec, nullptr);
  const std::vector<std::pair<std::string, registry::FieldKind>> fields{
      {"cameraFeed", registry::FieldKind::image},
      {"pixelFormat", registry::FieldKind::name},
      {"scannedText", registry::FieldKind::text},
      {"secondsPassedText", registry::FieldKind::text},
      {"zeroget", registry::FieldKind::text}};
  // The same size plus each name found means exactly these five and no others.
  ASSERT_EQ(class_spec->fields.size(), fields.size());
  for (const auto& [name, kind] : fields) {
    ASSERT_TRUE(class_spec->fields.contains(name)) << name;
    EXPECT_EQ(class_spec->fields.find(name)->second.kind, kind) << name;
  }
  const auto& names = class_spec->fields.find("pixelFormat")->second.names;
  const auto grayscale = std::find(names.begin(), names.end(), "GRAYSCALE");
  ASSERT_NE(grayscale, names.end());
  auto made = class_spec->make();
  registry::FieldValue value;
  // A name field is set by its position in the list of names, so the position is looked up and not
  // assumed. Reading the member afterwards proves that the setter reaches the right one.
  value.name_index = static_cast<std::size_t>(grayscale - names.begin());
  class_spec->fields.find("pixelFormat")->second.set(*made, value);
  EXPECT_EQ(static_cast<MainRuntimeBehaviour&>(*made).pixelFormat, PixelFormat::GRAYSCALE);
  EXPECT_EQ(MainRuntimeBehaviour().pixelFormat, PixelFormat::RGBA8888) << "the default";
}

}  // namespace
}  // namespace quorvel::scan
