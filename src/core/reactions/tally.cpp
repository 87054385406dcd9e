/*
 * Runs one increment of a reaction's tally as a chain of continuations on the main thread:
 * start_tally_run reads the document, on_read walks its fields, count_field shows the next value
 * and sends the increment, and on_committed shows the result. Runs may overlap, so their totals
 * pass through the button's Shown, which lets a newer one win over a late answer. Display and
 * count are separate: a vanished element skips the writes but not the increment.
 */
#include "core/reactions/tally.h"

#include <limits>
#include <utility>

#include "core/engine/engine.h"
#include "core/numbers/number_text.h"
#include "core/reactions/reaction_names.h"
#include "core/room/feed.h"

namespace quorvel::reactions {
namespace {

using Count = engine::Watched<const board::TextSlot>;
using Busy = std::shared_ptr<Shown>;

cloud::DocumentRef reaction_document(engine::Engine& engine, std::string_view reaction) {
  return engine.service<cloud::Database>().collection(std::string(kTallyCollection)).document(std::string(reaction));
}

// Shows what the database committed, unless another run's later commit
// has already answered (Shown). A failed or empty commit leaves the
// display as the read continuation left it; a failed one is then raised for
// the engine to report, as a failed read is, so that a tally the database
// never took does not pass for one it did.
void on_committed(engine::Engine& engine, const std::string& reaction, const Count& count, Shown& shown,
                  const cloud::Task<cloud::DocumentSnapshot>& done) {
  engine.log().info(kUpdatedLine);
  auto* feed = engine.find_service<room::Feed>();
  // The feed is told before result() is called, since result() raises the failure and nothing
  // after it would run.
  if (feed != nullptr && (done.is_faulted() || done.is_cancelled())) feed->own_failed(reaction);
  const cloud::Fields& fields = done.result().fields();
  const auto field = fields.find(reaction);
  if (field == fields.end()) {
    if (feed != nullptr) feed->own_failed(reaction);
    return;
  }
  const std::string committed = cloud::value_text(field->second);
  const room::Stamp stamp{done.result().revision(), numbers::parse_int32(committed)};
  const room::Stamp& now = shown.show(stamp);
  // The committed text is written as it came when this stamp is the newest; otherwise the newer
  // total is shown.
  if (const auto* slot = count.get()) slot->write(now == stamp ? committed : numbers::int_text(now.total));
}

// The entry of the walk for the reaction's own field.
void count_field(engine::Engine& engine, const std::string& reaction, const Count& count, const Busy& busy,
                 const cloud::TimedTap& tap, const cloud::DocumentSnapshot& document, const cloud::Value& stored) {
  if (const auto* slot = count.get()) {
    slot->write(cloud::value_text(stored));
    // The next value comes from the text just written: a stored "41" shows 41 and then 42. If
    // Shown already holds a newer stamp, its total replaces the 42.
    const std::int32_t next = next_tally(slot->read());
    slot->write(numbers::int_text(next));
    const room::Stamp stamp{document.revision(), next};
    if (const room::Stamp& now = busy->show(stamp); now != stamp) slot->write(numbers::int_text(now.total));
  }
  if (auto* feed = engine.find_service<room::Feed>()) feed->own_sent(reaction);
  reaction_document(engine, reaction)
      .increment(reaction, tap)
      .continue_on_main(
          [&engine, reaction, count, busy](const auto& done) { on_committed(engine, reaction, count, *busy, done); });
}

void on_read(engine::Engine& engine, const std::string& reaction, const Count& count, const Busy& busy,
             const cloud::TimedTap& tap, const cloud::Task<cloud::DocumentSnapshot>& done) {
  const cloud::DocumentSnapshot& document = done.result();  // a failed read stops here
  if (!document.exists()) {
    engine.log().info(missing_document_line(document.id()));
    return;
  }
  engine.log().info(document_data_line(document.id()));
  for (const auto& [name, value] : document.fields()) {
    engine.log().info(field_line(name, cloud::value_text(value)));
    if (name == reaction) count_field(engine, reaction, count, busy, tap, document, value);
  }
}

}  // namespace

// The result refers to `newest` itself, so a later call that takes a newer stamp changes it.
const room::Stamp& Shown::show(const room::Stamp& stamp) {
  if (!newest || *newest < stamp) newest = stamp;
  showing = newest;
  return *newest;
}

std::optional<room::Stamp> Shown::follow(const std::optional<room::Stamp>& room) {
  if (room && (!newest || *newest < *room)) newest = room;
  // Equal stamps give none, so frames without news don't rewrite the text.
  if (!newest || showing == newest) return std::nullopt;
  showing = newest;
  return newest;
}

// "41" gives 42, text that is no number gives 1, and 2147483647 stays as it is, since adding one
// would overflow a signed integer.
std::int32_t next_tally(std::string_view stored_text) {
  const std::int32_t stored = numbers::parse_int32(stored_text);
  return stored == std::numeric_limits<std::int32_t>::max() ? stored : stored + 1;
}

// The continuation owns a string copy of the name because the caller's view may end before the
// read answers; the engine is held by reference and must outlive the run. The captured busy keeps
// the use count of Shown raised, which holds off follow_room in the button.
void start_tally_run(engine::Engine& engine, std::string_view reaction, Count count, cloud::TimedTap tap, Busy busy) {
  reaction_document(engine, reaction)
      .get()
      .continue_on_main([&engine, name = std::string(reaction), count = std::move(count), tap = std::move(tap),
                         busy = std::move(busy)](const auto& done) { on_read(engine, name, count, busy, tap, done); });
}

std::string missing_document_line(std::string_view id) { return "Document " + std::string(id) + " does not exist!"; }
std::string document_data_line(std::string_view id) { return "Document data for " + std::string(id) + " document:"; }
std::string field_line(std::string_view name, std::string_view text) {
  return std::string(name) + ": " + std::string(text);
}

}  // namespace quorvel::reactions
