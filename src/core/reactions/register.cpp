/*
 * Feeds the two kind tables into the registry, one class per row, so that scenes can create
 * buttons and emoji by class name. The field and action strings given here are the names a scene
 * file has to use.
 */
#include "core/reactions/register.h"

#include <memory>
#include <string>

#include "core/reactions/clicker.h"
#include "core/reactions/emoji.h"

namespace quorvel::reactions {
namespace {

void register_clicker(registry::Registry& registry, const ClickerKind& kind) {
  // The factory keeps a reference to the table row, which works because the rows are constants
  // with static storage; a temporary kind would dangle.
  auto builder =
      registry.add<Clicker>(std::string(kind.class_name), [&kind] { return std::make_unique<Clicker>(kind); });
  builder.slot("count", &Clicker::count).slot("getkey", &Clicker::getkey);
  if (kind.has_nom4) builder.slot("nom4", &Clicker::nom4);
  builder.slot("zeroget", &Clicker::zeroget);
}

void register_emoji(registry::Registry& registry, const EmojiKind& kind) {
  registry.add<Emoji>(std::string(kind.class_name), [&kind] { return std::make_unique<Emoji>(kind); })
      .slot("datatransfer", &Emoji::datatransfer)
      .slot("zeroget", &Emoji::zeroget)
      .slot("zeroget1", &Emoji::zeroget1)
      .number("timeLeft", &Emoji::timeLeft)
      .slot("startText", &Emoji::startText)
      .action("rot", &Emoji::rot)
      .action("scal1", &Emoji::scal1)
      .action("scal2", &Emoji::scal2)
      .action("timingd", &Emoji::timingd);
}

}  // namespace

void register_behaviours(registry::Registry& registry) {
  for (const ClickerKind& kind : kClickerKinds) register_clicker(registry, kind);
  for (const EmojiKind& kind : kEmojiKinds) register_emoji(registry, kind);
}

}  // namespace quorvel::reactions
