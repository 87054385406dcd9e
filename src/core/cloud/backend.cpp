/*
 * Holds the parts of a connection that do not depend on the database behind it. Single
 * transactions and merges are built on the backend's transact_batch, and decide_in_turn applies a
 * batch's decisions in memory.
 */
#include "core/cloud/backend.h"

#include <utility>

#include "core/cloud/database.h"
#include "core/cloud/json_fields.h"

namespace quorvel::cloud {

bool decide_in_turn(std::optional<std::string>& stored, const std::vector<const StoredTransaction*>& decisions,
                    std::vector<Decided>& outcomes) {
  bool wrote = false;
  outcomes.assign(decisions.size(), Decided{});
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    try {
      // `stored` changes after a decision has returned, so one that throws leaves it as it was and
      // the next decision continues from there.
      if (auto next = (*decisions[i])(stored)) {
        stored = std::move(next);
        wrote = true;
      }
      outcomes[i].committed = stored;
    } catch (...) {
      outcomes[i].error = std::current_exception();
    }
  }
  return wrote;
}

std::optional<std::string> Connection::transact(const std::string& collection, const std::string& id,
                                                const StoredTransaction& decide) {
  // A batch of one, so exactly one outcome comes back.
  Decided outcome = transact_batch(collection, id, {&decide}).front();
  if (outcome.error) std::rethrow_exception(outcome.error);
  return outcome.committed;
}

std::vector<Counted> Connection::increment_all(const std::vector<IncrementOf>& increments) {
  std::vector<Counted> counted;
  for (const auto& i : increments) counted.push_back(increment(i.collection, i.id, i.field, i.count, i.tap));
  return counted;
}

bool Connection::merge_document(const std::string& collection, const std::string& id, const std::string& patch_json) {
  bool found = false;
  transact(collection, id, [&](const std::optional<std::string>& stored) -> std::optional<std::string> {
    // Set inside the decision, which has run by the time transact() returns; a failed merge
    // throws, so false means just a missing document.
    found = stored.has_value();
    if (!found) return std::nullopt;
    return merge_json(*stored, patch_json, collection + "/" + id);
  });
  return found;
}

}  // namespace quorvel::cloud
