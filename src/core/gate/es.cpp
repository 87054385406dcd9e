/*
 * Compares the typed code at once when the engine has an AccessCode, else asks AccessCheck; both
 * paths end in answer().
 */
#include "core/gate/es.h"

#include "core/engine/engine.h"
#include "core/startup/frame_pacing.h"

namespace quorvel::gate {

void Es::on_create() { startup::pace_frames(engine()); }

void Es::f() {
  if (const auto* code = engine().find_service<AccessCode>()) {
    answer(getkey.read() == code->code);
    return;
  }
  // The callback captures `this` and may run after f() has returned, hence the guard.
  engine().service<AccessCheck>().check(getkey.read(), liveness_.guard([this](bool accepted) { answer(accepted); }));
}

void Es::answer(bool accepted) {
  if (accepted) {
    showkey.write(kAccepted);
    engine().load_scene(kMainScene);
  } else {
    showkey.write(kRefused);
  }
}

void Es::ff() { showkey.write(""); }

}  // namespace quorvel::gate
