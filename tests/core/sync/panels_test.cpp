// The sync result panels, driven frame by frame as a session would: what
// each panel does for each value of the slot it watches, and the courses of
// a refusal, a dismissal and a reset.

#include "core/sync/panels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/sync/database.h"
#include "sync_stage.h"

namespace quorvel::sync {
namespace {

using testing::kAuthoredScale;
using testing::SyncStage;

// A panel hides by shrinking to nothing. The object stays in the scene and its behaviour goes on
// running, which is how a hidden panel can come back.
constexpr engine::Vec3 kGone{0.0f, 0.0f, 0.0f};
constexpr engine::Vec3 kSuccessShown{0.2f, 0.2f, 0.2f};
constexpr engine::Vec3 kWrongShown{0.4f, 0.08f, 0.2f};
constexpr engine::Vec3 kWrong2Shown{0.25f, 0.25f, 0.25f};

// Comparing the five scales together also checks the panels that should not have moved.
struct Scales {
  engine::Vec3 overlay, success, wrong, wrong2, base;
  friend bool operator==(const Scales&, const Scales&) = default;
};

// Has to be declared before the printer for Scales, which finds it by ordinary lookup.
std::ostream& operator<<(std::ostream& os, const engine::Vec3& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
std::ostream& operator<<(std::ostream& os, const Scales& s) {
  return os << "overlay " << s.overlay << " success " << s.success << " wrong " << s.wrong << " wrong2 " << s.wrong2
            << " base " << s.base;
}

Scales scales_of(const SyncStage& s) {
  return {s.scale("overlay"), s.scale("success"), s.scale("wrong"), s.scale("wrong2"), s.scale("base")};
}

// The authored scale differs from both the shown and the hidden scales, so it marks a panel that
// has not acted yet.
constexpr Scales kAuthored{kAuthoredScale, kAuthoredScale, kAuthoredScale, kAuthoredScale, kAuthoredScale};

struct ValueRow {
  const char* value;  // in both the sync result and the panel state
  Scales after;
};

class PanelValues : public ::testing::TestWithParam<ValueRow> {};

// The value goes into both slots, so each panel also meets the values meant for the others. No
// database is needed, as nothing here clicks sync.
TEST_P(PanelValues, EachPanelActsOnlyOnItsOwnValue) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("result", GetParam().value);
  stage.set("state", GetParam().value);
  stage.frames(2);
  EXPECT_EQ(scales_of(stage), GetParam().after);
}

// Matching is exact: a capital letter, a trailing space or a missing last letter does nothing.
// "w", the text that cancel writes, moves no panel either.
INSTANTIATE_TEST_SUITE_P(
    Values, PanelValues,
    ::testing::Values(ValueRow{"", kAuthored},
                      ValueRow{"ACTIVATE", {kGone, kSuccessShown, kAuthoredScale, kAuthoredScale, kAuthoredScale}},
                      ValueRow{"wrong", {kAuthoredScale, kAuthoredScale, kWrongShown, kWrong2Shown, kAuthoredScale}},
                      ValueRow{"w", kAuthored},
                      ValueRow{"closee", {kAuthoredScale, kAuthoredScale, kAuthoredScale, kAuthoredScale, kGone}},
                      ValueRow{"Wrong", kAuthored}, ValueRow{"ACTIVATE ", kAuthored}, ValueRow{"close", kAuthored}));

TEST(Panels, HidingAWrongCodePanelLastsOnlyUntilItsNextFrameStepWhileTheStateReadsWrong) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("state", kWrong);
  stage.frames();
  // Called outside a frame so that the hidden scale can be read before the panel's next step.
  // While the state still reads kWrong, that step shows the panel again.
  stage.act("wrong", "g");
  EXPECT_EQ(stage.scale("wrong"), kGone);
  EXPECT_EQ(stage.scale("wrong2"), kWrong2Shown) << "each panel hides only itself";
  stage.frames();
  EXPECT_EQ(stage.scale("wrong"), kWrongShown);
}

TEST(Panels, AfterCancelTheWrongCodePanelsStayUntilTheirGAndThenStayHidden) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("state", kWrong);
  stage.frames();
  // Cancel only replaces the state with "w". The panels stop asserting their shown scale but keep
  // the last one, so hiding them now lasts, unlike in the test above.
  stage.click("cancel");
  stage.frames(3);
  EXPECT_EQ(stage.text("state"), "w");
  EXPECT_EQ(stage.scale("wrong"), kWrongShown);
  EXPECT_EQ(stage.scale("wrong2"), kWrong2Shown);
  stage.click("hide");
  stage.click("hide2");
  stage.frames(3);
  EXPECT_EQ(stage.scale("wrong"), kGone);
  EXPECT_EQ(stage.scale("wrong2"), kGone);
}

TEST(Panels, ClearingTheSyncMessageLeavesTheSuccessPanelShown) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("result", kActivate);
  stage.set("message", kSynced);
  stage.frames();
  // Dismiss empties the message, while the success panel watches the result, which still holds
  // kActivate.
  stage.click("dismiss");
  stage.frames(2);
  EXPECT_EQ(stage.text("message"), "");
  EXPECT_EQ(stage.scale("success"), kSuccessShown);
  EXPECT_EQ(stage.scale("overlay"), kGone);
}

TEST(Panels, ClearMovesTheSuccessPanelClosesTheBaseAndReloadsTheScene) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("result", kActivate);
  stage.set("state", kWrong);
  stage.frames();
  // What the frame that runs `clear` shows, before the load replaces it.
  std::optional<engine::Vec3> shown_at;
  std::string shown_state, shown_note;
  // The load happens within the same frame, so the moved panel, closed state and emptied note can
  // be seen only from inside it. The callback writes to locals declared before the subscription,
  // which are therefore destroyed after it.
  const auto showing = stage.engine().on_stage(engine::Stage::present, [&] {
    // Returns until the panel has reached kClearedX and again once a frame has been captured, so a
    // later frame cannot overwrite the record.
    if (shown_at || stage.engine().scene().find("success")->position.x != kClearedX) return;
    shown_at = stage.object("success").position;
    shown_state = stage.text("state");
    shown_note = stage.text("note");
  });
  stage.click("close");
  stage.frames();
  ASSERT_TRUE(shown_at);
  // Only x and y move; the depth keeps its authored 5.
  EXPECT_EQ(*shown_at, (engine::Vec3{kClearedX, kClearedY, testing::kSuccessAt.z}));
  EXPECT_EQ(shown_state, kClosed);
  EXPECT_EQ(shown_note, "");

  EXPECT_EQ(stage.engine().scene().name(), kMainScene);
  stage.frames();
  EXPECT_EQ(stage.object("success").position, testing::kSuccessAt);
  // The state was kWrong before the close, yet no panel acts after another frame, because the new
  // scene starts with an empty result and state.
  EXPECT_EQ(scales_of(stage), kAuthored);
  EXPECT_EQ(stage.text("state"), "");
  EXPECT_EQ(stage.text("note"), "note");
}

TEST(Panels, ClosedCollapsesTheBaseAndLeavesTheWrongCodePanelsAsTheyAre) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("state", kWrong);
  stage.frames();
  stage.set("state", kClosed);
  stage.frames();
  // The wrong-code panels were shown one frame earlier and do not react to kClosed, so they keep
  // that scale while the base goes.
  EXPECT_EQ(scales_of(stage), (Scales{kAuthoredScale, kAuthoredScale, kWrongShown, kWrong2Shown, kGone}));
}

TEST(Panels, ASuccessThenClearedThenRefusedShowsBothPanels) {
  SyncStage stage;
  stage.start(nullptr);
  stage.set("result", kActivate);
  stage.frames();
  stage.set("result", "");  // a refusal after `g` empties the result...
  stage.set("state", kWrong);
  stage.frames();
  // Emptying the result does not undo the earlier success: the overlay stays gone and the success
  // panel stays up beside the two wrong-code panels.
  EXPECT_EQ(scales_of(stage), (Scales{kGone, kSuccessShown, kWrongShown, kWrong2Shown, kAuthoredScale}));
}

TEST(Panels, TheSuccessPanelPacesFramesWhenCreated) {
  SyncStage stage;
  ASSERT_EQ(stage.engine().vsync_count(), 0);
  stage.start(nullptr);
  // No frame has run yet, so the count is set while the scene is being loaded.
  EXPECT_EQ(stage.engine().vsync_count(), 1);
}

}  // namespace
}  // namespace quorvel::sync
