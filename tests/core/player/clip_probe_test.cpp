// A player reads its clip's properties from the real file, and turns every
// kind of unreadable file into one error event instead of a crash.

#include <gtest/gtest.h>

#include "core/player/player.h"
#include "platform/linux/ffmpeg/log.h"
#include "recorder.h"
#include "support/clip.h"
#include "support/qr_image.h"

namespace quorvel::player {
namespace {

using test::ClipFolder;

// Events raised by an advance wait in the queue until it is drained, so a check on them needs both
// steps. Rethrowing makes an exception from a handler fail the test instead of being lost.
void settle(VideoPlayer& p, engine::MainThreadQueue& queue) {
  p.advance(1.0 / 60.0, queue);
  queue.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
}

// The first five values are handed to the clip writer; frames and length are what the player must
// then report, so frames has to equal seconds times fps: 0.5 s at 24 gives 12.
struct Made {
  double seconds;
  int fps, width, height, tracks;
  std::uint64_t frames;
  double length;
};

class ClipProperties : public ::testing::TestWithParam<Made> {};

TEST_P(ClipProperties, AreReadFromTheFile) {
  const Made& m = GetParam();
  ClipFolder folder;
  auto path = folder / "speaker-01.mp4";
  test::write_test_clip(path, m.seconds, m.fps, m.width, m.height, m.tracks);

  // The properties are read with no advance in between: they are there before the player is
  // prepared.
  VideoPlayer p(path);
  const ClipInfo* read = p.clip();
  // ASSERT leaves the test here, so the dereference below is not reached with a null clip.
  ASSERT_NE(read, nullptr);
  const ClipInfo& c = *read;
  EXPECT_EQ(c.name, "speaker-01");
  EXPECT_EQ(c.audio_tracks, m.tracks);
  EXPECT_EQ(c.frame_count, m.frames);
  EXPECT_EQ(c.frame_rate, m.fps);
  EXPECT_EQ(c.width, static_cast<std::uint32_t>(m.width));
  EXPECT_EQ(c.height, static_cast<std::uint32_t>(m.height));
  EXPECT_DOUBLE_EQ(c.length, m.length);
  EXPECT_EQ(c.path, path.string());
  EXPECT_EQ(p.audio_track_count(), m.tracks);
  EXPECT_EQ(p.frame_count(), m.frames);
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipProperties,
                         ::testing::Values(Made{2.0, 30, 320, 240, 0, 60, 2.0}, Made{2.0, 30, 320, 240, 2, 60, 2.0},
                                           Made{1.0, 25, 160, 120, 1, 25, 1.0}, Made{0.5, 24, 64, 48, 3, 12, 0.5}));

// 1.5 s at 24 frames per second makes 36 frames, so 35 is the last index. The seeks go forward to
// it and then back to 2, and the number drawn in each picture must match the index asked for.
TEST(ClipProperties, FramesAreCountedWhereTheFileDoesNotSayAndPicturesDecode) {
  ClipFolder folder;
  auto path = folder / "panel.mkv";
  test::write_matroska_clip(path, 1.5, 24, 160, 120, 1);
  VideoPlayer p(path);
  const ClipInfo* read = p.clip();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->frame_count, 36u);
  EXPECT_EQ(read->frame_rate, 24.0);
  EXPECT_DOUBLE_EQ(read->length, 1.5);
  EXPECT_EQ(read->audio_tracks, 1);
  engine::MainThreadQueue queue;
  // The first advance prepares the player; without it there would be no picture to read.
  settle(p, queue);
  for (std::int64_t index : {0, 20, 35, 2}) {
    p.seek(index);
    auto picture = p.picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(test::read_frame_number(*picture), index);
  }
}

TEST(ClipProperties, NameDropsOnlyTheLastExtension) {
  ClipFolder folder;
  auto path = folder / "keynote.final.mp4";
  test::write_test_clip(path, 0.2, 30, 64, 48, 0);
  VideoPlayer p(path);
  const ClipInfo* read = p.clip();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, "keynote.final");
}

// What a bad file becomes. `exact` is the whole message after "<path>: ",
// or empty where FFmpeg's wording is its own business.
struct Bad {
  const char* label;
  // Writes the broken file at the path it is given, or nothing at all for the missing case. It is
  // a plain function pointer, so the lambdas in the table cannot capture; whatever they need comes
  // through the folder.
  void (*make)(const ClipFolder&, const std::filesystem::path& to);
  const char* exact;
};

// Written on first use and reused within the same folder. Callers derive their damaged files from
// it and must leave it unchanged.
std::filesystem::path good_clip(const ClipFolder& folder) {
  auto path = folder / "good.mp4";
  if (!std::filesystem::exists(path)) test::write_test_clip(path, 2.0, 30, 320, 240, 1);
  return path;
}

const Bad kBadFiles[] = {
    {"missing", [](const ClipFolder&, const std::filesystem::path&) {}, "No such file or directory"},
    {"empty", [](const ClipFolder&, const std::filesystem::path& to) { test::write_text(to, ""); },
     "Invalid data found when processing input"},
    {"text", [](const ClipFolder&, const std::filesystem::path& to) { test::write_text(to, "not a video\n"); },
     "Invalid data found when processing input"},
    {"picture",
     [](const ClipFolder& f, const std::filesystem::path& to) {
       // A speaker's code saved under the clip's name.
       auto png = f / "code.png";
       // The image ends up as broken.mp4, so it has to be recognised by its content, not by its
       // extension.
       test::write_qr_png(png, "https://event.example.org/#/speaker/01");
       std::filesystem::copy_file(png, to);
     },
     "a still picture, not a video"},
    {"audio only", [](const ClipFolder&, const std::filesystem::path& to) { test::write_audio_only(to, 1.0, 2); },
     "no video stream"},
    {"truncated",
     [](const ClipFolder& f, const std::filesystem::path& to) {
       // The cut takes the clip's index away with the second half; FFmpeg's message about the lost
       // moov atom is checked further down.
       auto good = good_clip(f);
       test::write_truncated(good, to, std::filesystem::file_size(good) / 2);
     },
     ""},
    {"scrambled pictures",
     [](const ClipFolder& f, const std::filesystem::path& to) {
       // The media data follows the 48-byte file header; the index stays whole.
       test::write_scrambled(good_clip(f), to, 48, 40000);
     },
     ""},
};

class BadClip : public ::testing::TestWithParam<Bad> {};

// play() is called before the first advance and again after each of the five, and the failure must
// still be announced just once. A broken clip keeps its name and index 0, but has no picture.
TEST_P(BadClip, BecomesOneErrorEventAndNeverPlays) {
  const Bad& bad = GetParam();
  ClipFolder folder;
  auto path = folder / "broken.mp4";
  bad.make(folder, path);

  VideoPlayer p(path);
  // The recorder is attached after the constructor has already met the bad file, and must still
  // receive the error, so the event has to wait for a later advance.
  test::EventRecorder events(p);
  engine::MainThreadQueue queue;
  p.play();
  for (int i = 0; i < 5; ++i) {
    settle(p, queue);
    p.play();
  }
  ASSERT_EQ(events.seen.size(), 1u) << bad.label << ": " << ::testing::PrintToString(events.seen);
  const std::string prefix = "error: " + path.string() + ": ";
  const std::string& seen = events.seen[0];
  // rfind with position 0 looks at the start alone, which makes this a starts-with check.
  ASSERT_EQ(seen.rfind(prefix, 0), 0u) << seen;
  if (*bad.exact != '\0')
    EXPECT_EQ(seen.substr(prefix.size()), bad.exact);
  else
    EXPECT_GT(seen.size(), prefix.size());
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(p.picture(), nullptr);
  EXPECT_EQ(p.clip_name(), "broken");
  EXPECT_EQ(p.frame_index(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, BadClip, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<Bad>& param_info) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name, so "audio only" becomes audio_only. Labels must stay unique
                           // after that change.
                           std::string name = param_info.param.label;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

// FFmpeg's own complaints about a damaged clip are the engine's log lines,
// under its switch: none reaches standard error, with the log off or with
// no log routed at all.
TEST(FfmpegMessages, GoToTheRoutedLogAndNeverToStandardError) {
  ClipFolder folder;
  const auto truncated = folder / "truncated.mp4";
  // The good clip is written before the capture starts, so anything its encoder prints does not
  // count against the player.
  const auto good = good_clip(folder);
  test::write_truncated(good, truncated, std::filesystem::file_size(good) / 2);
  engine::Log log;
  log.set_enabled(false);
  ::testing::internal::CaptureStderr();
  {
    // The route lasts as long as this subscription, so it ends with the block. The next player,
    // built outside it, covers the case with no log routed.
    const engine::Subscription route = ffmpeg::route_log(log);
    VideoPlayer p(truncated);
  }
  VideoPlayer unrouted(truncated);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Building the player was enough to produce these lines; no advance took place. They are kept
  // although the log is disabled, and output is false in them for that reason.
  const auto lines = log.take_lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.text.rfind("FFmpeg [", 0), 0u) << line.text;
    EXPECT_FALSE(line.output) << line.text;
  }
  // Other lines may come along, so one error that names the lost index is enough.
  const bool moov = std::any_of(lines.begin(), lines.end(), [](const engine::LogLine& l) {
    return l.level == engine::LogLevel::error && l.text.find("moov atom not found") != std::string::npos;
  });
  EXPECT_TRUE(moov) << lines.front().text;
}

}  // namespace
}  // namespace quorvel::player
