/*
 * Tells a session as readable lines: new scenes, changed texts and log lines marked as output. The
 * texts last seen are kept by object id; a scene load refills them, and each frame is compared
 * with them.
 */
#include "app/narrator.h"

#include "app/trace.h"
#include "core/numbers/number_text.h"

namespace quorvel::app {
namespace {

// Counters change every frame; a number is told only where the scene names
// its object a tally.
bool worth_telling(const std::string& id, const std::string& text) {
  // "0" is tested as text because its value cannot pass the second test. "12" is told for
  // "redTally" but not for "clock".
  const bool number = text == "0" || numbers::parse_double(text) != 0.0;
  return !number || id.ends_with("Tally");
}

}  // namespace

Narrator::Narrator(engine::Engine& engine, std::ostream& out)
    : out_(out), scene_loads_(engine.on_scene_loaded([this](const engine::Scene& scene) { remember(scene); })) {}

void Narrator::remember(const engine::Scene& scene) {
  // The loaded texts become the baseline, so they are not told as changes.
  texts_.clear();
  for (const auto& o : scene.objects())
    if (o->text) texts_[o->id()] = o->text->text;
}

void Narrator::present(engine::Engine& engine, const std::vector<engine::LogLine>& log) {
  const std::string frame = "  frame " + std::to_string(engine.frame()) + "  ";
  if (engine.scene_is_new()) {
    out_ << frame << "scene \"" << engine.scene().name() << "\" is showing\n";
  }
  for (const auto& o : engine.scene().objects()) {
    if (!o->text) continue;
    // An object not seen before starts from an empty text, so its first words count as a change.
    std::string& last = texts_[o->id()];
    const bool changed = last != o->text->text;
    last = o->text->text;
    if (changed && worth_telling(o->id(), o->text->text))
      out_ << frame << o->id() << " shows " << json_quoted(o->text->shown()) << '\n';
  }
  for (const auto& line : log)
    if (line.output) out_ << frame << "log " << engine::level_name(line.level) << ": " << line.text << '\n';
}

}  // namespace quorvel::app
