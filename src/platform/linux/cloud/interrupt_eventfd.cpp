// The workers' interrupt on Linux: an eventfd that a connection waiting for
// its server polls beside its socket.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "core/cloud/backend.h"
#include "core/cloud/database.h"

namespace quorvel::cloud {

Interrupt::Interrupt() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw DatabaseError("database: cannot make the workers' interrupt");
}

Interrupt::~Interrupt() { ::close(fd_); }

void Interrupt::raise() {
  if (raised_.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace quorvel::cloud
