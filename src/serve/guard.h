#pragma once
// What keeps one client from taking the service: connections capped per
// address and in all, wrong access codes slowed down per address, and the
// code compared in constant time.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel::serve {

using Clock = std::chrono::steady_clock;

// True when the two secrets are equal; its time does not depend on where
// they differ, nor on the length of `given`.
bool same_secret(std::string_view given, std::string_view secret);

class Admission {
 public:
  Admission(int max_total, int max_per_address) : max_total_(max_total), max_per_address_(max_per_address) {}
  // A ticket held while the connection is open; null when a cap is reached.
  std::shared_ptr<void> admit(const std::string& address);
  int open() const;

 private:
  void release(const std::string& address);
  const int max_total_, max_per_address_;
  mutable std::mutex mutex_;
  int total_ = 0;
  std::map<std::string, int, std::less<>> by_address_;
};

class JoinGuard {
 public:
  // Wrong codes an address may send within kWindow before it is refused
  // unchecked until its oldest one leaves the window.
  static constexpr int kAllowed = 8;
  static constexpr std::chrono::seconds kWindow{60};

  struct Verdict {
    bool locked = false;                // refuse without checking the code
    std::chrono::milliseconds delay{};  // wait this long before answering
  };
  Verdict before(const std::string& address, Clock::time_point now);
  void wrong(const std::string& address, Clock::time_point now);

 private:
  struct Record {
    int wrong = 0;
    Clock::time_point first, last;
  };
  void forget_old(Clock::time_point now);
  std::mutex mutex_;
  std::map<std::string, Record, std::less<>> records_;
};

}  // namespace quorvel::serve
