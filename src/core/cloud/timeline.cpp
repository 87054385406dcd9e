#include "core/cloud/timeline.h"

namespace quorvel::cloud {

std::int64_t bucket_of(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  const std::int64_t s = seconds;
  // Rounded down for times before 1970 as well.
  return s - ((s % kBucketSeconds) + kBucketSeconds) % kBucketSeconds;
}

}  // namespace quorvel::cloud
