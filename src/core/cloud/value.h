#pragma once
// Values of document fields, and the fields of one document.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace quorvel::cloud {

// null, boolean, 64-bit integer, double, text. The monostate is null: a
// field that is present but holds nothing (a server timestamp not yet set
// reads as null too).
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

// A document's fields, walked in field-name order.
using Fields = std::map<std::string, Value, std::less<>>;

// The default text form of a value: text as it is, an integer's decimal
// digits, a double's default text (at most 15 significant digits, see
// core/numbers/number_text.h), "True" or "False", and the empty string for null.
std::string value_text(const Value& value);

// What kind of value it is, for messages: "null", "boolean", "integer",
// "double", "text".
const char* value_kind(const Value& value);

}  // namespace quorvel::cloud
