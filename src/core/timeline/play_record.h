#pragma once
// The record of which speaker's video played when: while a video plays on
// this device (and the app is not in the background), each 10-second
// bucket it plays in is noted once in the database's timeline, anonymously
// (the timeline counts devices, it does not name them). Installed by the
// app; notes that fail are lost quietly, like a missed frame: they never
// stop the session. Noting stops when the subscription goes.

#include <memory>

#include "core/engine/lifetime.h"

namespace quorvel::cloud {
class Database;
}
namespace quorvel::engine {
class Engine;
}

namespace quorvel::timeline {

engine::Subscription record_plays(engine::Engine& engine, std::shared_ptr<cloud::Database> database);

}  // namespace quorvel::timeline
