/*
 * Opens camera sources from files made on the spot and checks which are accepted and what they
 * deliver. Good pictures and clips come from the test helpers; bad ones are cut or altered copies
 * of these, or PNGs built here byte by byte to reach large sizes cheaply. A refused source must
 * throw a SourceError whose single line starts with the file's path. Accepted ones are read
 * through open_source and next, or through a whole CameraEngine. The last tests check that a
 * failed change of source, or damage in mid-clip, does not upset the camera.
 */
#include "core/camera/frame_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>

#include "camera_test_support.h"
#include "core/decoder/decoder.h"
#include "core/engine/log.h"

namespace quorvel::camera {
namespace {

namespace fs = std::filesystem;

// Sizes the string from the file first and reads it in one go. Binary mode keeps the bytes exact
// on platforms that translate line ends.
std::string read_bytes(const fs::path& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// caller opens the file. An existing file is replaced.
void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Files that cannot serve as a camera source, made from good ones.
struct BadFile {
  const char* what;
  const char* name;
  // Writes the bad file at the second path; the first is the test's folder, where a good original
  // may be put to be damaged.
  std::function<void(const fs::path& dir, const fs::path& file)> make;
  // Looked for anywhere in the message, after the check that it starts with the path.
  const char* reason;  // the message's tail
};

// A 200 x 150 picture holding a code, so a test can check the size or read the text back.
test::Picture sample() {
  test::Placement pl;
  pl.width = 200;
  pl.height = 150;
  pl.module = 4;
  return test::render_qr("A1B2C3", pl);
}

// Keeps the leading part of the file, rounded down to whole bytes: 0.5 of 1001 bytes keeps 500.
void truncated(const fs::path& good, const fs::path& file, double keep) {
  const std::string bytes = read_bytes(good);
  write_bytes(file, bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep)));
}

// A white greyscale PNG of any size, small on disk: what FFmpeg would
// take gigabytes to decode.
void write_white_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  // PNG stores its numbers with the high byte first, so 4096 is appended as 00 00 10 00.
  auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  // A chunk is the data's length, the type, the data and a checksum. The length counts the data
  // only, while the checksum covers type and data, which is why these two are joined first.
  auto chunk = [&](const char* type, const std::string& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    be32(png, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  be32(header, width);
  be32(header, height);
  // The explicit length 5 is needed because the text contains zero bytes; without it the string
  // would end after the first byte and the header would be too short.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, deflate, no interlace
  chunk("IHDR", header);
  // A row is one filter byte followed by one byte per pixel, so a width of 4096 gives 4097 bytes.
  // The same row is fed for the whole height, which keeps memory use small and compresses very
  // well.
  std::string row(width + 1, '\xff');
  row[0] = '\0';  // no filter
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::string pixels;
  std::array<char, 1 << 16> out{};
  // Runs one pass more than there are rows. For a height of 2, passes 0 and 1 feed rows, and pass
  // 2 feeds nothing and tells zlib to finish the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    // deflate moves next_in forward as it reads, so it has to be set back to the start of the row
    // for each pass.
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves room. Only then has it taken the whole row and may the input be replaced.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      // Only the filled part of the buffer is kept: its size less the room that is left.
      pixels.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  // Releases the state that deflateInit allocated.
  deflateEnd(&z);
  chunk("IDAT", pixels);
  chunk("IEND", "");
  write_bytes(file, png);
}

// The bound is inclusive: a picture with both sides exactly at kLargestPictureSide opens and gives
// a frame. The refused cases include one that is a single row taller.
TEST(FrameSource, APictureAtTheSizeBoundIsRead) {
  const fs::path file = test_folder() / "bound.png";
  write_white_png(file, kLargestPictureSide, kLargestPictureSide);
  auto source = open_source(file);
  const SourceFrame frame = source->next();
  ASSERT_NE(frame.frame, nullptr);
}

class Refused : public ::testing::TestWithParam<BadFile> {};

TEST_P(Refused, WithOneLineNamingTheFile) {
  const BadFile& c = GetParam();
  const fs::path dir = test_folder();
  const fs::path file = dir / c.name;
  // Has to run before the open; for the missing files it does nothing, so that the path does not
  // exist.
  c.make(dir, file);
  try {
    open_source(file);
    // Reached only when no exception came; it records the failure and leaves the test.
    FAIL() << c.what << ": opened";
  } catch (const SourceError& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix. The message must name the full path, not just the file name.
    EXPECT_EQ(message.rfind("camera source " + file.string() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    // The message may be logged as one line, so it must not contain a line break, whatever the
    // failure was.
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  }
}

INSTANTIATE_TEST_SUITE_P(Camera, Refused,
                         ::testing::Values(BadFile{"missing", "missing.png", [](const fs::path&, const fs::path&) {},
                                                   "cannot open"},
                                           BadFile{"empty", "empty.png",
                                                   [](const fs::path&, const fs::path& f) { write_bytes(f, ""); }, ""},
                                           BadFile{"text named as a picture", "notes.png",
                                                   [](const fs::path&, const fs::path& f) {
                                                     write_bytes(f, "just some words\n");
                                                   },
                                                   ""},
                                           BadFile{"truncated png", "cut.png",
                                                   [](const fs::path& d, const fs::path& f) {
                                                     test::write_picture(d / "good.png", sample());
                                                     // The first half still holds the signature and
                                                     // header, so the file looks like a PNG and the
                                                     // damage shows only when the picture data runs out.
                                                     truncated(d / "good.png", f, 0.5);
                                                   },
                                                   ""},
                                           BadFile{"truncated jpeg", "cut.jpg",
                                                   [](const fs::path& d, const fs::path& f) {
                                                     test::write_picture(d / "good.jpg", sample());
                                                     truncated(d / "good.jpg", f, 0.5);
                                                   },
                                                   ""},
                                           BadFile{"corrupt png", "bits.png",
                                                   [](const fs::path& d, const fs::path& f) {
                                                     test::write_picture(d / "good.png", sample());
                                                     std::string bytes = read_bytes(d / "good.png");
                                                     // Starts at byte 100, past the 33 bytes of signature
                                                     // and header, so the file is still recognised as a
                                                     // PNG. XOR with a value other than zero changes
                                                     // every byte it touches, here one in seven.
                                                     for (std::size_t i = 100; i < bytes.size(); i += 7)
                                                       bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
                                                     write_bytes(f, bytes);
                                                   },
                                                   ""},
                                           BadFile{"truncated video", "cut.mkv",
                                                   [](const fs::path& d, const fs::path& f) {
                                                     test::write_video(d / "good.mkv", {sample(), sample()});
                                                     // Keeps just 2% of the clip, in contrast to the
                                                     // later test that keeps 60% and expects some frames
                                                     // to play.
                                                     truncated(d / "good.mkv", f, 0.02);
                                                   },
                                                   ""},
                                           BadFile{"missing camera device", "video-none",
                                                   [](const fs::path&, const fs::path&) {}, "cannot open"},
                                           BadFile{"huge png", "huge.png",
                                                   [](const fs::path&, const fs::path& f) {
                                                     // These are 256 million pixels, yet the file stays
                                                     // small because its rows are alike. Refusing it must
                                                     // not depend on the size on disk.
                                                     write_white_png(f, 16000, 16000);
                                                   },
                                                   "holds a picture past 4096 x 4096 pixels"},
                                           BadFile{"png one row past the bound", "tall.png",
                                                   [](const fs::path&, const fs::path& f) {
                                                     // Only the height is past the bound, and by a single
                                                     // row, so a check of the width alone or one that is
                                                     // off by one would let it through.
                                                     write_white_png(f, 4096, 4097);
                                                   },
                                                   "holds a picture past 4096 x 4096 pixels"},
                                           BadFile{"jpeg past the bound", "wide.jpg",
                                                   [](const fs::path&, const fs::path& f) {
                                                     // Four bytes per pixel, all 255, make an opaque
                                                     // white picture of 4100 x 4100. It shows that the
                                                     // bound holds for JPEG as well as PNG.
                                                     test::Picture wide{
                                                         4100, 4100,
                                                         std::vector<std::uint8_t>(4100u * 4100u * 4u, 255)};
                                                     test::write_picture(f, wide);
                                                   },
                                                   "holds a picture past 4096 x 4096 pixels"},
                                           BadFile{"video past the bound", "wide.mkv",
                                                   [](const fs::path&, const fs::path& f) {
                                                     // Here only the width is too large, 4352 against
                                                     // 4096, and the container is a video, so the bound
                                                     // is shown to cover clips too.
                                                     test::Picture wide{
                                                         4352, 4096,
                                                         std::vector<std::uint8_t>(4352u * 4096u * 4u, 255)};
                                                     test::write_video(f, {wide});
                                                   },
                                                   "holds a picture past 4096 x 4096 pixels"}));

// The encoder and pixel format are FFmpeg names, passed on to the helper that writes the file; the
// extension is part of the file name.
struct Encoding {
  const char* file;
  const char* encoder;
  const char* pixel_format;
};

class ImageFiles : public ::testing::TestWithParam<Encoding> {};

// Whatever layout the file keeps its pixels in, the camera hands out the
// picture and the code reads.
TEST_P(ImageFiles, AreReadAsStillPictures) {
  const Encoding& e = GetParam();
  const fs::path file = test_folder() / e.file;
  // Writes the same picture in layouts from 8-bit grey to 16 bits per channel. The reading side
  // below is the same for each, so a failure points to the conversion from that layout.
  test::write_picture_with(file, sample(), e.encoder, e.pixel_format);
  CameraEngine camera;
  camera.set_source(file);
  camera.start();
  camera.device().set_frame_format(PixelFormat::RGBA8888, true);
  camera.process_frame();
  const Image* image = camera.device().camera_image(PixelFormat::RGBA8888);
  ASSERT_NE(image, nullptr);
  // Passes the buffer's sides, as the pixels may include padding that the picture's own width
  // leaves out.
  const auto read = decoder::BarcodeReader().decode(image->pixels, image->buffer_width, image->buffer_height,
                                                    decoder::BitmapFormat::RGBA32);
  ASSERT_TRUE(read.has_value()) << e.file;
  EXPECT_EQ(read->text, "A1B2C3");
}

INSTANTIATE_TEST_SUITE_P(Camera, ImageFiles,
                         ::testing::Values(Encoding{"grey.png", "png", "gray"}, Encoding{"deep.png", "png", "rgb48be"},
                                           Encoding{"plain.png", "png", "rgb24"},
                                           Encoding{"full.jpg", "mjpeg", "yuvj444p"},
                                           Encoding{"old.bmp", "bmp", "bgr24"},
                                           Encoding{"scan.tiff", "tiff", "rgb24"}));

// The path lies under /dev and names no existing device; it must fail with the same SourceError as
// a bad file, so callers need to catch only one type.
TEST(FrameSource, ACameraDeviceThatIsNotThereIsRefused) {
  EXPECT_THROW(open_source("/dev/video-quorvel-none"), SourceError);
}

// A picture of one frame is a still picture whatever its container: the
// camera shows it in every frame and never ends.
class StillFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(StillFiles, AreTheSameInEveryCameraFrame) {
  const fs::path file = test_folder() / GetParam();
  const std::string ext = file.extension().string();
  // The extension decides how the file is made. The GIF needs its encoder and pixel format named,
  // and the MKV is written as a clip of a single frame.
  if (ext == ".gif")
    test::write_picture_with(file, sample(), "gif", "rgb8");
  else if (ext == ".mkv")
    test::write_video(file, {sample()});
  else
    test::write_picture(file, sample());
  auto source = open_source(file);
  // Three reads in a row, where a one-frame clip treated as a video would be at its end after the
  // first.
  const SourceFrame a = source->next(), b = source->next(), c = source->next();
  ASSERT_NE(a.frame, nullptr);
  // Compares the frame handles and not the pixels, so the source must hand out the very same frame
  // again. The serial stays the same as well, and the source does not report an end.
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.frame, c.frame);
  EXPECT_EQ(a.serial, c.serial);
  EXPECT_FALSE(source->ended());
}

INSTANTIATE_TEST_SUITE_P(Camera, StillFiles, ::testing::Values("p.jpeg", "p.gif", "one-frame.mkv"));

TEST(CameraEngine, ASourceThatCannotBeOpenedLeavesTheOldOneShowing) {
  const fs::path dir = test_folder();
  test::write_picture(dir / "p.png", sample());
  CameraEngine camera;
  camera.set_source(dir / "p.png");
  // The source is opened inside set_source, even before the camera starts, so the error reaches
  // the caller here. The new source must replace the old one only after it has opened.
  EXPECT_THROW(camera.set_source(dir / "nothing.png"), SourceError);
  camera.start();
  camera.device().set_frame_format(PixelFormat::RGBA8888, true);
  camera.process_frame();
  ASSERT_NE(camera.device().camera_image(PixelFormat::RGBA8888), nullptr);
  // The width 200 belongs to the first picture, which proves that it is still the one in use.
  EXPECT_EQ(camera.device().camera_image(PixelFormat::RGBA8888)->width, 200);
}

// A video cut short plays what it holds, then ends or reports the damage
// in one line; nothing escapes the camera frame.
TEST(CameraEngine, AVideoCutShortEndsWithoutEscapingTheFrame) {
  const fs::path dir = test_folder();
  std::vector<test::Picture> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(test::render_background(160, 120, static_cast<std::uint32_t>(i)));
  test::write_video(dir / "good.mkv", frames);
  // Cuts away the last 40% of the bytes, so the start of the clip still opens and the data ends
  // somewhere among the eight frames.
  truncated(dir / "good.mkv", dir / "cut.mkv", 0.6);
  // Declared ahead of the camera, which is given its address, so the log is destroyed after it.
  engine::Log log;
  CameraEngine camera(&log);
  camera.set_source(dir / "cut.mkv");
  camera.start();
  camera.device().set_frame_format(PixelFormat::GRAYSCALE, true);
  int shown = 0;
  // Twelve camera frames for at most eight pictures, so the loop runs past the end and also covers
  // the frames after it.
  for (int i = 0; i < 12; ++i) {
    EXPECT_NO_THROW(camera.process_frame());
    if (camera.device().camera_image(PixelFormat::GRAYSCALE) != nullptr) ++shown;
  }
  EXPECT_GE(shown, 1);
  // At least one picture must come out, but not all eight, or the cut would not have reached the
  // picture data.
  EXPECT_LT(shown, 8);
  EXPECT_EQ(camera.device().camera_image(PixelFormat::GRAYSCALE), nullptr) << "ended";
  const auto lines = log.take_lines();
  // Either outcome is accepted: the cut may look like a plain end with no line, or like damage
  // with one. Later frames must not repeat the report.
  EXPECT_LE(lines.size(), 1u);
  for (const auto& line : lines)
    EXPECT_EQ(line.text.rfind("camera source " + (dir / "cut.mkv").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace quorvel::camera
