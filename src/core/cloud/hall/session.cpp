// What the platforms' Sessions share: the pause before a reconnection,
// and what other threads read of them (their Standing).
#include "core/cloud/hall/session.h"

#include <algorithm>

#include "core/cloud/hall/standing.h"

namespace quorvel::cloud::hall {

std::chrono::milliseconds reconnect_pause(int attempt, double unit) {
  auto full = kFirstPause;
  for (int i = 0; i < attempt && full < kLongestPause; ++i) full *= 2;
  full = std::min(full, kLongestPause);
  return std::chrono::milliseconds(static_cast<long>(static_cast<double>(full.count()) * (0.75 + 0.5 * unit)));
}

std::optional<std::pair<Room, std::uint64_t>> Session::room_after(std::uint64_t version,
                                                                  std::chrono::milliseconds bound) {
  return standing_->room_after(version, bound);
}

std::string Session::trouble() const { return standing_->trouble(); }

std::uint64_t Session::joins() const { return standing_->joins(); }

}  // namespace quorvel::cloud::hall
