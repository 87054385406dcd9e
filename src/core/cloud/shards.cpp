// The sharded tallies' arithmetic, shared by both backends (backend.h).

#include <algorithm>
#include <limits>

#include "core/cloud/backend.h"
#include "core/cloud/json_fields.h"
#include "core/numbers/number_text.h"

namespace quorvel::cloud {

// Gives the field's stored count plus the shards' sum as text, where a missing field or a negative
// sum counts as 0. The addition is done in 64 bits and capped before the cast, so 2147483640 plus
// 10 gives 2147483647 and does not wrap.
std::string tally_total(std::string_view stored_json, std::string_view field, std::int64_t added) {
  const Fields fields = fields_from_json(stored_json, field);
  const auto stored = fields.find(field);
  const std::int64_t base = stored == fields.end() ? 0 : numbers::parse_int32(value_text(stored->second));
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  // Shards only ever add; a base at the largest value stays there.
  return numbers::int_text(static_cast<std::int32_t>(std::min(base + std::max<std::int64_t>(added, 0), kLargest)));
}

std::string with_totals(const std::string& stored_json, const ShardSums& shards, std::string_view source) {
  if (shards.empty()) return stored_json;
  Fields fields = fields_from_json(stored_json, source);
  bool changed = false;
  for (const auto& [field, added] : shards) {
    const auto it = fields.find(field);
    // Shards of a field that the document lacks are passed over; when no field matches, the stored
    // text goes back untouched.
    if (it == fields.end()) continue;
    it->second = tally_total(stored_json, field, added);
    changed = true;
  }
  return changed ? edit_json(stored_json, fields, source) : stored_json;
}

// Returns the text to write, or nullopt when there is nothing to write. The fold comes first, so
// that the decisions are taken on the full totals.
std::optional<std::string> fold_and_decide(const std::optional<std::string>& stored, const ShardSums& taken,
                                           const std::vector<const StoredTransaction*>& decisions,
                                           std::vector<Decided>& outcomes, std::string_view source) {
  std::optional<std::string> document;
  if (stored) document = with_totals(*stored, taken, source);
  const std::optional<std::string> folded = document;
  if (!decide_in_turn(document, decisions, outcomes)) {
    // A fold alone still writes: the shards it took are in the text now.
    if (folded && !taken.empty()) return folded;
    return std::nullopt;
  }
  if (!folded) return document;
  // Editing the folded text, not taking the decided one whole, keeps the exact digits of unchanged
  // members: a stored 1.50 stays 1.50 even where document has 1.5.
  return edit_json(*folded, fields_from_json(*document, source), source);
}

}  // namespace quorvel::cloud
