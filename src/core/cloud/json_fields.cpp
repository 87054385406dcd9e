#include "core/cloud/json_fields.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cloud/database.h"

namespace quorvel::cloud {

namespace {

using nlohmann::json;

struct ToJson {
  json operator()(std::monostate) const { return nullptr; }
  json operator()(bool b) const { return b; }
  json operator()(std::int64_t i) const { return i; }
  json operator()(double d) const {
    if (!std::isfinite(d)) throw DatabaseError("a field holds a double that is not finite");
    return d;
  }
  json operator()(const std::string& s) const { return s; }
};

DatabaseError bad_document(std::string_view source, std::string_view what) {
  return DatabaseError("database document " + std::string(source) + ": " + std::string(what));
}

json parse_object(std::string_view text, std::string_view source) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw bad_document(source, "fields are not valid JSON");
  if (!j.is_object()) throw bad_document(source, "fields are not a JSON object");
  // Fields hold no arrays or objects; refusing them here also keeps a
  // hostile document's nesting away from what recurses (writing it out).
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.value().is_structured())
      throw bad_document(source, "field \"" + it.key() + "\" is not null, boolean, number or text");
  return j;
}

// One member of a stored object: its name and where its value stands.
struct Member {
  std::string name;
  std::size_t begin = 0;  // the opening quote of the name
  std::size_t value_begin = 0, value_end = 0;
};

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// Past the string that opens at i.
std::size_t skip_string(std::string_view s, std::size_t i) {
  for (++i; i < s.size() && s[i] != '"'; ++i)
    if (s[i] == '\\') ++i;
  return i + 1;
}

// Past the value that starts at i: text, or a number or literal (stored
// fields hold nothing nested).
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (s[i] == '"') return skip_string(s, i);
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') ++i;
  return i;
}

// The members of text that parse_object has accepted.
std::vector<Member> scan_members(std::string_view s) {
  std::vector<Member> members;
  std::size_t i = skip_blanks(s, skip_blanks(s, 0) + 1);
  while (i < s.size() && s[i] == '"') {
    Member m;
    m.begin = i;
    const std::size_t name_end = skip_string(s, i);
    m.name = json::parse(s.substr(i, name_end - i)).get<std::string>();
    m.value_begin = skip_blanks(s, skip_blanks(s, name_end) + 1);
    m.value_end = skip_value(s, m.value_begin);
    i = skip_blanks(s, m.value_end);
    members.push_back(std::move(m));
    if (i < s.size() && s[i] == ',') i = skip_blanks(s, i + 1);
  }
  return members;
}

// Cuts member i out of text with the comma that joined it to a neighbour.
void cut_member(std::string& text, const std::vector<Member>& members, std::size_t i) {
  const Member& m = members[i];
  if (i + 1 < members.size()) {
    text.erase(m.begin, members[i + 1].begin - m.begin);
  } else if (i > 0) {
    const std::size_t comma = text.rfind(',', m.begin);
    text.erase(comma, m.value_end - comma);
  } else {
    text.erase(m.begin, m.value_end - m.begin);
  }
}

std::string dump(const json& j) {
  try {
    return j.dump();
  } catch (const json::type_error&) {
    throw DatabaseError("a field holds text that is not valid UTF-8");
  }
}

}  // namespace

std::string fields_to_json(const Fields& fields) {
  json j = json::object();
  for (const auto& [name, value] : fields) j[name] = std::visit(ToJson{}, value);
  return dump(j);
}

std::optional<Value> value_from_json(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return std::monostate{};
    case json::value_t::boolean:
      return j.get<bool>();
    case json::value_t::number_integer:
      return j.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float:
      return j.get<double>();
    case json::value_t::string:
      return j.get<std::string>();
    default:
      return std::nullopt;
  }
}

Fields fields_from_json(std::string_view text, std::string_view source) {
  Fields fields;
  const json object = parse_object(text, source);
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto value = value_from_json(it.value());
    if (!value) throw bad_document(source, "field \"" + it.key() + "\" is not null, boolean, number or text");
    fields.emplace(it.key(), std::move(*value));
  }
  return fields;
}

namespace {

// Each member's exact value text by name, the last of a repeated name
// winning as it does when the object is read; none when the member scanner
// does not follow the text (a byte-order mark before the object, say) or a
// text it took reads back as another value.
std::optional<std::map<std::string, std::string>> exact_members(std::string_view stored, const json& object) {
  std::map<std::string, std::string> members;
  try {
    for (const Member& m : scan_members(stored))
      members[m.name] = std::string(stored.substr(m.value_begin, m.value_end - m.value_begin));
    if (members.size() != object.size()) return std::nullopt;
    for (const auto& [name, text] : members) {
      const auto it = object.find(name);
      if (it == object.end() || json::parse(text) != *it) return std::nullopt;
    }
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return members;
}

}  // namespace

std::string exact_fields_json(std::string_view stored, std::string_view source) {
  const json object = parse_object(stored, source);
  // A byte-order mark, which the parser passes over, is no part of a member.
  if (stored.starts_with("\xEF\xBB\xBF")) stored.remove_prefix(3);
  const auto members = exact_members(stored, object);
  if (!members) return fields_to_json(fields_from_json(stored, source));
  std::string out = "{";
  for (const auto& [name, text] : *members) out += (out.size() > 1 ? "," : "") + dump(json(name)) + ":" + text;
  return out + "}";
}

std::string merge_json(std::string_view stored, std::string_view patch, std::string_view source) {
  Fields merged = fields_from_json(stored, source);
  for (auto& [name, value] : fields_from_json(patch, source)) merged[name] = std::move(value);
  return edit_json(stored, merged, source);
}

namespace {

std::string edited_in_place(std::string_view stored, const Fields& before, const Fields& wanted) {
  std::string text(stored);
  const std::vector<Member> members = scan_members(stored);
  // From the last member back, so that the spans before stay where they are.
  for (std::size_t i = members.size(); i-- > 0;) {
    const Member& m = members[i];
    const auto target = wanted.find(m.name);
    if (target == wanted.end()) {
      cut_member(text, members, i);
      continue;
    }
    const auto old = before.find(m.name);
    if (old != before.end() && old->second == target->second) continue;
    text.replace(m.value_begin, m.value_end - m.value_begin, dump(std::visit(ToJson{}, target->second)));
  }
  std::string added;
  for (const auto& [name, value] : wanted)
    if (before.find(name) == before.end())
      added += (added.empty() ? "" : ",") + dump(json(name)) + ":" + dump(std::visit(ToJson{}, value));
  if (added.empty()) return text;
  const std::size_t close = text.rfind('}');
  const bool empty = text.find_first_not_of(" \t\r\n", text.find('{') + 1) == close;
  text.insert(close, (empty ? "" : ",") + added);
  return text;
}

}  // namespace

std::string edit_json(std::string_view stored, const Fields& wanted, std::string_view source) {
  const Fields before = fields_from_json(stored, source);
  // Stored text that the member scanner does not follow (a byte-order mark
  // before the object, say) is written whole instead.
  try {
    std::string text = edited_in_place(stored, before, wanted);
    if (fields_from_json(text, source) == wanted) return text;
  } catch (const json::exception&) {
  } catch (const DatabaseError&) {
  }
  return fields_to_json(wanted);
}

}  // namespace quorvel::cloud
