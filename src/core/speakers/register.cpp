/*
 * Registers one class name per row of kPanels, all backed by SpeakerPanel and told apart by their
 * row.
 */
#include "core/speakers/register.h"

#include "core/speakers/panel.h"

namespace quorvel::speakers {

void register_behaviours(registry::Registry& registry) {
  // Taken by reference because each panel keeps a reference to its row; a loop copy would dangle.
  for (const PanelKind& kind : kPanels) {
    auto panel = registry.add<SpeakerPanel>(std::string(kind.class_name),
                                            [&kind] { return std::make_unique<SpeakerPanel>(kind); });
    panel.rect("m_ProgressBar", &SpeakerPanel::m_ProgressBar)
        .slot("datav", &SpeakerPanel::datav)
        .action("Play", &SpeakerPanel::Play)
        .action("Pause", &SpeakerPanel::Pause);
    if (kind.has_zeroget) panel.slot("zeroget", &SpeakerPanel::zeroget);
  }
}

}  // namespace quorvel::speakers
