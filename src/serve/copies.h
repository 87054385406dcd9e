#pragma once
// The reaction documents as devices read them: this process's copy, kept
// from the room's one watch and from the totals its own taps committed, so
// that a device's read costs the database nothing. Only while the copy of
// a document is not known yet does a read wait for one database read,
// which every read arriving meanwhile shares.
//
// What a read shows is never older than a total this process has answered
// to a tap of that reaction: committed totals are merged in by (revision,
// total), and the watch is taken as it comes only when it continues what
// the copy holds. Revisions settle most of it: a later write is taken at
// once, an earlier one passed over. Of the same revision (or none), a watch
// snapshot below the copy is either older than the
// taps answered here or a write of the document (a reset, `db set`); the
// two look alike, so it is settled by one fresh read, made once every
// batch sent before that snapshot came has answered (so that the read
// holds each of them, or the write that replaced them), and merged with
// the batches sent since. Until then reads get the copy as it was.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/cloud/database.h"

namespace quorvel::serve {

// Held by a shared pointer: a read under way keeps it.
class Copies : public std::enable_shared_from_this<Copies> {
 public:
  // The document; none when it could not be read (the database is away).
  using Answer = std::function<void(const std::optional<cloud::DocumentSnapshot>&)>;

  // Only the reaction documents of the protocol are kept.
  explicit Copies(std::shared_ptr<cloud::Database> db);

  // `answer` runs at once when the copy is known, else after the read
  // that makes it known (on a thread of the database client).
  void read(const std::string& reaction, Answer answer);
  // The watch's collection "reaction" as it now stands.
  void watched(const cloud::QuerySnapshot& reactions);
  // A batch of taps of `reaction` goes to the database now: its ticket.
  std::uint64_t sending(const std::string& reaction);
  // That batch's outcome, before any tap of it is answered: the document
  // as its commit left it, or none when it failed.
  void committed(const std::string& reaction, std::uint64_t ticket, const cloud::DocumentSnapshot* document);

  // Reads sent to the database so far.
  std::int64_t database_reads() const;

 private:
  struct Copy {
    std::optional<cloud::DocumentSnapshot> served;   // none: not known yet
    std::optional<cloud::DocumentSnapshot> watched;  // what the watch last brought
    std::uint64_t next_ticket = 1;
    std::set<std::uint64_t> in_flight;
    // A fresh read wanted: the batches before this ticket answer first.
    std::optional<std::uint64_t> settle_from;
    bool reading = false;
    std::uint64_t read_from = 0;  // the ticket the read under way settles from
    // Committed while a settling is wanted or under way: ticket, document.
    std::vector<std::pair<std::uint64_t, cloud::DocumentSnapshot>> since;
    std::vector<Answer> waiting;
  };
  void take_watched(const std::string& reaction, Copy& c, cloud::DocumentSnapshot now);
  void want_settling(Copy& c);
  // Under the lock; the read it starts finishes past it.
  void settle_when_due(const std::string& reaction, Copy& c);
  void settled(const std::string& reaction, const std::optional<cloud::DocumentSnapshot>& fresh);

  const std::shared_ptr<cloud::Database> db_;
  mutable std::mutex mutex_;
  std::map<std::string, Copy, std::less<>> copies_;
  std::int64_t database_reads_ = 0;
};

// The tally in the document's field `reaction` as a whole number; none
// when it does not exist or holds no such number.
std::optional<std::int64_t> tally_of(const cloud::DocumentSnapshot& document, const std::string& reaction);

// `into` as the later of the two by (revision, tally): `from` whole when its
// revision is higher, its tally when the revisions are equal and its tally
// is higher (both numbers).
void merge_tally(cloud::DocumentSnapshot& into, const cloud::DocumentSnapshot& from, const std::string& reaction);

}  // namespace quorvel::serve
