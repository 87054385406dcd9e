#pragma once
// The empty behaviour: no fields, nothing to do at any moment.

#include "core/engine/behaviour.h"

namespace quorvel::board {

class NewBehaviourScript final : public engine::Behaviour {};

}  // namespace quorvel::board
