/*
 * Checks check_website(), which returns nothing for a base address it accepts and otherwise a
 * message that quotes the value. The first test lists accepted forms, the second refused ones, and
 * the third looks at how control characters appear in the message.
 */
#include <gtest/gtest.h>

#include "core/speakers/website.h"

namespace quorvel::speakers {
namespace {

TEST(Website, SchemeAndHostAreAccepted) {
  // The forms cover a plain name, IPv4, IPv6 in brackets, ports, capitals in the host and a scheme
  // with a plus sign.
  for (const char* base : {"https://event.example.org", "http://localhost", "http://127.0.0.1:8080",
                           "https://[::1]:8443", "https://EVENT.example.org", "app+web://x-1.example"})
    EXPECT_EQ(check_website(base), std::nullopt) << base;
}

TEST(Website, AnythingElseIsRefusedWithTheValueAndWhy) {
  // A null message means the wording is left open: the refusal must then only contain the value in
  // quotes. The first three cases pin the whole text.
  const std::pair<const char*, const char*> cases[] = {
      {"https://event.example.org/",
       "website \"https://event.example.org/\" must not end with a slash: the speaker paths begin with one"},
      {"https://event.example.org/talks",
       "website \"https://event.example.org/talks\" must be a scheme and host, such as https://event.example.org"},
      {"", "website \"\" must be a scheme and host, such as https://event.example.org"},
      {"event.example.org", nullptr},
      {"https://", nullptr},
      {"https:///", nullptr},
      {"https://event.example.org?x=1", nullptr},
      {"https://event.example.org#/speaker", nullptr},
      {"https://user@event.example.org", nullptr},
      {"https://event.example.org:0", nullptr},
      {"https://event.example.org:99999", nullptr},
      {"https://event.example.org:", nullptr},
      {"https://event example.org", nullptr},
      {" https://event.example.org", nullptr},
      {"https://event.example.org ", nullptr},
      {"1http://event.example.org", nullptr},
  };
  for (auto [base, message] : cases) {
    auto refusal = check_website(base);
    ASSERT_TRUE(refusal.has_value()) << base;
    if (message != nullptr)
      EXPECT_EQ(*refusal, message);
    else
      EXPECT_NE(refusal->find(std::string("\"") + base + "\""), std::string::npos) << *refusal;
  }
}

TEST(Website, ARefusalShowsControlCharactersEscapedOnItsOneLine) {
  // The expected texts are raw strings, so \n there is a backslash and a letter. In the last case,
  // 15 is the 13 visible characters plus two control bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"https://e.\nes", R"(website "https://e.\nes" must be)"},
      {"https://e.org\t", R"(website "https://e.org\t" must be)"},
      {"https://e.org\r/", R"(website "https://e.org\r/" must not end)"},
      {std::string("https://e.org\x01\x7f", 15), R"(website "https://e.org\x01\x7F" must be)"},
  };
  for (const auto& [base, start] : cases) {
    const auto refusal = check_website(base);
    ASSERT_TRUE(refusal.has_value()) << start;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(refusal->rfind(start, 0), 0u) << *refusal;
    EXPECT_EQ(refusal->find_first_of("\n\r"), std::string::npos) << *refusal;
  }
}

}  // namespace
}  // namespace quorvel::speakers
