/*
 * Keeps the class table that is looked up by class name. insert makes the entry that add then
 * fills through a ClassBuilder, and find hands out a pointer into the same map, or null for an
 * unknown name.
 */
#include "core/registry/registry.h"

#include <stdexcept>

namespace quorvel::registry {

std::string_view kind_expectation(FieldKind kind) {
  switch (kind) {
    case FieldKind::text:
      return "the id of an object with a text element";
    case FieldKind::image:
      return "the id of an object with a raw-image element";
    case FieldKind::rect:
      return "the id of an object with a rectangle element";
    case FieldKind::number:
      return "a number";
    case FieldKind::single:
      return "a number within single precision";
    case FieldKind::name:
      return "one of the names";
    case FieldKind::object:
      return "the id of an object";
  }
  return "";
}

const ClassSpec* Registry::find(std::string_view class_name) const {
  auto it = classes_.find(class_name);
  return it == classes_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::class_names() const {
  std::vector<std::string> names;
  for (const auto& [name, class_spec] : classes_) names.push_back(name);
  return names;
}

ClassSpec& Registry::insert(std::string class_name) {
  // The name is copied into the map, not moved, because the error text and the spec's own name
  // still need it. Map entries stay in place, so the reference returned for the builder survives
  // later inserts.
  auto [it, fresh] = classes_.try_emplace(class_name);
  if (!fresh) throw std::logic_error("behaviour class registered twice: " + class_name);
  it->second.name = std::move(class_name);
  return it->second;
}

}  // namespace quorvel::registry
