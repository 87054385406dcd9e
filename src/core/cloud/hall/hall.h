#pragma once
// The cloud layer's "hall" backend: the device reaches the room through
// the hall service (`quorvel serve`) and holds no database credentials. It
// carries exactly the device's requests: read a reaction's document, check
// one sync code, count a tap (with its moment in the timeline), note a
// speaker's video playing, and listen to the reaction documents and the
// room's switch. Every other request fails with a DatabaseError that says
// it is "not available through the hall".
//
//   cloud::hall::provide();  // once: open_database then knows "hall"
//   auto db = cloud::open_database(config, main);  // config.backend = "hall"

#include <memory>
#include <string>

#include "core/cloud/backend.h"

namespace quorvel::cloud::hall {

struct HallOptions {
  std::string url;          // wss://HOST:PORT (ws:// for a loopback host)
  std::string ca_file;      // PEM certificates to trust beyond the system's; may be empty
  std::string access_code;  // the event's, a secret
};

// Throws DatabaseError for a URL it cannot use; connects on its own thread
// at once and keeps reconnecting while it lives.
std::unique_ptr<Backend> make_hall_backend(const HallOptions& options);

// Makes open_database take backend "hall" (DatabaseConfig::hall_url,
// hall_ca and access_code). Idempotent.
void provide();

}  // namespace quorvel::cloud::hall
