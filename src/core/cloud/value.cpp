/*
 * Turns a document field's value into its text and its kind's name, each chosen by the alternative
 * the variant holds.
 */
#include "core/cloud/value.h"

#include <array>

#include "core/numbers/number_text.h"

namespace quorvel::cloud {

namespace {

struct TextOf {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(bool b) const { return b ? "True" : "False"; }
  std::string operator()(std::int64_t i) const { return std::to_string(i); }
  std::string operator()(double d) const { return numbers::double_text(d); }
  std::string operator()(const std::string& s) const { return s; }
};

// Indexed by the variant's index, so the order must follow the alternatives of Value: an int64_t
// has index 2, hence "integer".
constexpr std::array<const char*, std::variant_size_v<Value>> kKinds{"null", "boolean", "integer", "double", "text"};

}  // namespace

std::string value_text(const Value& value) { return std::visit(TextOf{}, value); }

const char* value_kind(const Value& value) { return kKinds[value.index()]; }

}  // namespace quorvel::cloud
