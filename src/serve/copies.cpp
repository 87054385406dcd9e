/*
 * Keeps one copy per reaction and feeds it from three sources: watch snapshots, committed batches
 * and fresh database reads. A batch takes a ticket from sending before it goes and hands it back
 * to committed when it answers, and the tickets tell which commits a fresh read must already hold.
 * When a snapshot cannot be ordered against the copy, want_settling notes the next ticket and
 * settle_when_due starts a read once the lower tickets have answered. settled then merges later
 * commits over that read and releases the waiting readers, whose answers run outside the lock.
 */
#include "serve/copies.h"

#include <algorithm>
#include <charconv>

#include "core/cloud/hall/protocol.h"

namespace quorvel::serve {

std::optional<std::int64_t> tally_of(const cloud::DocumentSnapshot& document, const std::string& reaction) {
  const auto it = document.fields().find(reaction);
  if (it == document.fields().end()) return std::nullopt;
  const std::string text = cloud::value_text(it->second);
  std::int64_t n = 0;
  // from_chars stops at the first character that is no digit, so "12a" yields 12 but is refused
  // because the end was not reached. A number too large for 64 bits is reported in error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void merge_tally(cloud::DocumentSnapshot& into, const cloud::DocumentSnapshot& from, const std::string& reaction) {
  if (from.revision() != into.revision()) {
    if (from.revision() > into.revision()) into = from;
    return;
  }
  const auto have = tally_of(into, reaction), got = tally_of(from, reaction);
  if (!have || !got || *got <= *have) return;
  // At equal revisions only this reaction's field is replaced: a tally of 10 meeting one of 12
  // becomes 12, and the other fields of `into` stay.
  cloud::Fields fields = into.fields();
  fields[reaction] = from.fields().find(reaction)->second;
  into = cloud::DocumentSnapshot(into.id(), std::move(fields), into.revision());
}

namespace {
// The watch continues the copy: the same document, its tally not lower.
bool continues(const cloud::DocumentSnapshot& copy, const cloud::DocumentSnapshot& now, const std::string& reaction) {
  if (!copy.exists() || !now.exists()) return false;
  const auto have = tally_of(copy, reaction), got = tally_of(now, reaction);
  return have && got && *got >= *have;
}

bool same(const cloud::DocumentSnapshot& a, const cloud::DocumentSnapshot& b) {
  return a.exists() == b.exists() && a.fields() == b.fields() && a.revision() == b.revision();
}
}  // namespace

Copies::Copies(std::shared_ptr<cloud::Database> db) : db_(std::move(db)) {
  // The map gains no entries after this, so sending and committed throw from at() for a reaction
  // outside the protocol.
  for (auto r : cloud::hall::kReactions) copies_.try_emplace(std::string(r));
}

void Copies::read(const std::string& reaction, Answer answer) {
  std::optional<cloud::DocumentSnapshot> now;
  {
    std::lock_guard lock(mutex_);
    auto it = copies_.find(reaction);
    if (it == copies_.end()) throw std::logic_error("serve: no copy of reaction " + reaction);
    Copy& c = it->second;
    if (!c.served) {
      c.waiting.push_back(std::move(answer));
      // The first reader asks for a read and later ones join it. After a failed read neither flag
      // is set, so the next reader asks again.
      if (!c.reading && !c.settle_from) want_settling(c);
      settle_when_due(reaction, c);
      return;
    }
    // Copied under the lock and answered after it, so that the callback may call this object again
    // without a deadlock.
    now = c.served;
  }
  answer(now);
}

void Copies::watched(const cloud::QuerySnapshot& reactions) {
  std::lock_guard lock(mutex_);
  for (auto& [reaction, c] : copies_) {
    const auto& docs = reactions.documents();
    const std::string& id = reaction;  // a lambda may not capture a structured binding (clang 14)
    const auto found = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return d.id() == id; });
    // A reaction missing from the result is passed on as a document that does not exist, so that
    // its removal is noticed.
    take_watched(reaction, c, found != docs.end() ? *found : cloud::DocumentSnapshot(reaction, std::nullopt));
  }
}

void Copies::take_watched(const std::string& reaction, Copy& c, cloud::DocumentSnapshot now) {
  // A repeat of the last snapshot is dropped, so one that is still being settled does not ask for
  // a second read.
  if (c.watched && same(*c.watched, now)) return;
  c.watched = now;
  if (c.served && same(*c.served, now)) return;
  // Revisions order what the watch brings: a later write (a reset) is
  // taken at once, an earlier one passed over.
  if (c.served && now.revision() != 0 && now.revision() != c.served->revision()) {
    if (now.revision() > c.served->revision()) c.served = std::move(now);
    return;
  }
  // Here the revisions are equal or the new one is 0, so the tally decides: 12 after 10 is taken,
  // while 8 after 10 goes on to a settling read.
  if (c.served && continues(*c.served, now, reaction)) {
    c.served = std::move(now);
    return;
  }
  want_settling(c);
  settle_when_due(reaction, c);
}

// What was committed before this ticket the fresh read will hold (or the
// write that replaced it).
void Copies::want_settling(Copy& c) { c.settle_from = c.next_ticket; }

std::uint64_t Copies::sending(const std::string& reaction) {
  std::lock_guard lock(mutex_);
  Copy& c = copies_.at(reaction);
  const auto ticket = c.next_ticket++;
  c.in_flight.insert(ticket);
  return ticket;
}

void Copies::committed(const std::string& reaction, std::uint64_t ticket, const cloud::DocumentSnapshot* document) {
  std::lock_guard lock(mutex_);
  Copy& c = copies_.at(reaction);
  // A failed batch must come here too, with a null document, or its ticket would hold back
  // settling.
  c.in_flight.erase(ticket);
  if (document) {
    if (c.served) merge_tally(*c.served, *document, reaction);
    // Kept because the fresh read may have been made before this commit and would otherwise take
    // its taps away again.
    if (c.settle_from || c.reading) c.since.emplace_back(ticket, *document);
  }
  settle_when_due(reaction, c);
}

void Copies::settle_when_due(const std::string& reaction, Copy& c) {
  if (c.reading || !c.settle_from) return;
  // The set is sorted, so its first ticket is the oldest. With settle_from at 7 and tickets 5 and
  // 8 in flight, the read waits for 5 but not for 8.
  if (!c.in_flight.empty() && *c.in_flight.begin() < *c.settle_from) return;
  c.reading = true;
  c.read_from = *c.settle_from;
  // Cleared so that a snapshot arriving during the read can ask for another one, which settled
  // then starts.
  c.settle_from.reset();
  std::erase_if(c.since, [&](const auto& s) { return s.first < c.read_from; });
  ++database_reads_;
  // The read's continuation runs on a worker, never here under the lock.
  db_->collection("reaction")
      .document(reaction)
      .get()
      .continue_with([self = shared_from_this(), reaction](const cloud::Task<cloud::DocumentSnapshot>& t) {
        std::optional<cloud::DocumentSnapshot> fresh;
        try {
          fresh = t.result();
        } catch (...) {
          // Not known: the reads waiting are answered "unavailable".
        }
        self->settled(reaction, fresh);
      });
}

void Copies::settled(const std::string& reaction, const std::optional<cloud::DocumentSnapshot>& fresh) {
  std::vector<Answer> waiting;
  std::optional<cloud::DocumentSnapshot> now;
  {
    std::lock_guard lock(mutex_);
    Copy& c = copies_.at(reaction);
    c.reading = false;
    if (fresh) {
      cloud::DocumentSnapshot base = *fresh;
      for (const auto& [ticket, document] : c.since)
        if (ticket >= c.read_from) merge_tally(base, document, reaction);
      c.served = std::move(base);
    }
    // A settling asked for during this read still needs the commits from its own ticket on; the
    // older ones will be in its read.
    if (c.settle_from) {
      std::erase_if(c.since, [&](const auto& s) { return s.first < *c.settle_from; });
    } else {
      c.since.clear();
    }
    now = c.served;
    waiting.swap(c.waiting);
    settle_when_due(reaction, c);
  }
  for (auto& answer : waiting) answer(now);
}

std::int64_t Copies::database_reads() const {
  std::lock_guard lock(mutex_);
  return database_reads_;
}

}  // namespace quorvel::serve
