/*
 * Loads a JSON file and hands out cursors, each pairing a value with its source name and its path
 * from the root. at(), members() and elements() make child cursors with a longer path, and the
 * typed getters check the kind before they convert. Mismatches end in a Refused that names the
 * place.
 */
#include "app/json_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "app/exit_codes.h"

namespace quorvel::app {
namespace {

std::string child_path(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// Writing a value out recurses once per level, and a file may nest without
// end; deeper than this, an error line shows only the value's kind.
constexpr int kExcerptDepth = 16;

// Walks with its own list instead of recursing, so deep nesting cannot exhaust the stack here. The
// root has depth 0: sixteen arrays inside each other pass, a seventeenth does not.
bool shallow(const nlohmann::json& value) {
  std::vector<std::pair<const nlohmann::json*, int>> todo{{&value, 0}};
  while (!todo.empty()) {
    const auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth == kExcerptDepth) return false;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return true;
}

// A short view of a value for error lines: long texts are cut.
std::string excerpt(const nlohmann::json& value) {
  if (!shallow(value)) return value.is_array() ? "[...]" : "{...}";
  std::string text = value.dump();
  // A dump of 61 bytes or more keeps its first 57 and gains three dots, 60 in all.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

}  // namespace

JsonCursor JsonCursor::open(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Refused(file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = std::make_shared<nlohmann::json>(
      nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false));
  if (parsed->is_discarded()) throw Refused(file.string() + ": not valid JSON");
  JsonCursor cursor(*parsed, file.string(), "");
  // Moving the shared pointer leaves the parsed value where it is, so the cursor's raw pointer
  // stays valid.
  cursor.owned_ = std::move(parsed);
  return cursor;
}

void JsonCursor::refuse(std::string_view expected) const {
  std::string line = source_ + ": " + (path_.empty() ? "top level" : path_) + ": expected " +
                     std::string(expected);
  if (!value_->is_discarded()) line += ", got " + excerpt(*value_);
  throw Refused(line);
}

void JsonCursor::allow_keys(std::initializer_list<std::string_view> allowed) const {
  if (!value_->is_object()) refuse("an object");
  for (const auto& [key, value] : value_->items())
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      throw Refused(source_ + ": " + child_path(path_, key) + ": unknown key");
}

bool JsonCursor::has(std::string_view key) const {
  return value_->is_object() && value_->contains(key);
}

JsonCursor JsonCursor::at(std::string_view key) const {
  if (!has(key)) throw Refused(source_ + ": " + child_path(path_, key) + ": missing");
  JsonCursor child(value_->at(std::string(key)), source_, child_path(path_, key));
  // Shares the document, so a child may outlive the cursor it came from. For a cursor built
  // directly on a value this is empty, and the caller must keep the value alive.
  child.owned_ = owned_;
  return child;
}

std::optional<JsonCursor> JsonCursor::find(std::string_view key) const {
  // Only an absent key gives nothing; a key holding null still gives a cursor.
  if (!has(key)) return std::nullopt;
  return at(key);
}

std::vector<std::pair<std::string, JsonCursor>> JsonCursor::members() const {
  if (!value_->is_object()) refuse("an object");
  std::vector<std::pair<std::string, JsonCursor>> out;
  for (const auto& [key, value] : value_->items()) out.emplace_back(key, at(key));
  return out;
}

std::vector<JsonCursor> JsonCursor::elements() const {
  if (!value_->is_array()) refuse("an array");
  std::vector<JsonCursor> out;
  for (std::size_t i = 0; i < value_->size(); ++i) {
    // The index follows without a dot, so a key below it reads "objects[3].rect".
    JsonCursor child((*value_)[i], source_, path_ + "[" + std::to_string(i) + "]");
    child.owned_ = owned_;
    out.push_back(std::move(child));
  }
  return out;
}

std::string JsonCursor::string() const {
  if (!value_->is_string()) refuse("a text");
  return value_->get<std::string>();
}

bool JsonCursor::boolean() const {
  if (!value_->is_boolean()) refuse("true or false");
  return value_->get<bool>();
}

double JsonCursor::number() const {
  if (!value_->is_number()) refuse("a number");
  return value_->get<double>();
}

float JsonCursor::single() const {
  const double v = number();
  // Written as a negated comparison so that NaN is refused too. 1e39 is refused, as the largest
  // float is about 3.4e38.
  if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())))
    refuse("a number within single precision");
  return static_cast<float>(v);
}

std::optional<std::string> JsonCursor::nullable_string() const {
  if (value_->is_null()) return std::nullopt;
  if (!value_->is_string()) refuse("a text or null");
  return value_->get<std::string>();
}

}  // namespace quorvel::app
