// The hall protocol's messages: every kind written and read back, the
// texts devices and the service send read as meant, and every broken rule
// refused with its one line (and the id, when it could be read).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/cloud/hall/protocol.h"

namespace quorvel::cloud::hall {
namespace {

// Checks the hall's JSON messages in both directions. Sample messages go through a writer and then
// its matching parser and must come back equal, while hand-written texts go to the parsers alone,
// so that a mistake shared by writer and parser still shows. A parser returns a variant holding
// either the typed message or a Refused, which pairs an optional id with one line of text; the
// tests check which of the two is held before they unwrap it. The tests share nothing but
// constants, so their order does not matter.
const std::string kDevice = "dev_0123456789abcdefghij";  // 24 characters

// The values sit at the edges of the rules: 9223372036854775807 is the largest id a signed 64-bit
// integer holds, "t_______" has the 8 bytes a tap needs at least, a bucket may be negative, and a
// tap's speaker may be empty although a playing message's may not. The second Check carries text
// beyond ASCII.
const std::vector<Request> kRequests = {
    Join{1, "40917735521", kDevice},
    Read{2, "heart"},
    Check{3, "A1B2C3"},
    Check{3, "caf\u00e9 \u2603"},
    Tap{4, "heart", "tap-0001", 178345678, "https://event.example.org/#/speaker/01"},
    Tap{9223372036854775807, "sad", "t_______", -5, ""},
    Playing{5, 178345678, "https://event.example.org/#/speaker/01"},
    Listen{6},
};

// Optional parts appear both absent and present, with revision 0 among them, since "no revision"
// and "revision 0" must stay apart on the wire. Counted likewise has to keep three states
// distinct: no document, a document without a total, and a document with one. The mixed Fields
// hold -3 as an integer and 2.5 as a double, so a number that changed its type on the way would
// compare unequal.
const std::vector<Answer> kAnswers = {
    Joined{1},
    Document{2, Fields{{"heart", std::string("41")}}, std::nullopt},
    Document{2, Fields{{"heart", std::string("41")}}, 17},
    Document{2, Fields{{"a", std::monostate{}}, {"b", true}, {"c", std::int64_t{-3}}, {"d", 2.5}}, std::nullopt},
    Document{2, std::nullopt, std::nullopt},
    Document{2, std::nullopt, 0},
    Checked{3, true, false},
    Checked{3, false, true},
    Counted{4, true, std::string("42"), std::nullopt},
    Counted{4, true, std::string("42"), 9223372036854775807},
    Counted{4, false, std::nullopt, std::nullopt},
    Counted{4, true, std::nullopt, std::nullopt},
    Counted{4, true, std::nullopt, 3},
    Noted{5},
    Listening{6},
    Room{{{"angry", {{"angry", std::string("3")}}}, {"sad", {{"sad", std::string("0")}}}},
         Fields{{"reactions", std::string("on")}},
         {},
         std::nullopt},
    Room{{{"angry", {{"angry", std::string("3")}}}}, Fields{{"reactions", std::string("on")}}, {{"angry", 12}}, 4},
    Room{{}, std::nullopt, {}, std::nullopt},
    Error{7, "too fast"},
    Error{std::nullopt, "malformed: not valid JSON"},
};

TEST(HallProtocol, EveryMessageReadsBackAsWritten) {
  for (const auto& request : kRequests) {
    const auto text = write_request(request);
    // A request longer than the cap would be refused as "too large" by the parser, so the writer's
    // output has to fit for every sample.
    ASSERT_LE(text.size(), kMessageCap);
    const auto got = parse_request(text);
    // The streamed part is evaluated only when the assertion fails, which is exactly when a
    // Refused is held; on success std::get<Refused> would throw.
    ASSERT_TRUE(std::holds_alternative<Request>(got)) << text << ": " << std::get<Refused>(got).error;
    EXPECT_EQ(std::get<Request>(got), request) << text;
    // The round trip alone would still pass if both ends agreed on a wrong kind, so the text
    // itself is searched for the name. The search expects no space after the colon, which ties it
    // to the writer's compact form.
    EXPECT_NE(text.find("\"kind\":\"" + std::string(kind_name(kind_of(request))) + "\""), std::string::npos) << text;
  }
  for (const auto& answer : kAnswers) {
    const auto text = write_answer(answer);
    const auto got = parse_answer(text);
    ASSERT_TRUE(std::holds_alternative<Answer>(got)) << text << ": " << std::get<Refused>(got).error;
    EXPECT_EQ(std::get<Answer>(got), answer) << text;
    EXPECT_NE(text.find("\"kind\":\"" + std::string(kind_name(kind_of(answer))) + "\""), std::string::npos) << text;
  }
}

TEST(HallProtocol, TheTextsBothEndsSendReadAsMeant) {
  // These texts are written by hand, so they pin the member names themselves. The second puts kind
  // last, because the order of members in an object must not matter. The raw strings around
  // kDevice are closed and reopened to splice the constant in.
  const std::pair<std::string, Request> requests[] = {
      {R"({"kind":"join","id":1,"code":"40917735521","device":")" + kDevice + R"("})", Join{1, "40917735521", kDevice}},
      {R"({"id":2,"reaction":"heart","kind":"read"})", Read{2, "heart"}},
      {R"({"kind":"tap","id":4,"reaction":"heart","tap":"abcdefgh","bucket":178345678,"speaker":""})",
       Tap{4, "heart", "abcdefgh", 178345678, ""}},
      // Members a later version may add are passed over.
      {R"({"kind":"listen","id":6,"since":12})", Listen{6}},
  };
  for (const auto& [text, request] : requests) {
    const auto got = parse_request(text);
    ASSERT_TRUE(std::holds_alternative<Request>(got)) << text << ": " << std::get<Refused>(got).error;
    EXPECT_EQ(std::get<Request>(got), request) << text;
  }
  // The short forms matter here: counted without an exists member means the document exists, and a
  // null total then means it has no readable total. A document with exists false needs no fields,
  // and an error may carry a null id, which reads as no id.
  const std::pair<std::string, Answer> answers[] = {
      {R"({"kind":"document","id":2,"exists":true,"fields":{"heart":"41"}})",
       Document{2, Fields{{"heart", std::string("41")}}, std::nullopt}},
      {R"({"kind":"document","id":2,"exists":true,"fields":{"heart":"41"},"revision":5})",
       Document{2, Fields{{"heart", std::string("41")}}, 5}},
      {R"({"kind":"document","id":2,"exists":false})", Document{2, std::nullopt, std::nullopt}},
      {R"({"kind":"counted","id":4,"total":"42"})", Counted{4, true, std::string("42"), std::nullopt}},
      {R"({"kind":"counted","id":4,"total":"42","revision":5})", Counted{4, true, std::string("42"), 5}},
      {R"({"kind":"counted","id":4,"exists":false})", Counted{4, false, std::nullopt, std::nullopt}},
      {R"({"kind":"counted","id":4,"total":null})", Counted{4, true, std::nullopt, std::nullopt}},
      {R"({"kind":"room","reactions":{"angry":{"angry":"3"}},"switch":{"reactions":"on"}})",
       Room{{{"angry", {{"angry", std::string("3")}}}}, Fields{{"reactions", std::string("on")}}, {}, std::nullopt}},
      {R"({"kind":"room","reactions":{"angry":{"angry":"3"}},"switch":null,"revisions":{"angry":7},)"
       R"("switch_revision":2})",
       Room{{{"angry", {{"angry", std::string("3")}}}}, std::nullopt, {{"angry", 7}}, 2}},
      {R"({"kind":"error","id":null,"error":"too large"})", Error{std::nullopt, "too large"}},
  };
  for (const auto& [text, answer] : answers) {
    const auto got = parse_answer(text);
    ASSERT_TRUE(std::holds_alternative<Answer>(got)) << text << ": " << std::get<Refused>(got).error;
    EXPECT_EQ(std::get<Answer>(got), answer) << text;
  }
}

// Pairs a text with the exact refusal expected for it; the id in it is nullopt where the parser
// could not read a valid one.
struct RefusedCase {
  std::string text;
  Refused refused;
};

TEST(HallProtocol, ARequestThatBreaksARuleIsRefusedWithItsOneLine) {
  // Left without its closing brace on purpose: a case appends either "}" alone, so that the tap is
  // missing, or a bad tap member and then the brace.
  const std::string tap = R"({"kind":"tap","id":4,"reaction":"heart","bucket":1,"speaker":"")";
  // The expected ids show how far the parser gets. Broken JSON yields no id even if one stands in
  // the text, but {"id":2} is refused for its missing kind with id 2. An unknown kind is echoed
  // with its 40 characters cut to 32 and its line break turned into "?". Bad values break one rule
  // at a time: "dev 0123456789abcdefghij" is 24 bytes long, so only its space is wrong, and
  // 9223372036854775808 is one above the 64-bit maximum. A bucket of 1e3 is refused although its
  // value is whole.
  const RefusedCase cases[] = {
      {"", {std::nullopt, "malformed: not valid JSON"}},
      {R"({"kind":"read","id":2,)", {std::nullopt, "malformed: not valid JSON"}},
      {"{\"kind\":\"check\",\"id\":3,\"code\":\"\xff\"}", {std::nullopt, "malformed: not valid JSON"}},
      {R"(["read"])", {std::nullopt, "malformed: not a JSON object"}},
      {R"({"id":2})", {2, "malformed: kind missing"}},
      {R"({"kind":7,"id":2})", {2, "malformed: kind is not a text"}},
      {R"({"kind":"delete","id":2})", {2, "unknown kind: delete"}},
      {R"({"kind":"joined","id":2})", {2, "unknown kind: joined"}},
      {R"({"kind":"0123456789012345678901234567890123456789","id":2})",
       {2, "unknown kind: 01234567890123456789012345678901"}},
      {"{\"kind\":\"a\\nb\",\"id\":2}", {2, "unknown kind: a?b"}},
      {R"({"kind":"listen"})", {std::nullopt, "malformed: id missing"}},
      {R"({"kind":"listen","id":0})", {std::nullopt, "malformed: id is not a positive integer"}},
      {R"({"kind":"listen","id":-1})", {std::nullopt, "malformed: id is not a positive integer"}},
      {R"({"kind":"listen","id":1.5})", {std::nullopt, "malformed: id is not a positive integer"}},
      {R"({"kind":"listen","id":"1"})", {std::nullopt, "malformed: id is not a positive integer"}},
      {R"({"kind":"listen","id":9223372036854775808})", {std::nullopt, "malformed: id is not a positive integer"}},
      {R"({"kind":"join","id":1,"device":")" + kDevice + R"("})", {1, "malformed: code missing"}},
      {R"({"kind":"join","id":1,"code":40917735521,"device":")" + kDevice + R"("})",
       {1, "malformed: code is not a text"}},
      {R"({"kind":"join","id":1,"code":"1","device":"short"})", {1, "malformed: device is not 22 to 64 bytes long"}},
      {R"({"kind":"join","id":1,"code":"1","device":"dev 0123456789abcdefghij"})",
       {1, "malformed: device holds a character outside [A-Za-z0-9_-]"}},
      {R"({"kind":"read","id":2,"reaction":null})", {2, "malformed: reaction is not a text"}},
      {R"({"kind":"check","id":3,"code":""})", {3, "malformed: code is not 1 to 256 bytes long"}},
      {R"({"kind":"check","id":3,"code":"a\u0000b"})", {3, "malformed: code holds a NUL"}},
      {R"({"kind":"check","id":3,"code":")" + std::string(257, 'x') + "\"}",
       {3, "malformed: code is not 1 to 256 bytes long"}},
      {tap + "}", {4, "malformed: tap missing"}},
      {tap + R"(,"tap":"abc"})", {4, "malformed: tap is not 8 to 64 bytes long"}},
      {tap + R"(,"tap":"abcdefg/"})", {4, "malformed: tap holds a character outside [A-Za-z0-9_-]"}},
      {R"({"kind":"tap","id":4,"reaction":"heart","tap":"abcdefgh","bucket":"1","speaker":""})",
       {4, "malformed: bucket is not a 64-bit integer"}},
      {R"({"kind":"tap","id":4,"reaction":"heart","tap":"abcdefgh","bucket":1e3,"speaker":""})",
       {4, "malformed: bucket is not a 64-bit integer"}},
      {R"({"kind":"tap","id":4,"reaction":"heart","tap":"abcdefgh","bucket":1,"speaker":")" + std::string(257, 's') +
           "\"}",
       {4, "malformed: speaker is not 0 to 256 bytes long"}},
      {R"({"kind":"playing","id":5,"bucket":1,"speaker":""})", {5, "malformed: speaker is not 1 to 256 bytes long"}},
      {R"({"kind":"playing","id":5,"speaker":"s"})", {5, "malformed: bucket missing"}},
      {std::string(kMessageCap + 1, ' '), {std::nullopt, "too large"}},
  };
  for (const auto& c : cases) {
    const auto got = parse_request(c.text);
    // Only the first 80 characters are shown, because the oversized case would otherwise print
    // more than a whole cap of spaces. That case expects "too large" and not "not valid JSON", so
    // the size has to be judged before the text is parsed.
    ASSERT_TRUE(std::holds_alternative<Refused>(got)) << c.text.substr(0, 80);
    EXPECT_EQ(std::get<Refused>(got), c.refused) << c.text.substr(0, 80);
  }
}

TEST(HallProtocol, AMessageOfExactlyTheCapIsRead) {
  std::string text = R"({"kind":"listen","id":6})";
  // JSON allows whitespace after the object, so padding changes the length and nothing else.
  // Together with the kMessageCap + 1 case above, this fixes the limit as inclusive. The
  // subtraction is unsigned and relies on the cap being at least the 24 bytes of the text.
  text.append(kMessageCap - text.size(), ' ');
  EXPECT_TRUE(std::holds_alternative<Request>(parse_request(text)));
}

TEST(HallProtocol, AnAnswerThatBreaksARuleIsRefusedWithItsOneLine) {
  // A fault inside a nested object is named by its path, such as fields.heart or revisions.like.
  // Room messages have no id, so their refusals carry none. An error's id may be null but must be
  // there: leaving it out is refused as "id missing". Revision -1 is refused, while 0 reads back
  // in the samples above. A request's kind, tap, is unknown here just as joined is unknown among
  // requests.
  const RefusedCase cases[] = {
      {R"({"kind":"tap","id":4})", {4, "unknown kind: tap"}},
      {R"({"kind":"document","id":2,"exists":true})", {2, "malformed: fields missing"}},
      {R"({"kind":"document","id":2,"exists":true,"fields":{"heart":[1]}})",
       {2, "malformed: fields.heart is not null, boolean, number or text"}},
      {R"({"kind":"checked","id":3,"exists":"yes","empty":false})", {3, "malformed: exists is not a boolean"}},
      {R"({"kind":"counted","id":4,"total":42})", {4, "malformed: total is not a text"}},
      {R"({"kind":"counted","id":4,"total":"42","revision":-1})", {4, "malformed: revision is negative"}},
      {R"({"kind":"document","id":2,"exists":false,"revision":"3"})",
       {2, "malformed: revision is not a 64-bit integer"}},
      {R"({"kind":"room","reactions":{},"switch":null,"revisions":[1]})",
       {std::nullopt, "malformed: revisions is not an object"}},
      {R"({"kind":"room","reactions":{},"switch":null,"revisions":{"like":1.5}})",
       {std::nullopt, "malformed: revisions.like is not a 64-bit integer"}},
      {R"({"kind":"room","reactions":{"like":{"like":"1"}}})", {std::nullopt, "malformed: switch missing"}},
      {R"({"kind":"room","reactions":[],"switch":null})", {std::nullopt, "malformed: reactions is not an object"}},
      {R"({"kind":"room","reactions":{"like":"1"},"switch":null})",
       {std::nullopt, "malformed: reactions.like is not an object"}},
      {R"({"kind":"error","error":"refused"})", {std::nullopt, "malformed: id missing"}},
      {R"({"kind":"error","id":1,"error":""})", {1, "malformed: error is not 1 to 4096 bytes long"}},
  };
  for (const auto& c : cases) {
    const auto got = parse_answer(c.text);
    ASSERT_TRUE(std::holds_alternative<Refused>(got)) << c.text;
    EXPECT_EQ(std::get<Refused>(got), c.refused) << c.text;
  }
}

TEST(HallProtocol, WritingNeverThrowsOnTextOrNumbersJsonCannotCarry) {
  // The bytes FF and FE can never occur in UTF-8, and JSON has no way to write an infinite number.
  const Answer odd = Document{2, Fields{{"bad", std::string("\xff\xfe")}, {"inf", HUGE_VAL}}, std::nullopt};
  const auto got = parse_answer(write_answer(odd));
  ASSERT_TRUE(std::holds_alternative<Answer>(got));
  const auto& fields = *std::get<Document>(std::get<Answer>(got)).fields;
  // Each bad byte becomes one U+FFFD, so two bytes give two replacement characters and the rest of
  // the message survives.
  EXPECT_EQ(fields.at("bad"), Value(std::string("\ufffd\ufffd")));
  // Infinity is written as null, which reads back as the empty value: the number is lost, but the
  // field stays.
  EXPECT_EQ(fields.at("inf"), Value(std::monostate{}));
}

TEST(HallProtocol, OnlyTheFiveReactionsAreAllowed) {
  for (auto r : kReactions) EXPECT_TRUE(allowed_reaction(r)) << r;
  // The match is exact: a capital letter or a trailing space is enough to fail, and so is the
  // empty text. "switch" is a member of a room message, not a reaction.
  for (auto r : {"", "Heart", "switch", "heart "}) EXPECT_FALSE(allowed_reaction(r)) << r;
}

}  // namespace
}  // namespace quorvel::cloud::hall
