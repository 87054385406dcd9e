// The projector's display read from its snapshot: whatever the totals, each
// stays inside its fifth of the screen, apart from its neighbours, and
// large enough to read from the back of a hall.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "fixture.h"
#include "platform/linux/present/render/snapshot.h"
#include "platform/linux/present/render/style.h"

namespace quorvel::testing {
namespace {

using present::render::Picture;

constexpr std::array kReactions{"angry", "haha", "heart", "like", "sad"};
constexpr float kColumn = 1920.0f / 5.0f;  // the room scene's columns, units
// The totals' row (at y 400, 168 units a line), clear of the faces above and
// the status below.
constexpr float kRowBottom = 290.0f, kRowTop = 520.0f;

struct Totals {
  const char* what;
  std::array<const char*, 5> stored;
  std::array<const char*, 5> shown;  // U+202F between the groups
  friend void PrintTo(const Totals& t, std::ostream* os) { *os << t.what; }
};

// The ink of one column: the box of the pixels that are not the screen's
// background, in units.
struct Ink {
  float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
  bool any() const { return right >= left; }
  float height() const { return top - bottom; }
};

bool inked(const Picture& p, int x, int y) {
  const SDL_Color bg = present::render::style_of(present::render::Look::screen).fill;
  const std::uint8_t* px =
      &p.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)) * 4];
  return std::abs(px[0] - bg.r) > 12 || std::abs(px[1] - bg.g) > 12 || std::abs(px[2] - bg.b) > 12;
}

// Each column's ink within the totals' row; a pixel belongs to the column
// its centre lies in.
std::array<Ink, 5> column_ink(const Picture& p) {
  const present::render::Viewport view(p.width, p.height, {1920, 1080});
  const present::render::PixelBox row = view.to_pixels({0, kRowBottom, 1920, kRowTop - kRowBottom});
  std::array<Ink, 5> ink;
  for (int y = static_cast<int>(row.y); y < static_cast<int>(row.y + row.h); ++y)
    for (int x = 0; x < p.width; ++x) {
      if (!inked(p, x, y)) continue;
      const float ux = view.design_x(static_cast<float>(x) + 0.5f);
      const float uy = view.design_y(static_cast<float>(y) + 0.5f);
      Ink& c = ink[static_cast<std::size_t>(std::clamp(static_cast<int>(ux / kColumn), 0, 4))];
      c = {std::min(c.left, ux), std::max(c.right, ux), std::min(c.bottom, uy), std::max(c.top, uy)};
    }
  return ink;
}

class RoomDisplay : public ::testing::TestWithParam<Totals> {
 protected:
  void SetUp() override { dir_.write("q.toml", test_settings(source_path("scenes"))); }
  std::string settings() const { return "--settings " + (dir_.path() / "q.toml").string(); }
  TempFolder dir_;
};

TEST_P(RoomDisplay, EveryTotalStaysLegibleInsideItsColumn) {
  const Totals& t = GetParam();
  ASSERT_EQ(run_quorvel(settings() + " db init").status, 0);
  std::string expects;
  for (std::size_t k = 0; k < kReactions.size(); ++k) {
    const std::string r = kReactions[k];
    ASSERT_EQ(run_quorvel(settings() + " db set reaction " + r + " '{\"" + r + "\": \"" + t.stored[k] + "\"}'").status,
              0);
    expects += R"(, {"expect": {"object": ")" + r + R"(Total", "text": ")" + t.shown[k] + "\"}}";
  }
  // Half a second on the wall clock brings the feed's first snapshot.
  const auto script =
      dir_.write("room.json", R"({"settings": "q.toml", "start": "room", "steps": [{"frames": 30})" + expects + "]}");
  const auto shots = dir_.path() / "shots";
  const auto result =
      run_quorvel("play " + script.string() + " --realtime --snapshots " + shots.string() + " --every 30");
  ASSERT_EQ(result.status, 0) << t.what << "\n" << result.output;

  const Picture p = present::render::read_png(shots / "frame-000030.png");
  ASSERT_GT(p.width, p.height);
  const std::array<Ink, 5> ink = column_ink(p);
  for (std::size_t k = 0; k < ink.size(); ++k) {
    const float left = kColumn * static_cast<float>(k);
    SCOPED_TRACE(std::string(t.what) + ": " + kReactions[k] + " " + t.shown[k]);
    ASSERT_TRUE(ink[k].any());
    // Clear of the column's edges, so that neighbours never touch: the
    // fit leaves 12 units a side; a pixel of the snapshot is 2.
    EXPECT_GE(ink[k].left, left + 6.0f);
    EXPECT_LE(ink[k].right, left + kColumn - 6.0f);
    // Digits no lower than 3% of the screen's height: on a projector's
    // 1080 lines, 32 of them.
    EXPECT_GE(ink[k].height(), 32.0f);
    // What fits is not made smaller: at the full size (168 units a line)
    // digits with their rim stand about 148 units high.
    if (std::string_view(t.shown[k]).size() <= 3) {
      EXPECT_GE(ink[k].height(), 140.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RoomDisplay,
    ::testing::Values(Totals{"four digits",
                             {"1234", "2345", "3456", "4567", "5678"},
                             {"1\u202F234", "2\u202F345", "3\u202F456", "4\u202F567", "5\u202F678"}},
                      Totals{"mixed",
                             {"0", "999", "2147483647", "10000", "123456"},
                             {"0", "999", "2\u202F147\u202F483\u202F647", "10\u202F000", "123\u202F456"}},
                      Totals{"the widest side by side",
                             {"-2147483648", "2147483647", "-2147483648", "2147483647", "-2147483648"},
                             {"-2\u202F147\u202F483\u202F648", "2\u202F147\u202F483\u202F647",
                              "-2\u202F147\u202F483\u202F648", "2\u202F147\u202F483\u202F647",
                              "-2\u202F147\u202F483\u202F648"}}));

}  // namespace
}  // namespace quorvel::testing
