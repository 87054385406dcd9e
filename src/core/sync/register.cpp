#include "core/sync/register.h"

#include "core/sync/database.h"
#include "core/sync/panels.h"

namespace quorvel::sync {

namespace {

template <class T>
registry::ClassBuilder<T> add_panel(registry::Registry& registry, const PanelKind& kind) {
  auto builder = registry.add<T>(kind.class_name, [&kind] { return new T(kind); });
  builder.slot(kind.slot, &T::watched);
  return builder;
}

}  // namespace

void register_behaviours(registry::Registry& registry) {
  registry.add<Database>("database")
      .slot("nom", &Database::nom)
      .slot("nom2", &Database::nom2)
      .slot("nom3", &Database::nom3)
      .slot("nom4", &Database::nom4)
      .slot("nom5", &Database::nom5)
      .action("h", &Database::h)
      .action("g", &Database::g);

  for (const PanelKind& kind : kPanels) {
    switch (kind.role) {
      case PanelKind::Role::watch:
        add_panel<Panel>(registry, kind);
        break;
      case PanelKind::Role::hide_on_g:
        add_panel<HidingPanel>(registry, kind).action("g", &HidingPanel::g);
        break;
      case PanelKind::Role::success:
        add_panel<Spawn>(registry, kind)
            .slot("nom5", &Spawn::nom5)
            .slot("nom6", &Spawn::nom6)
            .action("clear", &Spawn::clear);
        break;
    }
  }

  registry.add<Cancell>("cancell").slot("nom5", &Cancell::nom5);
}

}  // namespace quorvel::sync
