/*
 * Reads and writes the hall's JSON messages. A frame enters parse(), which checks its size and
 * that it is a JSON object, finds its kind for the given direction in kKinds, and passes both to
 * request_of or answer_of. These build the typed message with small readers such as text() and
 * positive(), which throw Bad at the first broken rule; parse() catches it and returns a Refused.
 * Writing runs the other way: std::visit picks an overload of RequestJson or AnswerJson, and
 * written() makes the text. The member names written there must stay the same as those the readers
 * look up.
 */
#include "core/cloud/hall/protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/cloud/json_fields.h"

namespace quorvel::cloud::hall {

namespace {

using nlohmann::json;

// A rule broken while reading; caught where the message is read.
struct Bad {
  std::string error;
};

[[noreturn]] void malformed(const std::string& what) { throw Bad{"malformed: " + what}; }

// Uses find because operator[] on a const json object is undefined for a missing name. The
// reference returned points into j and is valid only as long as j is.
const json& member(const json& j, const std::string& name) {
  auto it = j.find(name);
  if (it == j.end()) malformed(name + " missing");
  return *it;
}

std::int64_t positive(const json& j, const std::string& name) {
  const json& v = member(j, name);
  // is_number_integer() is true for unsigned numbers as well, hence the second test. The parser
  // stores 5 as unsigned and -5 as signed, so a parsed positive id takes the branch below.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() > 0) return v.get<std::int64_t>();
  // The upper limit is checked before the cast: 9223372036854775808 fits uint64 but not int64 and
  // is refused. 1.0 is a floating-point number and matches neither branch.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > 0 &&
      v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  malformed(name + " is not a positive integer");
}

std::int64_t integer_value(const json& v, const std::string& name) {
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  // Signed storage always fits int64, so a parsed -3 passes here; callers that need a lower limit
  // check it themselves.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  malformed(name + " is not a 64-bit integer");
}

std::int64_t integer(const json& j, const std::string& name) { return integer_value(member(j, name), name); }

std::int64_t revision_value(const json& v, const std::string& name) {
  const auto r = integer_value(v, name);
  if (r < 0) malformed(name + " is negative");
  return r;
}

// An optional member: none when it is absent.
std::optional<std::int64_t> revision_of(const json& j, const std::string& name = "revision") {
  // Only absence gives none. A member that is there but null, or below 0, is refused by
  // revision_value.
  if (!j.contains(name)) return std::nullopt;
  return revision_value(j.at(name), name);
}

bool boolean(const json& j, const std::string& name) {
  const json& v = member(j, name);
  if (!v.is_boolean()) malformed(name + " is not a boolean");
  return v.get<bool>();
}

// The parser has checked that strings are UTF-8.
std::string text(const json& j, const std::string& name, std::size_t min, std::size_t max) {
  const json& v = member(j, name);
  if (!v.is_string()) malformed(name + " is not a text");
  auto s = v.get<std::string>();
  // Lengths are in bytes, not characters: "é" counts as 2. With min 0 the text may be empty, but
  // the member must still be there.
  if (s.size() < min || s.size() > max)
    malformed(name + " is not " + std::to_string(min) + " to " + std::to_string(max) + " bytes long");
  // JSON can carry a NUL as an escape, which std::string keeps; it is refused here for every text
  // member read this way.
  if (s.find('\0') != std::string::npos) malformed(name + " holds a NUL");
  return s;
}

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Ids of devices and taps: a few letters, digits, '_' and '-'.
std::string token(const json& j, const std::string& name, std::size_t min, std::size_t max) {
  auto s = text(j, name, min, max);
  if (!std::all_of(s.begin(), s.end(), token_char)) malformed(name + " holds a character outside [A-Za-z0-9_-]");
  return s;
}

Value value_of(const json& v, const std::string& name) {
  auto value = value_from_json(v);
  if (!value) malformed(name + " is not null, boolean, number or text");
  return std::move(*value);
}

Fields fields_of(const json& v, const std::string& name) {
  if (!v.is_object()) malformed(name + " is not an object");
  Fields fields;
  // The path goes along as the name, so an error points at the value: "fields.heart is not null,
  // boolean, number or text".
  for (auto it = v.begin(); it != v.end(); ++it) fields.emplace(it.key(), value_of(it.value(), name + "." + it.key()));
  return fields;
}

// What an error line may show of a kind: printable ASCII, 32 bytes.
std::string shown_kind(const std::string& kind) {
  std::string shown = kind.substr(0, 32);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7e) c = '?';
  return shown;
}

// The id, when the message has a usable one (for the answer to a refusal).
std::optional<std::int64_t> usable_id(const json& j) {
  // Runs after a message was already refused, perhaps for this very id, so a second Bad must not
  // escape: the refusal then simply carries no id.
  try {
    return positive(j, "id");
  } catch (const Bad&) {
    return std::nullopt;
  }
}

Kind kind_named(const json& j, bool request) {
  const json& v = member(j, "kind");
  if (!v.is_string()) malformed("kind is not a text");
  const auto& name = v.get_ref<const std::string&>();
  // The direction must match as well: a device that sends "joined" gets "unknown kind: joined",
  // although the table has that name.
  for (const auto& info : kKinds)
    if (info.name == name && info.request == request) return info.kind;
  throw Bad{"unknown kind: " + shown_kind(name)};
}

Request request_of(Kind kind, const json& j) {
  // Read before the other members, so a missing or bad id is the first thing reported.
  const auto id = positive(j, "id");
  switch (kind) {
    case Kind::join:
      return Join{id, text(j, "code", 0, kMessageCap), token(j, "device", 22, 64)};
    case Kind::read:
      return Read{id, text(j, "reaction", 1, 256)};
    case Kind::check:
      return Check{id, text(j, "code", 1, 256)};
    case Kind::tap:
      // Only the length of the reaction is checked here, not whether it is allowed; that is left
      // to allowed_reaction. "speaker" may be empty but not absent.
      return Tap{id, text(j, "reaction", 1, 256), token(j, "tap", 8, 64), integer(j, "bucket"),
                 text(j, "speaker", 0, 256)};
    case Kind::playing:
      return Playing{id, integer(j, "bucket"), text(j, "speaker", 1, 256)};
    // Only listen is left: kind_named lets through no kind but the six requests.
    default:
      return Listen{id};
  }
}

Counted counted_of(std::int64_t id, const json& j) {
  // "exists" is written only when it is false, so its absence means true. A total or revision next
  // to a false one is ignored.
  if (j.contains("exists") && !boolean(j, "exists")) return Counted{id, false, std::nullopt, std::nullopt};
  const json& total = member(j, "total");
  const auto revision = revision_of(j);
  // Null says that the document exists but lacks the field; a missing "total" is malformed, as
  // member() above has already settled.
  if (total.is_null()) return Counted{id, true, std::nullopt, revision};
  return Counted{id, true, text(j, "total", 0, kMessageCap), revision};
}

Room room_of(const json& j) {
  Room room;
  const json& reactions = member(j, "reactions");
  if (!reactions.is_object()) malformed("reactions is not an object");
  for (auto it = reactions.begin(); it != reactions.end(); ++it)
    room.reactions.emplace(it.key(), fields_of(it.value(), "reactions." + it.key()));
  const json& room_switch = member(j, "switch");
  // "switch" must be present, and null says that there is no such document. "revisions" and
  // "switch_revision" may be left out altogether.
  if (!room_switch.is_null()) room.room_switch = fields_of(room_switch, "switch");
  if (j.contains("revisions")) {
    const json& revisions = j.at("revisions");
    if (!revisions.is_object()) malformed("revisions is not an object");
    for (auto it = revisions.begin(); it != revisions.end(); ++it)
      room.revisions.emplace(it.key(), revision_value(it.value(), "revisions." + it.key()));
  }
  room.switch_revision = revision_of(j, "switch_revision");
  return room;
}

Error error_of(const json& j) {
  const json& id = member(j, "id");
  // "id" must be there, but may be null when the error answers no particular request. Any other
  // value has to be a positive integer.
  return Error{id.is_null() ? std::nullopt : std::optional(positive(j, "id")), text(j, "error", 1, kMessageCap)};
}

Answer answer_of(Kind kind, const json& j) {
  // Room and error are taken before the id is read: a room is a push without one, and an error's
  // may be null.
  if (kind == Kind::room) return room_of(j);
  if (kind == Kind::error) return error_of(j);
  const auto id = positive(j, "id");
  switch (kind) {
    case Kind::joined:
      return Joined{id};
    case Kind::document:
      // "fields" is not looked at when "exists" is false, and is required when it is true.
      if (!boolean(j, "exists")) return Document{id, std::nullopt, revision_of(j)};
      return Document{id, fields_of(member(j, "fields"), "fields"), revision_of(j)};
    case Kind::checked:
      return Checked{id, boolean(j, "exists"), boolean(j, "empty")};
    case Kind::counted:
      return counted_of(id, j);
    case Kind::noted:
      return Noted{id};
    default:
      return Listening{id};
  }
}

template <class Out, class Build>
std::variant<Out, Refused> parse(std::string_view text, bool request, Build build) {
  // Checked before parsing, so an oversized frame costs no parsing work. No id is known at this
  // point.
  if (text.size() > kMessageCap) return Refused{std::nullopt, std::string(kTooLarge)};
  // The last argument turns parse exceptions off; bad JSON gives a discarded value, which the next
  // line tests.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return Refused{std::nullopt, "malformed: not valid JSON"};
  if (!j.is_object()) return Refused{std::nullopt, "malformed: not a JSON object"};
  try {
    // Bad is the one exception expected from here. A reader that broke a rule in another way would
    // let its exception out to the caller of parse_request or parse_answer.
    return build(kind_named(j, request), j);
  } catch (const Bad& bad) {
    return Refused{usable_id(j), bad.error};
  }
}

json json_of(const Value& value) {
  struct ToJson {
    json operator()(std::monostate) const { return nullptr; }
    json operator()(bool b) const { return b; }
    json operator()(std::int64_t i) const { return i; }
    json operator()(double d) const { return std::isfinite(d) ? json(d) : json(nullptr); }
    json operator()(const std::string& s) const { return s; }
  };
  return std::visit(ToJson{}, value);
}

json json_of(const Fields& fields) {
  // Starts as an object because a default json is null: a document without fields must be written
  // as {}, or fields_of would refuse it at the other end.
  json j = json::object();
  for (const auto& [name, value] : fields) j[name] = json_of(value);
  return j;
}

json message(Kind kind) { return json{{"kind", kind_name(kind)}}; }
json message(Kind kind, std::int64_t id) { return json{{"kind", kind_name(kind)}, {"id", id}}; }

// Compact, with UTF-8 left unescaped. The library's default handler would throw on invalid UTF-8,
// so `replace` is what lets the writers accept it.
std::string written(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

struct RequestJson {
  json operator()(const Join& m) const {
    auto j = message(Kind::join, m.id);
    j["code"] = m.code;
    j["device"] = m.device;
    return j;
  }
  json operator()(const Read& m) const {
    auto j = message(Kind::read, m.id);
    j["reaction"] = m.reaction;
    return j;
  }
  json operator()(const Check& m) const {
    auto j = message(Kind::check, m.id);
    j["code"] = m.code;
    return j;
  }
  json operator()(const Tap& m) const {
    auto j = message(Kind::tap, m.id);
    j["reaction"] = m.reaction;
    j["tap"] = m.tap;
    j["bucket"] = m.bucket;
    j["speaker"] = m.speaker;
    return j;
  }
  json operator()(const Playing& m) const {
    auto j = message(Kind::playing, m.id);
    j["bucket"] = m.bucket;
    j["speaker"] = m.speaker;
    return j;
  }
  json operator()(const Listen& m) const { return message(Kind::listen, m.id); }
};

struct AnswerJson {
  json operator()(const Joined& m) const { return message(Kind::joined, m.id); }
  json operator()(const Document& m) const {
    auto j = message(Kind::document, m.id);
    // Derived from `fields`, so the flag and the member cannot disagree. A revision is written
    // even for a document that does not exist.
    j["exists"] = m.fields.has_value();
    if (m.fields) j["fields"] = json_of(*m.fields);
    if (m.revision) j["revision"] = *m.revision;
    return j;
  }
  json operator()(const Checked& m) const {
    auto j = message(Kind::checked, m.id);
    j["exists"] = m.exists;
    j["empty"] = m.empty;
    return j;
  }
  json operator()(const Counted& m) const {
    auto j = message(Kind::counted, m.id);
    if (!m.exists)
      j["exists"] = false;
    else
      j["total"] = m.total ? json(*m.total) : json(nullptr);
    // Left out when the document does not exist, as counted_of would not read it.
    if (m.exists && m.revision) j["revision"] = *m.revision;
    return j;
  }
  json operator()(const Noted& m) const { return message(Kind::noted, m.id); }
  json operator()(const Listening& m) const { return message(Kind::listening, m.id); }
  json operator()(const Room& m) const {
    auto j = message(Kind::room);
    // Set even when there are no reactions, since room_of requires an object here. "revisions"
    // below may be left out, because it is read as an empty map.
    j["reactions"] = json::object();
    for (const auto& [id, fields] : m.reactions) j["reactions"][id] = json_of(fields);
    j["switch"] = m.room_switch ? json_of(*m.room_switch) : json(nullptr);
    if (!m.revisions.empty()) {
      j["revisions"] = json::object();
      for (const auto& [id, revision] : m.revisions) j["revisions"][id] = revision;
    }
    if (m.switch_revision) j["switch_revision"] = *m.switch_revision;
    return j;
  }
  json operator()(const Error& m) const {
    auto j = message(Kind::error);
    j["id"] = m.id ? json(*m.id) : json(nullptr);
    j["error"] = m.error;
    return j;
  }
};

}  // namespace

bool allowed_reaction(std::string_view reaction) {
  return std::find(std::begin(kReactions), std::end(kReactions), reaction) != std::end(kReactions);
}

std::variant<Request, Refused> parse_request(std::string_view text) { return parse<Request>(text, true, request_of); }

std::variant<Answer, Refused> parse_answer(std::string_view text) { return parse<Answer>(text, false, answer_of); }

// No size check is made when writing; kMessageCap is applied by the side that reads.
std::string write_request(const Request& request) { return written(std::visit(RequestJson{}, request)); }
std::string write_answer(const Answer& answer) { return written(std::visit(AnswerJson{}, answer)); }

// The variants list their kinds in the table's order.
Kind kind_of(const Request& request) { return kKinds[request.index()].kind; }
// The answers follow the 6 requests in kKinds: Joined has index 0 and gives entry 6, Error has
// index 7 and gives entry 13. A new kind must take the same place in the variant and in the table.
Kind kind_of(const Answer& answer) { return kKinds[std::variant_size_v<Request> + answer.index()].kind; }

std::string_view kind_name(Kind kind) {
  for (const auto& info : kKinds)
    if (info.kind == kind) return info.name;
  // Reached only for a value that has no entry in kKinds.
  return "?";
}

}  // namespace quorvel::cloud::hall
