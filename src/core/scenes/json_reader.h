#pragma once
// Reading the JSON files that users write (scene files, session scripts):
// every value is taken through a cursor that knows its file and JSON path,
// so a refusal names exactly where it happened.
//
//   JsonCursor root = JsonCursor::open(file);
//   root.allow_keys({"name", "objects"});
//   std::string name = root.at("name").string();
//   -> "scenes/x.json: objects[3].rect: expected [width, height]"

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::scenes {

// Deeper than any file of ours nests; refused while the file is read.
inline constexpr int kDeepestNesting = 64;
// The largest scene file or session script read (README's bounds).
inline constexpr std::size_t kLargestJsonFile = std::size_t{32} << 20;  // 32 MiB

class JsonCursor {
 public:
  // Reads and parses a whole file; Refused when it cannot (a syntax error
  // names its line and column).
  static JsonCursor open(const std::filesystem::path& file);
  JsonCursor(const nlohmann::json& value, std::string source, std::string path)
      : value_(&value), source_(std::move(source)), path_(std::move(path)) {}

  const nlohmann::json& json() const { return *value_; }
  const std::string& path() const { return path_; }

  // Refused with "<source>: <path>: expected <what>, got <value>"; below a
  // secret cursor, "got" names only the value's type.
  [[noreturn]] void refuse(std::string_view expected) const;

  // The same place, for a value that may hold a secret (a database URL, a
  // typed access code): no refusal at or below it shows a value.
  JsonCursor secret() const;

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
  JsonCursor child(const nlohmann::json& value, std::string path) const;
  // A value of the wrong type: says which type it has, never what it holds.
  [[noreturn]] void refuse_type(std::string_view expected) const;
  [[noreturn]] void refuse_with(std::string_view expected, const std::string& got) const;

  std::shared_ptr<const nlohmann::json> owned_;
  const nlohmann::json* value_;
  std::string source_;
  std::string path_;
  bool secret_ = false;
};

}  // namespace quorvel::scenes
