#pragma once
// The entry gate: compares the typed code with the configured access code
// and opens the main scene, or shows its refusal. A device that holds no
// access code (the page: whatever a page holds can be read) has the code
// checked where it is kept instead, and answers when the check does.

#include <functional>
#include <string>

#include "core/board/text_slot.h"
#include "core/engine/behaviour.h"
#include "core/engine/lifetime.h"

namespace quorvel::gate {

// The configured access code, provided to the engine as a service by the app.
struct AccessCode {
  std::string code;
};

// Where a typed code is checked when the device holds no AccessCode (the
// page asks the hall service's join). `answer` is called once, with true
// for the event's code, on the main thread in the main-queue stage.
struct AccessCheck {
  std::function<void(const std::string& typed, std::function<void(bool)> answer)> check;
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

 private:
  void answer(bool accepted);
  engine::Liveness liveness_;
};

}  // namespace quorvel::gate
