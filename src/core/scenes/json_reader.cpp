/*
 * Reads a JSON file into memory and gives typed access to it through cursors that know their own
 * path. open reads the text, parses it under a nesting limit and makes the top cursor; at, find,
 * members and elements derive further cursors from it. These share ownership of the parsed
 * document and inherit the secret mark. What does not fit ends in a Refused that names the source
 * and, for a value, its path, so callers can read values without checking types first.
 */
#include "core/scenes/json_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/scenes/refused.h"
#include "core/scenes/user_file.h"

namespace quorvel::scenes {
namespace {

// An empty parent is the top level: "" and "size" give "size", while "board" and "size" give
// "board.size".
std::string child_path(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

// Writing a value out recurses once per level, and a file may nest without
// end; deeper than this, an error line shows only the value's kind.
constexpr int kExcerptDepth = 16;

// Walks with its own list instead of recursion, so that the check itself cannot run out of stack
// on a deep value.
bool shallow(const nlohmann::json& value) {
  std::vector<std::pair<const nlohmann::json*, int>> todo{{&value, 0}};
  while (!todo.empty()) {
    const auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    // The value itself has depth 0, so 16 nested arrays pass and the 17th fails.
    if (depth == kExcerptDepth) return false;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return true;
}

// A short view of a value for error lines: long texts are cut.
std::string excerpt(const nlohmann::json& value) {
  // Only a container can fail the check, so array or object are the two cases left.
  if (!shallow(value)) return value.is_array() ? "[...]" : "{...}";
  std::string text = value.dump();
  // 57 bytes and three dots make 60, the longest text that goes uncut.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

std::string type_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::string:
      return "a text";
    case nlohmann::json::value_t::boolean:
      return "true or false";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      return "a number";
  }
}

// "line 3, column 14", for the 1-based byte offset that the parser gives.
std::string line_and_column(const std::string& text, std::size_t byte) {
  // Turns the 1-based offset into an index; 0 counts as the start, and an offset past the end is
  // drawn back to it.
  const std::size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  // The search starts before `at`, so a line break at `at` still belongs to the line it ends. At 0
  // there is nothing before, and at - 1 would wrap round and search the whole text.
  const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t column = newline == std::string::npos ? at + 1 : at - newline;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What went wrong, without the text the parser last read (it may be a
// secret).
std::string syntax_problem(const std::string& message) {
  // The library's message gives its own position first; the problem starts after the ": " that
  // follows the column.
  const auto column = message.find("column ");
  const auto start = column == std::string::npos ? std::string::npos : message.find(": ", column);
  if (start == std::string::npos) return "not valid JSON";
  // If "; last read" is absent, find gives npos and the length becomes huge, so substr takes all
  // that remains.
  std::string problem = message.substr(start + 2, message.find("; last read") - start - 2);
  return "not valid JSON (" + problem + ")";
}

// A type of its own lets parse_bounded tell this stop from a syntax error, which comes back as
// false.
struct TooDeep {};

// Builds the document as nlohmann's own reader does, and stops at the first
// container nested too deep: a file of nested arrays is refused at its 65th
// bracket, not after it has filled the memory. (The library's callback
// reader would do the same but rescans a parent at each of its children's
// ends, which makes a scene of many objects quadratic.)
class BoundedReader {
 public:
  using json = nlohmann::json;
  // The parser builds straight into root, which must therefore outlive the reader.
  explicit BoundedReader(json& root) : dom_(root, /*allow_exceptions=*/true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) { return dom_.number_float(v, text); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }
  // deeper runs first, so a container past the limit throws before the library adds it to the
  // document.
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool end_object() { return shallower() && dom_.end_object(); }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_array() { return shallower() && dom_.end_array(); }
  // A syntax error, or a number past double precision: kept, and the
  // reading stops.
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& /*last_read*/, const Exception& e) {
    error_at_ = at;
    // The library reports a number such as 1e999 with its out_of_range type; that case gets a
    // fixed text, as its message quotes the number.
    problem_ = std::is_same_v<Exception, nlohmann::json::out_of_range> ? "not valid JSON (a number out of range)"
                                                                       : syntax_problem(e.what());
    return false;
  }
  std::size_t error_at() const { return error_at_; }
  const std::string& problem() const { return problem_; }

 private:
  // Objects and arrays share one count of the containers now open; siblings do not add up, since
  // each end takes one off.
  bool deeper() {
    if (++depth_ > kDeepestNesting) throw TooDeep{};
    return true;
  }
  bool shallower() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
  std::size_t error_at_ = 0;
  std::string problem_;
};

nlohmann::json parse_bounded(const std::string& text, const std::string& source) {
  nlohmann::json root;
  BoundedReader reader(root);
  bool read = false;
  try {
    read = nlohmann::json::sax_parse(text, &reader);
  } catch (const TooDeep&) {
    throw Refused(source + ": nested deeper than " + std::to_string(kDeepestNesting) + " levels");
  }
  // sax_parse returns false once parse_error has, and by then the reader holds the place and the
  // problem.
  if (!read) throw Refused(source + ": " + line_and_column(text, reader.error_at()) + ": " + reader.problem());
  return root;
}

}  // namespace

JsonCursor JsonCursor::open(const std::filesystem::path& file) {
  const std::string text = read_user_file(file, kLargestJsonFile);
  auto parsed = std::make_shared<nlohmann::json>(parse_bounded(text, file.string()));
  JsonCursor cursor(*parsed, file.string(), "");
  // Moving the shared pointer leaves the document where it is, so the reference the cursor already
  // holds stays good.
  cursor.owned_ = std::move(parsed);
  return cursor;
}

// Marks a copy and leaves this cursor as it was; child hands the mark on to whatever is read below
// the copy.
JsonCursor JsonCursor::secret() const {
  JsonCursor out = *this;
  out.secret_ = true;
  return out;
}

JsonCursor JsonCursor::child(const nlohmann::json& value, std::string path) const {
  JsonCursor out(value, source_, std::move(path));
  // Sharing ownership lets a child cursor outlive the one that open returned.
  out.owned_ = owned_;
  out.secret_ = secret_;
  return out;
}

void JsonCursor::refuse(std::string_view expected) const {
  // A secret value shows up in the error as its kind, such as "a text", in place of its content.
  refuse_with(expected, secret_ ? type_of(*value_) : excerpt(*value_));
}

void JsonCursor::refuse_type(std::string_view expected) const { refuse_with(expected, type_of(*value_)); }

void JsonCursor::refuse_with(std::string_view expected, const std::string& got) const {
  throw Refused(source_ + ": " + (path_.empty() ? "top level" : path_) + ": expected " + std::string(expected) +
                ", got " + got);
}

// Refuses the first key outside the list, so a misspelt optional key is reported and not silently
// ignored.
void JsonCursor::allow_keys(std::initializer_list<std::string_view> allowed) const {
  if (!value_->is_object()) refuse_type("an object");
  for (const auto& [key, value] : value_->items())
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
      throw Refused(source_ + ": " + child_path(path_, key) + ": unknown key");
}

bool JsonCursor::has(std::string_view key) const { return value_->is_object() && value_->contains(key); }

JsonCursor JsonCursor::at(std::string_view key) const {
  // A value that is not an object has no keys, so it too is reported as a missing key.
  if (!has(key)) throw Refused(source_ + ": " + child_path(path_, key) + ": missing");
  return child(value_->at(std::string(key)), child_path(path_, key));
}

std::optional<JsonCursor> JsonCursor::find(std::string_view key) const {
  // A key that holds null is present and gives a cursor; none means the key is absent or this is
  // no object.
  if (!has(key)) return std::nullopt;
  return at(key);
}

std::vector<std::pair<std::string, JsonCursor>> JsonCursor::members() const {
  if (!value_->is_object()) refuse_type("an object");
  std::vector<std::pair<std::string, JsonCursor>> out;
  // The library keeps an object's keys sorted, so members come in key order, not in the file's
  // order.
  for (const auto& [key, value] : value_->items()) out.emplace_back(key, child(value, child_path(path_, key)));
  return out;
}

std::vector<JsonCursor> JsonCursor::elements() const {
  if (!value_->is_array()) refuse_type("an array");
  std::vector<JsonCursor> out;
  out.reserve(value_->size());
  // Indexes start at 0: the third element of "items" has the path "items[2]", and a key in it
  // "items[2].name".
  for (std::size_t i = 0; i < value_->size(); ++i)
    out.push_back(child((*value_)[i], path_ + "[" + std::to_string(i) + "]"));
  return out;
}

std::string JsonCursor::string() const {
  if (!value_->is_string()) refuse_type("a text");
  return value_->get<std::string>();
}

bool JsonCursor::boolean() const {
  if (!value_->is_boolean()) refuse_type("true or false");
  return value_->get<bool>();
}

double JsonCursor::number() const {
  // Whole numbers pass as well and become doubles, which are exact up to 2^53.
  if (!value_->is_number()) refuse_type("a number");
  return value_->get<double>();
}

float JsonCursor::single() const {
  const double v = number();
  // Converting a double beyond float's range is undefined, so 1e39 is refused first. The negated
  // <= would also catch a NaN, which a plain > lets through.
  if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())))
    refuse("a number within single precision");
  return static_cast<float>(v);
}

// Null gives none, while an empty text remains a text; a missing key is for at or find to settle
// beforehand.
std::optional<std::string> JsonCursor::nullable_string() const {
  if (value_->is_null()) return std::nullopt;
  if (!value_->is_string()) refuse_type("a text or null");
  return value_->get<std::string>();
}

}  // namespace quorvel::scenes
