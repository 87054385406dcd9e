#pragma once
// A device's end of the hall for tests: a blocking Beast WebSocket client,
// plain or over TLS (trusting one certificate file).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/cloud/hall/protocol.h"

namespace quorvel::serve::testing {

class HallClient {
 public:
  // Connects to 127.0.0.1:port and opens the hall; throws when it cannot.
  // `trusted`: a PEM certificate to trust (TLS), or empty (plain).
  explicit HallClient(int port, const std::filesystem::path& trusted = {});
  ~HallClient();
  HallClient(const HallClient&) = delete;
  HallClient& operator=(const HallClient&) = delete;

  void send_text(const std::string& text);
  void send(const cloud::hall::Request& request) { send_text(cloud::hall::write_request(request)); }
  // The next message; throws when the connection ends or nothing comes in
  // `within`.
  std::string receive_text(std::chrono::milliseconds within = std::chrono::seconds(10));
  cloud::hall::Answer receive(std::chrono::milliseconds within = std::chrono::seconds(10));
  // The next answer that is not a room push.
  cloud::hall::Answer answer(std::chrono::milliseconds within = std::chrono::seconds(10));
  cloud::hall::Answer ask(const cloud::hall::Request& request) {
    send(request);
    return answer();
  }
  void join(const std::string& device, const std::string& code = "40917735521");
  // Ends the connection at once (no close frame).
  void cut();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// True when the connection ends from the service's side before it stays
// silent for `quiet` (what comes meanwhile is passed over).
bool closed_by_the_service(HallClient& client, std::chrono::milliseconds quiet);

// `answer` with no revision in a document or a count: what a test compares
// when the revision depends on the database.
cloud::hall::Answer without_revision(cloud::hall::Answer answer);

// "dev_" and 20 characters from n.
std::string device_id(int n);

}  // namespace quorvel::serve::testing
