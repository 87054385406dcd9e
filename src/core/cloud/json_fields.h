#pragma once
// Fields <-> the JSON text that the backends store: one object whose
// members are null, booleans, integers (64-bit), other numbers (doubles)
// and strings.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/cloud/value.h"

namespace quorvel::cloud {

// One JSON value as a field's: null, a boolean, an integer (64-bit; an
// unsigned one past them a double), another number (a double) or a string.
// Nothing for an array or object, which each reader refuses in its own
// words (a stored document, a message of the hall).
std::optional<Value> value_from_json(const nlohmann::json& j);

// Throws DatabaseError for a double that is not finite or text that is not
// valid UTF-8 (JSON could not carry them faithfully).
std::string fields_to_json(const Fields& fields);

// Throws DatabaseError naming `source` ("collection/id") when the text is
// not a JSON object of such members.
Fields fields_from_json(std::string_view json, std::string_view source);

// The stored JSON as one compact object in field-name order, each member's
// value in its exact stored text (an integer past 64 bits, a double's
// every digit, a text's own escapes), as an organiser reads it back.
// Throws like fields_from_json.
std::string exact_fields_json(std::string_view stored, std::string_view source);

// The stored JSON merged with `patch`: patch's members replace or join.
// Like every edit below, it keeps the exact text of what it does not change.
std::string merge_json(std::string_view stored, std::string_view patch, std::string_view source);

// The stored JSON edited into `wanted`: a member whose value is unchanged
// keeps its exact text (digits, escapes, spacing, place), a changed one has
// only its value rewritten, a dropped one is cut out, a new one is added at
// the end. `stored` must be fields JSON (fields_from_json accepts it).
std::string edit_json(std::string_view stored, const Fields& wanted, std::string_view source);

}  // namespace quorvel::cloud
