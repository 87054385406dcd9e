#pragma once
// The entry gate: compares the typed code with the configured access code
// and opens the main scene, or shows its refusal.

#include <string>

#include "board/text_slot.h"
#include "platform/engine/behaviour.h"

namespace quorvel::gate {

// The configured access code, provided to the engine as a service by the app.
struct AccessCode {
  std::string code;
};

inline constexpr const char* kMainScene = "Quorvel";
inline constexpr const char* kAccepted = "Got it";
inline constexpr const char* kRefused = "No Credential";

class Es final : public engine::Behaviour {
 public:
  board::TextSlot getkey;   // the code as typed
  board::TextSlot showkey;  // the gate's message

  void on_create() override;
  void f();   // submit
  void ff();  // empty the message
};

}  // namespace quorvel::gate
