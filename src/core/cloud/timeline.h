#pragma once
// What the room did over time, kept beside the documents for reports after
// the event: the counted taps of each reaction per 10-second bucket of wall
// clock (UTC), under the speaker link whose video played on the tapping
// device (empty: none), and the buckets in which a speaker's video played
// on some device. Rows are keyed by time, speaker and reaction, never by
// device; like the tallies (backend.h) each key is spread over shard rows,
// one per writer that the backend runs at once, so that a hall of phones
// tapping in the same ten seconds does not queue on one row, and the shards
// are summed on read.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvel::cloud {

inline constexpr std::int64_t kBucketSeconds = 10;

// Seconds since 1970-01-01 UTC, rounded down to the bucket's start.
std::int64_t bucket_of(std::chrono::system_clock::time_point at);

// The tap that an increment carries into its bucket.
struct TimedTap {
  std::int64_t bucket = 0;
  std::string speaker;  // the link of the video that played, or empty
  bool operator==(const TimedTap&) const = default;
};

struct TapCount {
  std::int64_t bucket = 0;
  std::string speaker;
  std::string reaction;
  std::int64_t taps = 0;
  bool operator==(const TapCount&) const = default;
};

struct PlayCount {
  std::int64_t bucket = 0;
  std::string speaker;
  std::int64_t devices = 0;  // how many devices played it in that bucket
  bool operator==(const PlayCount&) const = default;
};

// Buckets in [from, to), in order of bucket, speaker (and reaction).
struct Timeline {
  bool recorded = false;  // false: the database predates the timeline tables
  std::vector<TapCount> taps;
  std::vector<PlayCount> plays;
};

struct TimeSpan {
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  std::int64_t to = std::numeric_limits<std::int64_t>::max();
};

}  // namespace quorvel::cloud
