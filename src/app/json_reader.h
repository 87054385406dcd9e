#pragma once
// Reading the JSON files that users write (scene files, session scripts):
// every value is taken through a cursor that knows its file and JSON path,
// so a refusal names exactly where it happened.
//
//   JsonCursor root = JsonCursor::open(file);
//   root.allow_keys({"name", "objects"});
//   std::string name = root.at("name").string();
//   -> "scenes/x.json: objects[3].rect: expected [width, height]"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::app {

class JsonCursor {
 public:
  // Reads and parses a whole file; Refused when it cannot.
  static JsonCursor open(const std::filesystem::path& file);
  JsonCursor(const nlohmann::json& value, std::string source, std::string path)
      : value_(&value), source_(std::move(source)), path_(std::move(path)) {}

  const nlohmann::json& json() const { return *value_; }
  const std::string& path() const { return path_; }

  // Refused with "<source>: <path>: expected <what>[, got <value>]".
  [[noreturn]] void refuse(std::string_view expected) const;

  // Object access: refuses keys outside `allowed`.
  void allow_keys(std::initializer_list<std::string_view> allowed) const;
  bool has(std::string_view key) const;
  JsonCursor at(std::string_view key) const;  // the key must be there
  std::optional<JsonCursor> find(std::string_view key) const;
  std::vector<std::pair<std::string, JsonCursor>> members() const;

  std::vector<JsonCursor> elements() const;  // an array
  std::string string() const;
  bool boolean() const;
  double number() const;
  // A number that single precision holds (positions, scales, sizes).
  float single() const;
  std::optional<std::string> nullable_string() const;

 private:
  std::shared_ptr<const nlohmann::json> owned_;
  const nlohmann::json* value_;
  std::string source_;
  std::string path_;
};

}  // namespace quorvel::app
