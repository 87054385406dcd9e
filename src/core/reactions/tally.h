#pragma once
// The tally protocol: at the end of a button's cooldown the reaction's
// document is read; the read's continuation logs what it holds and adds one
// to the reaction's own field in one atomic step on the database
// (DocumentRef::increment: a shard row of the tally, never the document's
// other fields), so that taps from many phones at once are never lost nor
// wait for each other. `count` shows the stored
// tally, then the tally plus one, then the value that was committed.
//
// The document is the reaction's own in the collection of reaction_names.h
// and the field is named like the document. Other fields are logged and
// left alone; a document without the field counts nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/board/text_slot.h"
#include "core/cloud/database.h"
#include "core/engine/lifetime.h"
#include "core/room/feed.h"

namespace quorvel::engine {
class Engine;
}

namespace quorvel::reactions {

// The tally that follows a stored value's text: the text read as a 32-bit
// whole number (anything else counts as 0), plus one, held at the largest
// 32-bit value instead of wrapping around.
std::int32_t next_tally(std::string_view stored_text);

// What a button's `count` shows of its reaction's total: what it shows
// now, and the newest total it has shown or committed. Its runs write it
// as they show; between runs the room's total reaches `count` only when it
// is newer than the newest, so that a snapshot read before the button's
// own commit (or before a failed one showed the next tally) never takes it
// back, while a reset, a later write, does. Runs under way side by side
// reach the main thread in no set order (a later commit's answer may come
// first): a run's total that is older than the newest leaves the newest
// shown.
struct Shown {
  std::optional<room::Stamp> showing;
  std::optional<room::Stamp> newest;

  // Takes what a run shows and says what `count` shows from now on: that
  // stamp, or the newer one the button has shown or committed before.
  const room::Stamp& show(const room::Stamp& stamp);
  // Takes the room's total (none: no snapshot yet) and says what `count`
  // shows from now on; none: leave it as it is.
  std::optional<room::Stamp> follow(const std::optional<room::Stamp>& room);
};

// Starts one run for `reaction` on the engine's database service and
// returns at once; continuations run on the engine's main thread. `count`
// is watched: a run that outlives its button still counts, but no longer
// shows. The increment is also counted in the room's timeline at `tap`
// (its bucket and speaker), in the increment's own commit. The run holds
// `shown` until its last continuation is done, and tells it what it
// shows; its commit is told to the room feed, when there is one.
void start_tally_run(engine::Engine& engine, std::string_view reaction, engine::Watched<const board::TextSlot> count,
                     cloud::TimedTap tap, std::shared_ptr<Shown> shown = std::make_shared<Shown>());

// The log lines of a run.
std::string missing_document_line(std::string_view id);
std::string document_data_line(std::string_view id);
std::string field_line(std::string_view name, std::string_view text);
inline constexpr std::string_view kUpdatedLine =
    "Updated the Capital field of the new-city-id document in the cities collection.";

}  // namespace quorvel::reactions
