#include "gate/es.h"

#include "platform/engine/engine.h"
#include "startup/frame_pacing.h"

namespace quorvel::gate {

void Es::on_create() { startup::pace_frames(engine()); }

void Es::f() {
  if (getkey.read() == engine().service<AccessCode>().code) {
    showkey.write(kAccepted);
    engine().load_scene(kMainScene);
  } else {
    showkey.write(kRefused);
  }
}

void Es::ff() { showkey.write(""); }

}  // namespace quorvel::gate
