// What the platforms' Sessions share: the pause before a reconnection.
#include "core/cloud/hall/session.h"

#include <algorithm>

namespace quorvel::cloud::hall {

std::chrono::milliseconds reconnect_pause(int attempt, double unit) {
  auto full = kFirstPause;
  for (int i = 0; i < attempt && full < kLongestPause; ++i) full *= 2;
  full = std::min(full, kLongestPause);
  return std::chrono::milliseconds(static_cast<long>(static_cast<double>(full.count()) * (0.75 + 0.5 * unit)));
}

}  // namespace quorvel::cloud::hall
