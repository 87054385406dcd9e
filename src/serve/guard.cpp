/*
 * Connections and wrong codes are counted per address in two independent objects, each under its
 * own mutex, and codes are compared through their digests. Admission counts a connection in
 * admit() and uncounts it when the last copy of the returned ticket goes. JoinGuard adds up what
 * wrong() reports, and before() turns that count into a delay or a lock.
 */
#include "serve/guard.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>

namespace quorvel::serve {

bool same_secret(std::string_view given, std::string_view secret) {
  // Digests first, so that neither length nor a prefix shows in the time.
  unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), a);
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), b);
  return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

std::shared_ptr<void> Admission::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  // A new address is inserted with a count of 0, so a refusal by the total cap erases it again;
  // the map then holds only addresses with open connections.
  auto& here = by_address_[address];
  if (total_ >= max_total_ || here >= max_per_address_) {
    if (here == 0) by_address_.erase(address);
    return nullptr;
  }
  ++total_;
  ++here;
  // The ticket owns nothing: its deleter calls release() on this Admission, which must therefore
  // outlive every ticket.
  return std::shared_ptr<void>(this, [address](void* self) { static_cast<Admission*>(self)->release(address); });
}

void Admission::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  --total_;
  auto it = by_address_.find(address);
  if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
}

int Admission::open() const {
  std::lock_guard lock(mutex_);
  return total_;
}

JoinGuard::Verdict JoinGuard::before(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_old(now);
  auto it = records_.find(address);
  if (it == records_.end()) return {};
  // At least 1, since wrong() creates and increments a record under one lock, so the shift is
  // never negative: 3 wrong codes give 250 * 4 = 1000 ms.
  const int wrong = it->second.wrong;
  if (wrong >= kAllowed) return {true, std::chrono::milliseconds(1000)};
  // 250 ms after the first wrong code, doubling to 4 s.
  const auto delay = std::chrono::milliseconds(250) * (1 << std::min(wrong - 1, 4));
  return {false, delay};
}

void JoinGuard::wrong(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& r = records_[address];
  if (r.wrong == 0) r.first = now;
  ++r.wrong;
  r.last = now;
}

// An address whose last wrong code is a window old starts afresh.
void JoinGuard::forget_old(Clock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();)
    it = now - it->second.last > kWindow ? records_.erase(it) : std::next(it);
}

}  // namespace quorvel::serve
