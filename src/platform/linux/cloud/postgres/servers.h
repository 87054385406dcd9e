#pragma once
// What the PostgreSQL backend knows of its servers: what a URL says (for
// messages and the connect bound), and whether the read replica serves.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace quorvel::cloud::pg {

// What a URI says that matters here: "postgres host:port/name" for
// messages (the password and every other option stay out of it), and the
// connect bound, the URI's own connect_timeout when it sets one. Throws
// DatabaseError for a URI that libpq cannot read.
struct UrlFacts {
  std::string description;
  std::chrono::seconds connect_bound;
};
UrlFacts url_facts(const std::string& url);

// Whether the replica serves, shared by every connection of one backend.
// Thread-safe.
class Replica {
 public:
  // `read_url` empty: no replica. A malformed one is refused here, not at
  // the first read.
  Replica(std::string read_url, std::function<void(const std::string&)> note);

  const std::string& url() const { return url_; }
  std::chrono::seconds connect_bound() const { return connect_bound_; }
  bool configured() const { return !url_.empty(); }

  // False for a while after it went away.
  bool worth_trying();
  void serving();
  // One line for each time it goes away, however many reads meet it.
  void away(std::string why);

 private:
  std::string url_;
  std::chrono::seconds connect_bound_;
  std::function<void(const std::string&)> note_;
  std::mutex mutex_;
  bool away_ = false;
  std::chrono::steady_clock::time_point retry_at_;
};

}  // namespace quorvel::cloud::pg
