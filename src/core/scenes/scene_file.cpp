/*
 * Turns a JSON scene file into an engine scene in three passes: objects with their elements, then
 * behaviours with their fields, then buttons. The order lets a field or a button refer to things
 * that stand later in the file, while a parent must stand earlier. A bad value throws Refused from
 * deep inside the passes, the half-built scene is dropped with its Loader, and load_scene_file
 * rethrows the message as SceneFileError. scene_folder wraps this for an engine that asks for
 * scenes by name.
 */
#include "core/scenes/scene_file.h"

#include <array>
#include <set>

#include "core/scenes/json_reader.h"
#include "core/scenes/refused.h"

namespace quorvel::scenes {
namespace {

using engine::SceneObject;
using engine::Vec3;

// Plain ASCII ranges, so the locale has no say in what counts as a letter. Dots may stand
// anywhere, even as "..", which is why scene_folder looks for that separately.
bool valid_object_id(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A value that is no array becomes an empty list, so a wrong type and a wrong length both end in
// the same refusal.
Vec3 vec3(const JsonCursor& at) {
  const auto items = at.json().is_array() ? at.elements() : std::vector<JsonCursor>{};
  if (items.size() != 3) at.refuse("three numbers");
  std::array<float, 3> v{};
  for (std::size_t i = 0; i < 3; ++i) v[i] = items[i].single();
  return {v[0], v[1], v[2]};
}

// [width, height] in screen units, each at least one.
engine::ScreenSize screen_size(const JsonCursor& at) {
  const auto items = at.json().is_array() ? at.elements() : std::vector<JsonCursor>{};
  if (items.size() != 2) at.refuse("two numbers, [width, height]");
  const float width = items[0].single();
  const float height = items[1].single();
  // The comparisons are negated so that a NaN, which compares false with everything, would be
  // refused too.
  if (!(width >= 1.0f) || !(height >= 1.0f)) at.refuse("a width and a height of at least 1");
  return {width, height};
}

// Serves a single load: load() moves the scene out at the end. The path, registry and hooks are
// held by reference and must outlive the Loader.
class Loader {
 public:
  Loader(const std::filesystem::path& file, const registry::Registry& registry, const SceneHooks& hooks)
      : file_(file), registry_(registry), hooks_(hooks) {}

  std::unique_ptr<engine::Scene> load() {
    const JsonCursor root = JsonCursor::open(file_);
    root.allow_keys({"name", "screen", "objects"});
    const std::string name = root.at("name").string();
    // The stem drops the folder and the extension: scenes/lobby.json must hold the name "lobby".
    if (name != file_.stem().string()) root.at("name").refuse("the file's base name \"" + file_.stem().string() + "\"");
    scene_ = std::make_unique<engine::Scene>(name);
    if (const auto screen = root.find("screen")) scene_->screen = screen_size(*screen);
    const auto objects = root.at("objects").elements();
    // Adds one scene object per array entry, in file order; the later passes rely on this when
    // they pair objects[i] with scene_->objects()[i].
    for (const auto& object : objects) add_object(object);
    // Fields and buttons may name any object or behaviour of the scene.
    for (std::size_t i = 0; i < objects.size(); ++i) add_behaviours(objects[i], *scene_->objects()[i]);
    // Buttons come last because add_button looks up behaviours that must already be attached.
    for (std::size_t i = 0; i < objects.size(); ++i) add_button(objects[i], *scene_->objects()[i]);
    return std::move(scene_);
  }

 private:
  void add_object(const JsonCursor& at) {
    at.allow_keys({"id", "parent", "active", "position", "scale", "rotation", "text", "input", "image", "rect",
                   "button", "video", "mesh", "ar_camera", "secret", "fit_width", "behaviours"});
    const JsonCursor id_at = at.at("id");
    const std::string id = id_at.string();
    if (!valid_object_id(id)) id_at.refuse("an id of letters, digits, '_', '-' and '.'");
    if (scene_->find(id) != nullptr) id_at.refuse("an id not used before");
    SceneObject* parent = nullptr;
    if (auto p = at.find("parent")) {
      // The scene holds only the objects read so far, so an object cannot name itself or a later
      // one as its parent, and no cycle can arise.
      parent = scene_->find(p->string());
      if (parent == nullptr) p->refuse("the id of an earlier object");
    }
    SceneObject& o = scene_->add_object(id, parent);
    if (auto v = at.find("active")) o.active = v->boolean();
    if (auto v = at.find("position")) o.position = vec3(*v);
    if (auto v = at.find("scale")) o.scale = vec3(*v);
    if (auto v = at.find("rotation")) o.rotation = engine::from_euler_degrees(vec3(*v));
    if (auto v = at.find("text")) o.text = engine::TextElement{v->string(), false};
    // Must follow "text", which assigns a whole new element and would wipe the input flag. Without
    // "text", an input starts with a default text element.
    if (auto v = at.find("input"); v && v->boolean()) {
      if (!o.text) o.text.emplace();
      o.text->input = true;
    }
    // Read after "text" and "input", since either of them may have created the element it marks.
    if (auto v = at.find("secret"); v && v->boolean()) {
      if (!o.text) v->refuse("a text element (\"text\" or \"input\") to keep secret");
      o.text->secret = true;
    }
    if (auto v = at.find("fit_width")) add_fit_width(*v, o);
    if (auto v = at.find("image"); v && v->boolean()) o.image.emplace();
    if (auto v = at.find("rect")) add_rect(*v, o);
    if (auto v = at.find("mesh"); v && v->boolean()) o.mesh.emplace();
    if (auto v = at.find("ar_camera")) o.ar_camera = v->boolean();
    if (auto v = at.find("video")) add_video(*v, o);
  }

  static void add_fit_width(const JsonCursor& at, SceneObject& o) {
    if (!o.text) at.refuse("a text element (\"text\" or \"input\") to fit");
    const float width = at.single();
    if (!(width > 0.0f)) at.refuse("a width above 0");
    o.text->fit_width = width;
  }

  static void add_rect(const JsonCursor& at, SceneObject& o) {
    const auto items = at.json().is_array() ? at.elements() : std::vector<JsonCursor>{};
    if (items.size() != 2) at.refuse("[width, height]");
    o.rect = engine::RectElement{items[0].single(), items[1].single()};
  }

  // The clip is taken relative to the scene file's folder: "a.mp4" in scenes/lobby.json becomes
  // scenes/a.mp4. An empty hook has to be refused here, because calling an empty std::function
  // throws bad_function_call.
  void add_video(const JsonCursor& at, SceneObject& o) {
    at.allow_keys({"clip"});
    const std::filesystem::path clip = file_.parent_path() / at.at("clip").string();
    if (!hooks_.attach_video) at.refuse("no video player in this build");
    hooks_.attach_video(o, clip);
  }

  void add_behaviours(const JsonCursor& object_at, SceneObject& o) {
    const auto list = object_at.find("behaviours");
    if (!list) return;
    for (const auto& at : list->elements()) {
      at.allow_keys({"id", "class", "fields"});
      const JsonCursor id_at = at.at("id");
      const std::string id = id_at.string();
      if (id.empty()) id_at.refuse("a behaviour id");
      if (!behaviour_ids_.insert(id).second) id_at.refuse("a behaviour id not used before");
      const JsonCursor class_at = at.at("class");
      const registry::ClassSpec* class_spec = registry_.find(class_at.string());
      if (class_spec == nullptr) class_at.refuse("a behaviour class of the app");
      auto behaviour = class_spec->make();
      // Fields are set before attach, so the scene receives a behaviour that is already
      // configured.
      if (auto fields = at.find("fields"))
        for (const auto& [name, value] : fields->members()) set_field(*class_spec, name, value, *behaviour);
      scene_->attach(o, std::move(behaviour), id, class_spec->name);
    }
  }

  void set_field(const registry::ClassSpec& class_spec, const std::string& name, const JsonCursor& at,
                 engine::Behaviour& behaviour) const {
    const auto it = class_spec.fields.find(name);
    // The key itself is wrong here, not its value, so the message is built by hand instead of with
    // refuse(), which would report the value.
    if (it == class_spec.fields.end())
      throw Refused(file_.string() + ": " + at.path() + ": " + class_spec.name + " has no field \"" + name + "\"");
    const registry::FieldSpec& field = it->second;
    registry::FieldValue value;
    switch (field.kind) {
      case registry::FieldKind::number:
        value.number = at.number();
        break;
      case registry::FieldKind::single:
        // single() refuses what single precision cannot hold; widening the result to double then
        // loses nothing.
        value.number = static_cast<double>(at.single());
        break;
      case registry::FieldKind::name:
        value.name_index = name_index(field, at);
        break;
      // The remaining kinds refer to scene objects. A new kind of plain value needs its own case
      // above, or it would be looked up as an object id.
      default:
        value.object = referenced_object(field.kind, at);
        break;
    }
    field.set(behaviour, value);
  }

  // Finds the position of the given string in field.names: with the names "low" and "high", "high"
  // gives 1. The list is joined only for the refusal, which does not return, so no return
  // statement follows it.
  static std::size_t name_index(const registry::FieldSpec& field, const JsonCursor& at) {
    const std::string given = at.json().is_string() ? at.string() : std::string();
    for (std::size_t i = 0; i < field.names.size(); ++i)
      if (field.names[i] == given) return i;
    std::string names;
    for (const auto& n : field.names) names += (names.empty() ? "" : ", ") + n;
    at.refuse("one of " + names);
  }

  // The object kind accepts any object of the scene; text, image and rect also need that element
  // on the object. The first pass has built these elements by now, so the order in the file does
  // not matter.
  SceneObject* referenced_object(registry::FieldKind kind, const JsonCursor& at) const {
    SceneObject* o = at.json().is_string() ? scene_->find(at.string()) : nullptr;
    const bool fits =
        o != nullptr &&
        (kind == registry::FieldKind::object || (kind == registry::FieldKind::text && o->text) ||
         (kind == registry::FieldKind::image && o->image) || (kind == registry::FieldKind::rect && o->rect));
    if (!fits) at.refuse(registry::kind_expectation(kind));
    return o;
  }

  void add_button(const JsonCursor& object_at, SceneObject& o) const {
    const auto list = object_at.find("button");
    if (!list) return;
    // Created even for an empty list, which gives a button without actions.
    o.button.emplace();
    for (const auto& at : list->elements()) {
      const std::string name = at.string();
      const auto dot = name.find('.');
      // Splits at the first dot: "door.open" is the action "open" of the behaviour "door". A name
      // without a dot leaves target null and is refused below, before dot + 1 is used.
      engine::Behaviour* target = dot == std::string::npos ? nullptr : scene_->find_behaviour(name.substr(0, dot));
      if (target == nullptr) at.refuse("\"<behaviour id>.<action>\" with a behaviour of this scene");
      // add_behaviours attached the target under a class name from this same registry, so this
      // lookup should find it.
      const registry::ClassSpec* class_spec = registry_.find(target->class_name());
      const auto action = class_spec->actions.find(name.substr(dot + 1));
      if (action == class_spec->actions.end()) at.refuse("an action of " + class_spec->name);
      // The closure owns a copy of the action but only points to the behaviour, so it must not run
      // after the scene has destroyed that behaviour.
      o.button->actions.push_back({name, [run = action->second, target] { run(*target); }});
    }
  }

  const std::filesystem::path& file_;
  const registry::Registry& registry_;
  const SceneHooks& hooks_;
  std::unique_ptr<engine::Scene> scene_;
  // Shared by all objects of the scene, because a button names a behaviour by its id alone,
  // without its object.
  std::set<std::string> behaviour_ids_;
};

}  // namespace

// Only Refused is translated; other exceptions pass through unchanged.
std::unique_ptr<engine::Scene> load_scene_file(const std::filesystem::path& file, const registry::Registry& registry,
                                               const SceneHooks& hooks) {
  try {
    return Loader(file, registry, hooks).load();
  } catch (const Refused& refused) {
    throw SceneFileError(refused.what());
  }
}

// The returned factory owns the folder and the hooks but refers to the registry, which must
// outlive it.
engine::SceneFactory scene_folder(std::filesystem::path folder, const registry::Registry& registry, SceneHooks hooks) {
  return [folder = std::move(folder), &registry, hooks = std::move(hooks)](const std::string& name) {
    // The name becomes part of a path: "lobby" opens lobby.json in the folder. Slashes fail the
    // character check, and ".." is refused anywhere in the name, so "a..b" fails too.
    if (!valid_object_id(name) || name.find("..") != std::string::npos)
      throw SceneFileError("scene name \"" + name + "\": expected letters, digits, '_', '-' and '.'");
    return load_scene_file(folder / (name + ".json"), registry, hooks);
  };
}

}  // namespace quorvel::scenes
