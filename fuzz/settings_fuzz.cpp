// The settings file: any bytes either give settings or are refused with
// one line naming the file, and a refusal never echoes a secret.

#include <toml++/toml.h>

#include "app/exit_codes.h"
#include "app/settings.h"
#include "support.h"

namespace {

using namespace quorvel;

// The secrets that the input itself holds, found by reading it on our own.
std::vector<std::string> secrets_of(const std::filesystem::path& file, std::string_view input) {
  std::vector<std::string> secrets;
  toml::table root;
  try {
    root = toml::parse_file(file.string());
  } catch (const toml::parse_error&) {
    return secrets;
  }
  if (auto code = root["access_code"].value<std::string>()) secrets.push_back(*code);
  if (auto url = root["database"]["url"].value<std::string>()) {
    // postgresql://user:password@host/...: the password.
    const auto at = url->find('@');
    const auto scheme = url->find("://");
    if (at != std::string::npos && scheme != std::string::npos && scheme < at) {
      const std::string user_info = url->substr(scheme + 3, at - scheme - 3);
      if (const auto colon = user_info.find(':'); colon != std::string::npos)
        secrets.push_back(user_info.substr(colon + 1));
    }
  }
  // Only a secret that the input holds once, as that value, and that has a
  // digit can be told from the message's own words or an echoed key.
  std::erase_if(secrets, [input](const std::string& secret) {
    const bool has_digit = secret.find_first_of("0123456789") != std::string::npos;
    const auto first = input.find(secret);
    return secret.size() < 6 || !has_digit || input.find(secret, first + 1) != std::string_view::npos;
  });
  return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("QUORVEL_ACCESS_CODE");
  unsetenv("QUORVEL_DATABASE_URL");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzz::input_file("quorvel.toml", data, size);
  try {
    const app::Settings s = app::load_settings(file);
    fuzz::check(s.access_code.size() == 11, "settings took an access code that is not 11 digits");
    fuzz::check(s.database.backend == "sqlite" || s.database.backend == "postgres", "settings took an unknown backend",
                s.database.backend);
  } catch (const app::Refused& refused) {
    const std::string_view message = refused.what();
    fuzz::check_refusal_line(message, file);
    const std::string_view after_file = message.substr(file.string().size());
    for (const auto& secret : secrets_of(file, fuzz::as_text(data, size)))
      fuzz::check(after_file.find(secret) == std::string_view::npos, "a refusal shows a secret", message);
  } catch (const std::exception& e) {
    fuzz::finding("the settings loader let another error out", e.what());
  }
  return 0;
}
