/*
 * Turns calls on the database interface into hall protocol requests, and the answers back into
 * documents. HallBackend holds one Session that its connections and watches share, along with the
 * counter and prefix that tap ids are made from. A HallConnection method first refuses what the
 * hall does not carry, then gives a request to Asker, which returns the expected answer type or
 * throws DatabaseError. Listening goes another way: HallWatch moves each newer room from the
 * Session into its RoomReader, whose reads then touch memory only. Connections keep references
 * into the backend, so it must outlive them.
 */
#include <algorithm>
#include <random>

#include "core/cloud/hall/hall.h"
#include "core/cloud/hall/session.h"
#include "core/cloud/json_fields.h"

namespace quorvel::cloud::hall {

namespace {

// A request waits this long for its answer, reconnections included.
constexpr auto kAnswerBound = std::chrono::seconds(15);
// The interrupt and the deadline are looked at between slices, so a closing client is noticed
// after about 20 ms and not after the whole bound.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// The collections that the hall's API reaches.
constexpr std::string_view kReactionCollection = "reaction";
constexpr std::string_view kCodeCollection = "Corvanthe";
constexpr std::string_view kRoomCollection = "room";
constexpr std::string_view kSwitchDocument = "switch";
// Must agree with the upper length that request_of in protocol.cpp sets for a check's "code"; a
// longer one would come back as a malformed message.
constexpr std::size_t kLongestCode = 256;
constexpr std::size_t kLongestSpeaker = 256;

// Being [[noreturn]], it can be the whole body of an override that has a return type.
[[noreturn]] void not_available(const std::string& what) {
  throw DatabaseError(what + " is not available through the hall");
}

std::string random_token(std::size_t length) {
  // 26 + 26 + 10 + 2 = 64 characters, each of which the protocol's token check accepts. 64 divides
  // the range of an unsigned int, so the remainder below favours none of them; an alphabet of
  // another size could lose that.
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device source;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += kChars[source() % kChars.size()];
  return out;
}

// Both parts must match: "reaction" with "heart" passes, "room" with "heart" or "reaction" with
// "Heart" does not.
bool reaction_document(const std::string& collection, const std::string& id) {
  return collection == kReactionCollection && allowed_reaction(id);
}

// Answers from the service for a worker: waits for them, bounded, and
// gives up at once when the client closes.
class Asker {
 public:
  // The session is shared and stays alive with this object, but the interrupt is only referred to
  // and must outlive it.
  Asker(std::shared_ptr<Session> session, const Interrupt& interrupt)
      : session_(std::move(session)), interrupt_(interrupt) {}

  // Expected is the answer type that fits the request. The callers in this file all pass true for
  // `again`: reads and checks change nothing when repeated, and a tap carries an id that stays the
  // same when it is sent again.
  template <class Expected>
  Expected ask(Request request, bool again) {
    std::future<Answer> answer = session_->ask(std::move(request), again);
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    while (answer.wait_for(kWaitSlice) != std::future_status::ready) {
      // Reached when either condition holds, so the interrupt is tested once more to choose the
      // message. The text spells out 15 s and has to change together with kAnswerBound.
      if (interrupt_.raised() || std::chrono::steady_clock::now() >= deadline) {
        std::string trouble = session_->trouble();
        throw DatabaseError(interrupt_.raised()
                                ? "the client closed before the hall answered"
                                : "no answer within 15 s" + (trouble.empty() ? "" : " (" + trouble + ")"));
      }
    }
    Answer got = answer.get();  // a failure raises its DatabaseError
    // A readable answer of the wrong kind falls through to the throw: a Document where Checked was
    // expected gives "the hall answered with document".
    if (auto* expected = std::get_if<Expected>(&got)) return std::move(*expected);
    throw DatabaseError("the hall answered with " + std::string(kind_name(kind_of(got))));
  }

  Session& session() { return *session_; }

 private:
  std::shared_ptr<Session> session_;
  const Interrupt& interrupt_;
};

// The device's requests, on a worker; everything else is refused.
class HallConnection final : public Connection {
 public:
  HallConnection(std::shared_ptr<Session> session, const Interrupt& interrupt, std::atomic<std::uint64_t>& taps,
                 const std::string& tap_prefix)
      : asker_(std::move(session), interrupt), taps_(taps), tap_prefix_(tap_prefix) {}

  void ensure_schema() override {}  // the service's database is set up by its organiser
  // A joined connection that answers: a read of one reaction's document.
  void ping() override { asker_.ask<Document>(Read{0, "heart"}, true); }

  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    not_available("reading the whole collection " + collection);
  }

  std::optional<StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    if (!reaction_document(collection, id)) not_available("reading " + collection + "/" + id);
    Document d = asker_.ask<Document>(Read{0, id}, true);
    // Without fields the document does not exist, and a revision sent along is dropped. An
    // existing document without a revision gets 0.
    if (!d.fields) return std::nullopt;
    return StoredDocument{id, fields_to_json(*d.fields), d.revision.value_or(0)};
  }

  IdCheck check_id(const std::string& collection, const std::optional<std::string>& id) override {
    if (collection != kCodeCollection) not_available("checking an id of " + collection);
    // A code the protocol cannot carry is never a code there; the question
    // still learns whether there are codes at all.
    const bool carried = id && id->size() <= kLongestCode;
    // For an id of 300 bytes, or none, `carried` is false and the single byte 0x7f is asked
    // instead, which fits the protocol's 1 to 256 bytes. Whatever the service says of that byte,
    // the first part of the result is then false, while c.empty is still the real answer.
    Checked c = asker_.ask<Checked>(Check{0, carried ? *id : std::string("\x7f")}, true);
    return {carried && c.exists, c.empty};
  }

  cloud::Counted increment(const std::string& collection, const std::string& id, const std::string& field,
                           std::int64_t count, const std::optional<TimedTap>& tap) override {
    // Tap has no member for a field name: the counted field is the one named like the document.
    // "heart" in reaction/heart is taken, any other field there is refused before a request is
    // made.
    if (!reaction_document(collection, id) || field != id)
      not_available("counting " + collection + "/" + id + "." + field);
    if (count != 1) not_available("counting more than one tap at once");
    const std::string speaker = tap ? tap->speaker : std::string();
    if (speaker.size() > kLongestSpeaker) throw DatabaseError("a speaker link longer than 256 bytes");
    // A tap without a moment of its own gets the current bucket. It is fixed here, before the
    // request is handed over, and does not depend on how long the answer takes.
    const std::int64_t bucket = tap ? tap->bucket : bucket_of(std::chrono::system_clock::now());
    // With the prefix "aB3_x9Qz-" the first tap is "aB3_x9Qz-1" and the next "aB3_x9Qz-2". Nine
    // characters and at least one digit stay within the protocol's 8 to 64.
    const std::string tap_id = tap_prefix_ + std::to_string(++taps_);
    // hall::Counted is the message, cloud::Counted the interface's result. Inside this namespace
    // the plain name would mean the message.
    hall::Counted c = asker_.ask<hall::Counted>(Tap{0, id, tap_id, bucket, speaker}, true);
    cloud::Counted counted;
    if (!c.exists) return counted;
    counted.revision = c.revision.value_or(0);
    // A total of "41" for heart becomes a document with the one field heart, holding the text 41;
    // a document that lacks the field becomes {}.
    counted.stored = c.total ? fields_to_json({{field, Value(*c.total)}}) : std::string("{}");
    if (c.total) counted.added = 0;
    return counted;
  }

  void write_document(const std::string& collection, const std::string& id, const std::string&) override {
    not_available("writing " + collection + "/" + id);
  }
  bool delete_document(const std::string& collection, const std::string& id) override {
    not_available("deleting " + collection + "/" + id);
  }
  std::vector<Decided> transact_batch(const std::string& collection, const std::string& id,
                                      const std::vector<const StoredTransaction*>&) override {
    not_available("a transaction on " + collection + "/" + id);
  }
  std::size_t create_missing(const std::string& collection, const std::vector<std::string>&,
                             const std::string&) override {
    not_available("creating documents of " + collection);
  }

  void note_playing(const PlayCount& play) override {
    // Unlike a tap, a play must name its speaker, so the empty text is refused too.
    if (play.speaker.empty() || play.speaker.size() > kLongestSpeaker)
      throw DatabaseError("a speaker link must be 1 to 256 bytes");
    // Sent again after a lost answer: the service notes a device's play of a
    // bucket once.
    asker_.ask<Noted>(Playing{0, play.bucket, play.speaker}, true);
  }

  Timeline read_timeline(const TimeSpan&) override { not_available("the timeline"); }

 private:
  Asker asker_;
  // Atomic and owned by the backend, so connections on different workers draw different numbers.
  std::atomic<std::uint64_t>& taps_;
  const std::string& tap_prefix_;
};

// The room as the service last pushed it.
class RoomReader final : public Connection {
 public:
  void ensure_schema() override {}
  void ping() override {}
  std::vector<StoredDocument> read_collection(const std::string& collection) override {
    if (collection != kReactionCollection) not_available("listening to " + collection);
    std::vector<StoredDocument> out;
    for (const auto& [id, fields] : room.reactions) out.push_back({id, fields_to_json(fields), revision_of(id)});
    return out;  // a std::map: in byte order of the ids
  }
  std::optional<StoredDocument> read_document(const std::string& collection, const std::string& id) override {
    // A reaction outside the allowed list, such as reaction/wow, is not answered here and is
    // refused by the test for the room's switch below.
    if (reaction_document(collection, id)) {
      const auto it = room.reactions.find(id);
      if (it == room.reactions.end()) return std::nullopt;
      return StoredDocument{id, fields_to_json(it->second), revision_of(id)};
    }
    if (collection != kRoomCollection || id != kSwitchDocument) not_available("listening to " + collection + "/" + id);
    if (!room.room_switch) return std::nullopt;
    return StoredDocument{id, fields_to_json(*room.room_switch), room.switch_revision.value_or(0)};
  }
  IdCheck check_id(const std::string&, const std::optional<std::string>&) override { not_available("a check"); }
  cloud::Counted increment(const std::string&, const std::string&, const std::string&, std::int64_t,
                           const std::optional<TimedTap>&) override {
    not_available("a tap while listening");
  }
  void write_document(const std::string&, const std::string&, const std::string&) override { not_available("writing"); }
  bool delete_document(const std::string&, const std::string&) override { not_available("deleting"); }
  std::vector<Decided> transact_batch(const std::string&, const std::string&,
                                      const std::vector<const StoredTransaction*>&) override {
    not_available("a transaction");
  }
  std::size_t create_missing(const std::string&, const std::vector<std::string>&, const std::string&) override {
    not_available("creating documents");
  }
  void note_playing(const PlayCount&) override { not_available("noting a play while listening"); }
  Timeline read_timeline(const TimeSpan&) override { not_available("the timeline"); }

  // Replaced whole by HallWatch, so the reactions, the switch and their revisions come from the
  // same push. No lock guards it: reads must not run at the same time as changed().
  Room room;

 private:
  std::int64_t revision_of(const std::string& id) const {
    const auto it = room.revisions.find(id);
    return it == room.revisions.end() ? 0 : it->second;
  }
};

class HallWatch final : public ChangeWatch {
 public:
  // Waits for the service's first push (the room as it stands), so that no
  // listener is ever handed a room that was not read.
  HallWatch(std::shared_ptr<Session> session, const Interrupt& interrupt) : session_(std::move(session)) {
    session_->listen();
    // Version 0 stands for nothing taken yet. The interrupt is checked after each unsuccessful
    // slice, so a silent service cannot hold the constructor once the client closes.
    while (!take(session_->room_after(0, std::chrono::milliseconds(25))))
      if (interrupt.raised()) throw DatabaseError("the client closed");
  }

  bool changed(std::chrono::milliseconds slice) override { return take(session_->room_after(version_, slice)); }
  Connection& reader() override { return reader_; }

 private:
  // No room, or one with the version already held, returns false and leaves the reader as it was.
  // Room and version are replaced together, so the next room_after asks from what the reader
  // really shows.
  bool take(std::optional<std::pair<Room, std::uint64_t>> now) {
    if (!now || now->second == version_) return false;
    reader_.room = std::move(now->first);
    version_ = now->second;
    return true;
  }

  std::shared_ptr<Session> session_;
  RoomReader reader_;
  std::uint64_t version_ = 0;
};

class HallBackend final : public Backend {
 public:
  // The 32-character device token lies within the protocol's 22 to 64. It is made once for each
  // backend, so every connection and watch of that backend goes by the same device.
  explicit HallBackend(const HallOptions& options)
      : session_(std::make_shared<Session>(
            SessionOptions{parse_endpoint(options.url), options.ca_file, options.access_code, random_token(32)})),
        description_("hall " + endpoint_text(parse_endpoint(options.url))),
        tap_prefix_(random_token(8) + "-") {}

  std::unique_ptr<Connection> connect(const Interrupt& interrupt) override {
    return std::make_unique<HallConnection>(session_, interrupt, taps_, tap_prefix_);
  }
  std::unique_ptr<ChangeWatch> watch(WatchMode, const Interrupt& interrupt) override {
    return std::make_unique<HallWatch>(session_, interrupt);
  }
  const std::string& describe() const override { return description_; }
  // Agrees with increment, which refuses a count other than 1.
  bool joins_increments() const override { return false; }

 private:
  static std::string endpoint_text(const Endpoint& e) {
    // Only an IPv6 host holds a colon, and brackets keep it apart from the port: "::1" and "8080"
    // give "[::1]:8080".
    return (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" + e.port;
  }
  std::shared_ptr<Session> session_;
  std::string description_;
  std::string tap_prefix_;  // tap ids differ from those of an earlier run of the same device
  std::atomic<std::uint64_t> taps_{0};
};

std::unique_ptr<Backend> make_from_config(const DatabaseConfig& config) {
  if (config.hall_url.empty()) throw DatabaseError("database: the hall needs a url");
  return make_hall_backend({config.hall_url, config.hall_ca, config.access_code});
}

}  // namespace

std::unique_ptr<Backend> make_hall_backend(const HallOptions& options) {
  // Called only for its DatabaseError, so that a bad URL fails before anything is built.
  parse_endpoint(options.url);
  return std::make_unique<HallBackend>(options);
}

void provide() { provide_backend("hall", &make_from_config); }

}  // namespace quorvel::cloud::hall
