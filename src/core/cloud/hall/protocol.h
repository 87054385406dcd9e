#pragma once
// The hall protocol: what a device and the hall service (`quorvel serve`)
// say to each other, one JSON object per WebSocket text frame at kPath.
// Every message kind stands in kKinds; reading refuses what breaks a rule
// with one line fit to answer as an error, and writing makes every message
// of both directions. No sockets here.
//
//   auto got = hall::parse_request(frame);
//   if (auto* refused = std::get_if<hall::Refused>(&got)) send(hall::write_answer(hall::Error{refused->id,
//   refused->error}));

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/cloud/value.h"

namespace quorvel::cloud::hall {

// The largest message either end takes, in bytes.
inline constexpr std::size_t kMessageCap = 4096;
// Where the service takes WebSocket connections.
inline constexpr std::string_view kPath = "/hall";

enum class Kind {
  join,
  read,
  check,
  tap,
  playing,
  listen,
  joined,
  document,
  checked,
  counted,
  noted,
  listening,
  room,
  error
};

struct KindInfo {
  Kind kind;
  std::string_view name;
  bool request;  // sent by the device (else by the service)
};

inline constexpr KindInfo kKinds[] = {
    {Kind::join, "join", true},        {Kind::read, "read", true},          {Kind::check, "check", true},
    {Kind::tap, "tap", true},          {Kind::playing, "playing", true},    {Kind::listen, "listen", true},
    {Kind::joined, "joined", false},   {Kind::document, "document", false}, {Kind::checked, "checked", false},
    {Kind::counted, "counted", false}, {Kind::noted, "noted", false},       {Kind::listening, "listening", false},
    {Kind::room, "room", false},       {Kind::error, "error", false},
};

// The reaction documents (collection "reaction") that the API reaches.
inline constexpr std::string_view kReactions[] = {"angry", "haha", "heart", "like", "sad"};
bool allowed_reaction(std::string_view reaction);

// The error lines of the protocol; the others are "malformed: ...", "unknown
// kind: ..." and the reasons below.
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kTooFast = "too fast";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kNotJoined = "not joined";
inline constexpr std::string_view kTooLarge = "too large";
inline constexpr std::string_view kNotAllowed = "not allowed";

// Requests (device -> service); `id` is positive, echoed in the answer.
struct Join {
  std::int64_t id = 0;
  std::string code;    // the event's access code
  std::string device;  // 22..64 of [A-Za-z0-9_-], kept across reconnections
  bool operator==(const Join&) const = default;
};
struct Read {
  std::int64_t id = 0;
  std::string reaction;
  bool operator==(const Read&) const = default;
};
struct Check {
  std::int64_t id = 0;
  std::string code;  // a sync code: 1..256 bytes of UTF-8, no NUL
  bool operator==(const Check&) const = default;
};
struct Tap {
  std::int64_t id = 0;
  std::string reaction;
  std::string tap;  // 8..64 of [A-Za-z0-9_-]: the same when the tap is sent again
  std::int64_t bucket = 0;
  std::string speaker;  // at most 256 bytes; "" none
  bool operator==(const Tap&) const = default;
};
struct Playing {
  std::int64_t id = 0;
  std::int64_t bucket = 0;
  std::string speaker;  // 1..256 bytes
  bool operator==(const Playing&) const = default;
};
struct Listen {
  std::int64_t id = 0;
  bool operator==(const Listen&) const = default;
};
using Request = std::variant<Join, Read, Check, Tap, Playing, Listen>;

// Answers and pushes (service -> device).
struct Joined {
  std::int64_t id = 0;
  bool operator==(const Joined&) const = default;
};
// `revision`: the document's (cloud::DocumentSnapshot::revision), so that
// a device orders totals by (revision, total); none from a service that
// does not send it (read as 0).
struct Document {
  std::int64_t id = 0;
  std::optional<Fields> fields;  // none: the document does not exist
  std::optional<std::int64_t> revision;
  bool operator==(const Document&) const = default;
};
struct Checked {
  std::int64_t id = 0;
  bool exists = false;
  bool empty = false;  // the code collection holds no code at all
  bool operator==(const Checked&) const = default;
};
struct Counted {
  std::int64_t id = 0;
  bool exists = true;                // false: no such document, nothing counted
  std::optional<std::string> total;  // the committed total; none: the document lacks the field
  std::optional<std::int64_t> revision;
  bool operator==(const Counted&) const = default;
};
struct Noted {
  std::int64_t id = 0;
  bool operator==(const Noted&) const = default;
};
struct Listening {
  std::int64_t id = 0;
  bool operator==(const Listening&) const = default;
};
struct Room {
  std::map<std::string, Fields, std::less<>> reactions;        // by document id, every one present
  std::optional<Fields> room_switch;                           // room/switch; none: it does not exist
  std::map<std::string, std::int64_t, std::less<>> revisions;  // by document id; a missing one reads as 0
  std::optional<std::int64_t> switch_revision;
  bool operator==(const Room&) const = default;
};
struct Error {
  std::optional<std::int64_t> id;  // none: the message had none or could not be read
  std::string error;               // one line
  bool operator==(const Error&) const = default;
};
using Answer = std::variant<Joined, Document, Checked, Counted, Noted, Listening, Room, Error>;

// A message that was not read: the id when it could be read, and the line
// to answer with.
struct Refused {
  std::optional<std::int64_t> id;
  std::string error;
  bool operator==(const Refused&) const = default;
};

std::variant<Request, Refused> parse_request(std::string_view text);
std::variant<Answer, Refused> parse_answer(std::string_view text);

// Never throw: text that is not UTF-8 is written with replacement
// characters, a double that is not finite as null.
std::string write_request(const Request& request);
std::string write_answer(const Answer& answer);

Kind kind_of(const Request& request);
Kind kind_of(const Answer& answer);
std::string_view kind_name(Kind kind);

}  // namespace quorvel::cloud::hall
