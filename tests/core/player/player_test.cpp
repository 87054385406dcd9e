// The player's timeline, events, pictures and audio sources, driven the way
// the engine's devices stage drives it.

#include <gtest/gtest.h>

#include "core/player/player.h"
#include "recorder.h"
#include "support/clip.h"

namespace quorvel::player {
namespace {

// Two advances make one picture of the 30 frames per second clips, so after n advances of playing
// from the start the index is n / 2, rounded down.
constexpr double kFrame = 1.0 / 60.0;

class Player : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder must exist before clip() and tracks() are called, since both dereference it. The
    // two clips are shared by the whole suite, so a test that needs a damaged one writes a new
    // file.
    folder_ = new test::ClipFolder;
    test::write_test_clip(clip(), 2.0, 30, 320, 240, 0);  // 60 frames
    test::write_test_clip(tracks(), 0.5, 30, 64, 48, 2);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path clip() { return *folder_ / "talk.mp4"; }
  static std::filesystem::path tracks() { return *folder_ / "tracks.mp4"; }

  // One devices stage and the main-queue stage after it.
  void frames(VideoPlayer& p, int n) {
    // The queue is drained after each advance, not once at the end, so handlers run between
    // advances as they would in the engine.
    for (int i = 0; i < n; ++i) {
      p.advance(kFrame, queue_);
      queue_.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
    }
  }

  // GoogleTest builds a new fixture for each test, so no queued event carries over to the next
  // one, unlike the static folder.
  engine::MainThreadQueue queue_;
  static test::ClipFolder* folder_;
};
test::ClipFolder* Player::folder_ = nullptr;

TEST_F(Player, PreparesOnItsFirstAdvanceAndStartsPaused) {
  VideoPlayer p(clip());
  test::EventRecorder events(p);
  EXPECT_FALSE(p.is_prepared());
  frames(p, 1);
  EXPECT_TRUE(p.is_prepared());
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(events.take(), std::vector<std::string>{"prepared"});
  frames(p, 10);
  EXPECT_EQ(p.frame_index(), 0);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(Player, FrameIndexFollowsPlayingTimeAndHoldsWhilePaused) {
  VideoPlayer p(clip());
  frames(p, 1);
  p.play();
  frames(p, 40);  // 40/60 s at 30 frames per second
  EXPECT_EQ(p.frame_index(), 20);
  p.pause();
  frames(p, 30);
  EXPECT_EQ(p.frame_index(), 20);
  p.play();
  frames(p, 3);
  EXPECT_EQ(p.frame_index(), 21);  // 43/60 s
}

// An advance compares the playing state with the one the previous advance saw. Pausing therefore
// has to last over an advance before playing again raises the event.
TEST_F(Player, StartedIsRaisedOnEachChangeToPlayingSeenByAnAdvance) {
  VideoPlayer p(clip());
  test::EventRecorder events(p);
  frames(p, 1);
  events.take();
  p.play();
  frames(p, 3);
  EXPECT_EQ(events.take(), std::vector<std::string>{"started"});
  // Paused and played again before the next advance: no change to announce.
  p.pause();
  p.play();
  frames(p, 1);
  EXPECT_TRUE(events.seen.empty());
  p.pause();
  frames(p, 1);
  p.play();
  frames(p, 1);
  EXPECT_EQ(events.take(), std::vector<std::string>{"started"});
}

TEST_F(Player, TheEndOfTheClipStopsItAndPlayAgainStartsOver) {
  VideoPlayer p(clip());
  test::EventRecorder events(p);
  frames(p, 1);
  p.play();
  // 119 advances are 59.5 pictures, so the last frame, 59, is showing. One more reaches 2 s, which
  // stops the player but leaves the index on 59 rather than 60.
  frames(p, 119);
  EXPECT_TRUE(p.is_playing());
  EXPECT_EQ(p.frame_index(), 59);
  events.take();
  frames(p, 1);  // 2 s: past the last frame
  EXPECT_EQ(events.take(), std::vector<std::string>{"end"});
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(p.frame_index(), 59);
  p.play();
  // play() itself goes back to the start, before any advance. The two advances that follow are
  // 1/30 s, one picture.
  EXPECT_EQ(p.frame_index(), 0);
  frames(p, 2);
  EXPECT_EQ(events.take(), std::vector<std::string>{"started"});
  EXPECT_EQ(p.frame_index(), 1);
}

TEST_F(Player, SeekMovesWithinTheClipAndIsAnnounced) {
  VideoPlayer p(clip());
  test::EventRecorder events(p);
  frames(p, 1);
  events.take();
  // Targets outside the clip are clamped to 0 and 59. The last case seeks to where the player
  // already is, and is announced all the same.
  const std::pair<std::int64_t, std::int64_t> cases[] = {{15, 15}, {-3, 0}, {1000, 59}, {59, 59}};
  for (auto [to, index] : cases) {
    p.seek(to);
    // The index changes at once; the event needs the next advance.
    EXPECT_EQ(p.frame_index(), index) << to;
    frames(p, 1);
    EXPECT_EQ(events.take(), std::vector<std::string>{"seeked"}) << to;
  }
}

TEST_F(Player, PicturesShowTheFrameAtTheIndexForwardAndBack) {
  VideoPlayer p(clip());
  EXPECT_EQ(p.picture(), nullptr);  // not prepared yet
  frames(p, 1);
  std::uint64_t version = 0;
  // The order covers the next frame, a jump, steps back, the last frame and a return to the first.
  // Frame 0 comes twice, and the second time it must not carry the version of the picture shown
  // just before it.
  for (std::int64_t index : {0, 1, 7, 3, 59, 0, 30}) {
    p.seek(index);
    auto picture = p.picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    EXPECT_EQ(test::read_frame_number(*picture), index);
    EXPECT_NE(picture->version, version);
    version = picture->version;
    // Pointers are compared here: asking again at the same index must hand out the same object and
    // not decode a new one.
    EXPECT_EQ(p.picture(), picture);  // asked again: the same picture
  }
}

TEST_F(Player, PicturesFollowPlayback) {
  VideoPlayer p(clip());
  frames(p, 1);
  p.play();
  // Four advances move two pictures on, so the ten steps skip every other frame and end at index
  // 20.
  for (int step = 0; step < 10; ++step) {
    frames(p, 4);
    ASSERT_EQ(test::read_frame_number(*p.picture()), p.frame_index());
  }
}

TEST_F(Player, ADamagedPictureIsReportedOnceAndTheLastGoodOneStays) {
  auto damaged = *folder_ / "damaged.mp4";
  // The damage starts in the middle of the file, so the clip still opens and the first pictures
  // are good.
  test::write_scrambled(clip(), damaged, std::filesystem::file_size(clip()) / 2, 4000);
  VideoPlayer p(damaged);
  test::EventRecorder events(p);
  frames(p, 1);
  ASSERT_EQ(events.take(), std::vector<std::string>{"prepared"});
  p.play();
  // 110 advances reach index 55, short of the end at 60, so no end event gets into the list
  // checked below.
  for (int frame = 0; frame < 110; ++frame) {
    frames(p, 1);
    ASSERT_NE(p.picture(), nullptr) << frame;
  }
  EXPECT_TRUE(p.is_playing());
  EXPECT_EQ(p.frame_index(), 55);
  frames(p, 1);  // the report goes out with the next advance
  auto seen = events.take();
  // With the start removed, exactly one report must be left, however many of the asked-for
  // pictures were damaged.
  std::erase(seen, "started");
  ASSERT_EQ(seen.size(), 1u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[0].rfind("error: " + damaged.string() + ": ", 0), 0u) << seen[0];
}

TEST_F(Player, AttachMakesOneAudioSourcePerTrackOnTheObject) {
  const std::pair<std::filesystem::path, std::uint16_t> cases[] = {{clip(), 0}, {tracks(), 2}};
  for (const auto& [path, count] : cases) {
    engine::SceneObject object("panel");
    VideoPlayer& p = attach_player(object, path);
    EXPECT_EQ(object.find_component<VideoPlayer>(), &p);
    ASSERT_EQ(p.audio_track_count(), count);
    // Sources are numbered from 0 in track order and are not paused from the start, although the
    // player itself is.
    for (std::uint16_t track = 0; track < count; ++track) {
      AudioSource* source = p.audio_source(track);
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->track(), track);
      EXPECT_FALSE(source->is_paused());
    }
    // One past the last track gives null, and for the clip without sound that is index 0.
    EXPECT_EQ(p.audio_source(count), nullptr);
    if (count == 2) {
      EXPECT_NE(p.audio_source(0), p.audio_source(1));
    }
  }
}

// Attaching does not throw when the file cannot be opened, even if its folder is missing. The name
// comes from the path alone, so it is there without a clip.
TEST_F(Player, AttachToAMissingFileGivesAPlayerWithoutClip) {
  engine::SceneObject object("panel");
  VideoPlayer& p = attach_player(object, *folder_ / "nowhere" / "intro.mp4");
  EXPECT_EQ(p.clip(), nullptr);
  EXPECT_EQ(p.clip_name(), "intro");
  EXPECT_EQ(p.audio_track_count(), 0);
  EXPECT_EQ(p.audio_source(0), nullptr);
}

TEST_F(Player, EventsOfAGonePlayerAreDropped) {
  std::vector<std::string> seen;
  {
    // The advance queues the prepared event, and the player is destroyed before the drain. Running
    // the handler then would pass it a reference to a dead player, so the queued event has to
    // notice and do nothing. The vector is declared outside the block because the handler refers
    // to it.
    VideoPlayer p(clip());
    p.events.prepare_completed.add([&seen](VideoPlayer&) { seen.push_back("prepared"); });
    p.advance(kFrame, queue_);
  }
  queue_.drain([](const std::exception_ptr& e) { std::rethrow_exception(e); });
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace quorvel::player
