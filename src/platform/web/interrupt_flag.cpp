// The workers' interrupt where no backend waits on a file descriptor: the
// flag alone, which a backend asks between its waits.
#include "core/cloud/backend.h"

namespace quorvel::cloud {

Interrupt::Interrupt() : fd_(-1) {}

Interrupt::~Interrupt() = default;

void Interrupt::raise() { raised_.store(true); }

}  // namespace quorvel::cloud
