/*
 * Turns a connection URL into a message label and connect bound, and tracks whether the read
 * replica is up. Callers ask worth_trying() first, then report the outcome through serving() or
 * away(). One mutex guards the state those three share.
 */
#include "platform/linux/cloud/postgres/servers.h"

#include <libpq-fe.h>

#include <algorithm>
#include <utility>

#include "core/cloud/database.h"
#include "platform/linux/cloud/postgres/link.h"

namespace quorvel::cloud::pg {
namespace {

constexpr auto kReplicaRetry = std::chrono::seconds(5);

}  // namespace

UrlFacts url_facts(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    throw DatabaseError("database: the postgres URL is not a valid libpq URI");
  }
  std::string host = "localhost", port = "5432", name;
  UrlFacts facts{{}, kConnectBound};
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // Options the URL leaves out have a null val, so the defaults above stand.
    if (o->val == nullptr) continue;
    const std::string key = o->keyword;
    if (key == "host" || key == "hostaddr")
      host = o->val;
    else if (key == "port")
      port = o->val;
    else if (key == "dbname")
      name = o->val;
    else if (key == "connect_timeout")
      facts.connect_bound = connect_seconds(o->val);
  }
  PQconninfoFree(options);
  facts.description = "postgres " + host + ":" + port + "/" + name;
  return facts;
}

// The bound is computed from url_, initialised first, because read_url has been moved from by
// then.
Replica::Replica(std::string read_url, std::function<void(const std::string&)> note)
    : url_(std::move(read_url)),
      connect_bound_(url_.empty() ? kConnectBound : url_facts(url_).connect_bound),
      note_(std::move(note)) {}

bool Replica::worth_trying() {
  std::lock_guard lock(mutex_);
  return !away_ || std::chrono::steady_clock::now() >= retry_at_;
}

void Replica::serving() {
  std::lock_guard lock(mutex_);
  away_ = false;
}

void Replica::away(std::string why) {
  // libpq's messages span lines: the log's line takes one.
  std::replace_if(
      why.begin(), why.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  {
    std::lock_guard lock(mutex_);
    // Every failure moves the retry, but only the first since serving() is noted: failures at 0 s
    // and 6 s give one note and a retry at 11 s.
    retry_at_ = std::chrono::steady_clock::now() + kReplicaRetry;
    if (std::exchange(away_, true)) return;
  }
  // Runs after the lock is released, so a slow note does not block other connections.
  if (note_) note_("database: the read replica cannot be reached (" + why + "); reading from the primary");
}

}  // namespace quorvel::cloud::pg
