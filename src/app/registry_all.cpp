/*
 * Builds one registry from the classes of every behaviour folder it includes and hands the same
 * object to each caller.
 */
#include "app/registry_all.h"
#include "board/new_behaviour_script.h"
#include "gate/register.h"
#include "reactions/register.h"
#include "room/behaviours.h"
#include "scan/register.h"
#include "speakers/register.h"
#include "startup/camera_focus.h"
#include "startup/cloudinit.h"
#include "sync/register.h"

namespace quorvel::app {

const registry::Registry& app_registry() {
  // Filled on the first call, once even if several threads make it, and const from then on.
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

}  // namespace quorvel::app
