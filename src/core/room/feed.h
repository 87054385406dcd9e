#pragma once
// The room feed: what every device sees of the room. It listens to the
// reaction documents and to the organiser's switch; once a frame it takes
// the latest of what arrived, so that the buttons' counts follow the room's
// totals, and turns the rise of a total that this device did not make into
// room emoji (family.h), batched per window and capped. A snapshot older
// than what the feed has (a replica behind the primary) is passed over; a
// reset is not, since it is a later write of the document (Stamp).
//
//   auto feed = std::make_shared<room::Feed>(database, room::FeedOptions{});
//   engine.provide(feed);
//   ... once a frame: feed->advance(engine.frame_time());
//
// Everything runs on the main thread; the listeners deliver there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cloud/database.h"
#include "core/engine/lifetime.h"
#include "core/room/family.h"

namespace quorvel::room {

struct FeedOptions {
  bool others = true;  // false: no room emoji on this device
};

// Where a total stands among the totals of its reaction: the revision of
// the document's last write (cloud::DocumentSnapshot::revision), then the
// total. A later write (a reset, `db set`) is newer whatever its total;
// between two writes a total only rises, so a lower one was read before.
struct Stamp {
  std::int64_t revision = 0;
  std::int32_t total = 0;
  auto operator<=>(const Stamp&) const = default;
};

// What the feed brought for one reaction in one frame.
struct News {
  std::int32_t total = 0;
  int launched = 0;
};

// A room emoji where it stands now, in the units of a screen.
struct RoomEmojiAt {
  std::string_view glyph;
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;
  float alpha = 1.0f;  // 0 clear .. 1 opaque
};

class Feed {
 public:
  static constexpr std::size_t kKinds = kRoomEmoji.size();

  // Starts listening (nothing when `database` is null: tests feed it by hand).
  Feed(cloud::Database* database, FeedOptions options);

  // Stops listening: nothing more is delivered (the app, as it closes,
  // lets the cloud's work under way finish without new news arriving).
  void stop_listening();

  // What the listeners deliver; also for tests.
  void take(const cloud::QuerySnapshot& reactions);
  void take_switch(const cloud::DocumentSnapshot& document);

  // Once a frame: the latest totals, this frame's launches, older flights
  // on. `shown`: the scene shows the room (behaviours.h); on another scene
  // (the entry gate) nothing launches and nothing flies.
  void advance(double seconds, bool shown = true);

  // The room's total as last taken, none before the first snapshot.
  std::optional<std::int32_t> total(std::string_view reaction) const;
  // The same with where it stands (never older than one taken before).
  std::optional<Stamp> stamp(std::string_view reaction) const;
  // Moves whenever that total changes.
  std::uint64_t version(std::string_view reaction) const;
  bool reactions_on() const { return reactions_on_; }
  // This device sent the commit of one of that reaction: the next rise by
  // one of its total is its own, not another device's. Told before the
  // commit can show in any snapshot, so that the order in which the commit's
  // answer and the snapshot reach the main thread does not matter.
  void own_sent(std::string_view reaction);
  // That commit failed or wrote nothing.
  void own_failed(std::string_view reaction);

  // This frame's news, by kind (family.h order); none where nothing came.
  const std::array<std::optional<News>, kKinds>& news() const { return news_; }
  std::size_t flying() const { return flights_.size(); }
  std::vector<RoomEmojiAt> emoji_at(float width, float height) const;

 private:
  struct Kind {
    std::optional<Stamp> stamp;
    std::uint64_t version = 0;
    std::int64_t own = 0;      // own commits sent and not yet seen in a total
    std::int64_t waiting = 0;  // others' reactions for the next launch
  };
  struct Flight {
    std::size_t kind;
    double age;
    float lane;   // 0..1 across the screen
    float phase;  // of the sway
  };

  void apply(const cloud::QuerySnapshot& reactions);
  void launch();

  FeedOptions options_;
  std::array<Kind, kKinds> kinds_{};
  std::optional<cloud::QuerySnapshot> latest_;
  bool reactions_on_ = true;
  std::vector<Flight> flights_;
  std::array<std::optional<News>, kKinds> news_{};
  double clock_ = 0.0;
  std::optional<double> window_start_;  // of the window under way
  std::uint32_t launches_ = 0;
  engine::Subscription reactions_listener_;
  engine::Subscription switch_listener_;
};

// The kind of a reaction name, none for another text.
std::optional<std::size_t> kind_of(std::string_view reaction);

}  // namespace quorvel::room
