/*
 * Rounds a moment down to the start of its bucket and draws shard numbers from a per-thread random
 * generator.
 */
#include "platform/cloud/timeline.h"

#include <random>

#include "platform/cloud/backend.h"

namespace quorvel::cloud {

std::int64_t bucket_of(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  // With 60-second buckets, -1 becomes -1 - 59 = -60.
  const std::int64_t s = seconds;
  // Rounded down for times before 1970 as well.
  return s - ((s % kBucketSeconds) + kBucketSeconds) % kBucketSeconds;
}

int pick_timeline_shard() {
  thread_local std::minstd_rand next{std::random_device{}()};
  return static_cast<int>(next() % static_cast<unsigned>(kTimelineShards));
}

}  // namespace quorvel::cloud
