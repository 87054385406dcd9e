#pragma once
// The behaviour registry: every behaviour class by its name, each of its
// scene-set fields by name and kind, and its scene-bound actions. Scene
// files reach code only through it, so a misspelt name is refused at load.
//
//   registry.add<Es>("es")
//       .slot("getkey", &Es::getkey)
//       .slot("showkey", &Es::showkey)
//       .action("f", &Es::f)
//       .action("ff", &Es::ff);

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/scene_object.h"

namespace quorvel::registry {

// What a field takes from a scene file.
enum class FieldKind {
  text,    // an object id; the object has a text element
  image,   // an object id; the object has a raw-image element
  rect,    // an object id; the object has a rectangle element
  number,  // a JSON number
  single,  // a JSON number within single precision (a float field)
  name,    // one of a fixed list of names
  object,  // the id of any object (a reference to it or to a component on it)
};

std::string_view kind_expectation(FieldKind kind);

struct FieldValue {
  engine::SceneObject* object = nullptr;
  double number = 0.0;
  std::size_t name_index = 0;  // index into FieldSpec::names
};

struct FieldSpec {
  FieldKind kind = FieldKind::number;
  std::vector<std::string> names;  // for FieldKind::name
  std::function<void(engine::Behaviour&, const FieldValue&)> set;
};

struct ClassSpec {
  std::string name;
  std::function<std::unique_ptr<engine::Behaviour>()> make;
  std::map<std::string, FieldSpec, std::less<>> fields;
  std::map<std::string, std::function<void(engine::Behaviour&)>, std::less<>> actions;
};

template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassSpec& class_spec) : spec_(class_spec) {}

  // A text slot; one that the scene leaves unwired still knows its name.
  ClassBuilder& slot(std::string field, board::TextSlot T::*member) {
    spec_.make = [make = std::move(spec_.make), member, field] {
      auto b = make();
      static_cast<T&>(*b).*member = board::TextSlot(nullptr, field);
      return b;
    };
    return add(field, FieldKind::text, {},
               [member, field](T& b, const FieldValue& v) { b.*member = board::TextSlot(&*v.object->text, field); });
  }
  ClassBuilder& image(std::string field, engine::RawImage* T::*member) {
    return add(std::move(field), FieldKind::image, {},
               [member](T& b, const FieldValue& v) { b.*member = &*v.object->image; });
  }
  ClassBuilder& rect(std::string field, engine::RectElement* T::*member) {
    return add(std::move(field), FieldKind::rect, {},
               [member](T& b, const FieldValue& v) { b.*member = &*v.object->rect; });
  }
  ClassBuilder& object(std::string field, engine::SceneObject* T::*member) {
    return add(std::move(field), FieldKind::object, {}, [member](T& b, const FieldValue& v) { b.*member = v.object; });
  }
  // A floating-point field; a float takes only what single precision holds,
  // so that no scene turns into an infinity.
  template <class N>
  ClassBuilder& number(std::string field, N T::*member) {
    static_assert(std::is_floating_point_v<N>, "whole-number fields would need a check of their own");
    return add(std::move(field), std::is_same_v<N, float> ? FieldKind::single : FieldKind::number, {},
               [member](T& b, const FieldValue& v) { b.*member = static_cast<N>(v.number); });
  }
  // A field that takes one of the names of `table`.
  template <class E>
  ClassBuilder& name(std::string field, E T::*member, std::vector<std::pair<std::string, E>> table) {
    std::vector<std::string> names;
    for (const auto& [n, e] : table) names.push_back(n);
    return add(std::move(field), FieldKind::name, std::move(names),
               [member, table](T& b, const FieldValue& v) { b.*member = table[v.name_index].second; });
  }
  ClassBuilder& action(std::string action_name, void (T::*member)()) {
    spec_.actions.emplace(std::move(action_name), [member](engine::Behaviour& b) { (static_cast<T&>(b).*member)(); });
    return *this;
  }

 private:
  ClassBuilder& add(std::string field, FieldKind kind, std::vector<std::string> names,
                    std::function<void(T&, const FieldValue&)> set) {
    spec_.fields.emplace(std::move(field),
                         FieldSpec{kind, std::move(names),
                                   [set](engine::Behaviour& b, const FieldValue& v) { set(static_cast<T&>(b), v); }});
    return *this;
  }
  ClassSpec& spec_;
};

class Registry {
 public:
  template <class T>
  ClassBuilder<T> add(std::string class_name) {
    return add<T>(std::move(class_name), [] { return std::make_unique<T>(); });
  }
  template <class T, class Make>
  ClassBuilder<T> add(std::string class_name, Make make) {
    ClassSpec& class_spec = insert(std::move(class_name));
    class_spec.make = [make] { return std::unique_ptr<engine::Behaviour>(make()); };
    return ClassBuilder<T>(class_spec);
  }

  const ClassSpec* find(std::string_view class_name) const;
  std::vector<std::string> class_names() const;

 private:
  ClassSpec& insert(std::string class_name);
  std::map<std::string, ClassSpec, std::less<>> classes_;
};

}  // namespace quorvel::registry
