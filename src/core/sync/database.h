#pragma once
// Sync-code verification: `h` asks the code collection whether it holds
// the code in `nom` (and whether it holds any code at all) and, on the main
// thread once the answer has come, writes the outcome; `g` empties the sync
// message and the panel state.

#include <string>

#include "core/board/text_slot.h"
#include "core/cloud/database.h"
#include "core/engine/behaviour.h"
#include "core/engine/lifetime.h"
#include "core/sync/code_collection.h"

namespace quorvel::sync {

inline constexpr const char* kSynced = "You have successfully synced you phone";
inline constexpr const char* kActivate = "ACTIVATE";
inline constexpr const char* kWrong = "wrong";
inline constexpr const char* kReadAll = "Read all data from the users collection.";

class Database final : public engine::Behaviour {
 public:
  board::TextSlot nom;   // the sync code; a refusal empties it
  board::TextSlot nom2;  // the sync message
  board::TextSlot nom3;  // the code, once found
  board::TextSlot nom4;  // the sync result
  board::TextSlot nom5;  // the panel state
  std::string c;         // read and written by nothing

  void h();
  void g();

 private:
  void compare(const std::string& asked, const cloud::IdCheck& check);
  void succeed();
  engine::Liveness liveness_;
};

}  // namespace quorvel::sync
