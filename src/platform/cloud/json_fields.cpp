#include "platform/cloud/json_fields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/cloud/database.h"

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

Value to_value(const json& j, std::string_view source, const std::string& name) {
  switch (j.type()) {
    case json::value_t::null:
      return std::monostate{};
    case json::value_t::boolean:
      return j.get<bool>();
    case json::value_t::number_integer:
      return j.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float:
      return j.get<double>();
    case json::value_t::string:
      return j.get<std::string>();
    default:
      throw bad_document(source, "field \"" + name + "\" is not null, boolean, number or text");
  }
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

Fields fields_from_json(std::string_view text, std::string_view source) {
  Fields fields;
  const json object = parse_object(text, source);
  for (auto it = object.begin(); it != object.end(); ++it)
    fields.emplace(it.key(), to_value(it.value(), source, it.key()));
  return fields;
}

std::string merge_json(std::string_view stored, std::string_view patch, std::string_view source) {
  json merged = parse_object(stored, source);
  const json changes = parse_object(patch, source);
  for (auto it = changes.begin(); it != changes.end(); ++it) merged[it.key()] = it.value();
  return dump(merged);
}

}  // namespace quorvel::cloud
