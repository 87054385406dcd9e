/*
 * Builds the app's behaviour registry on the first call and hands out that same object afterwards,
 * filled partly here and partly by the register functions of the folders.
 */
#include "core/scenes/registry_all.h"
#include "core/board/new_behaviour_script.h"
#include "core/gate/register.h"
#include "core/reactions/register.h"
#include "core/room/behaviours.h"
#include "core/scan/register.h"
#include "core/speakers/register.h"
#include "core/startup/camera_focus.h"
#include "core/startup/cloudinit.h"
#include "core/sync/register.h"

namespace quorvel::scenes {

const registry::Registry& app_registry() {
  // Initialised once, even if threads race to the first call, so callers may keep the reference.
  static const registry::Registry all = [] {
    registry::Registry r;
    r.add<board::NewBehaviourScript>("NewBehaviourScript");
    startup::register_cloudinit(r);
    startup::register_camera_focus(r);
    gate::register_behaviours(r);
    scan::register_behaviours(r);
    sync::register_behaviours(r);
    reactions::register_behaviours(r);
    room::register_behaviours(r);
    speakers::register_behaviours(r);
    return r;
  }();
  return all;
}

}  // namespace quorvel::scenes
