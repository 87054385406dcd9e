// The hall's message reader, as the service meets whatever a device sends:
// any text reads as a request or is refused with one line (never past the
// cap, never throwing); a request read writes back and reads the same; and
// the same holds for the device's reader of answers.

#include <string>
#include <variant>

#include "core/cloud/hall/protocol.h"
#include "support.h"

namespace {

using namespace quorvel;
namespace hall = cloud::hall;

void check_line(const hall::Refused& refused) {
  fuzz::check(!refused.error.empty() && refused.error.find('\n') == std::string::npos, "a refusal is not one line",
              refused.error);
  fuzz::check(refused.error.size() < 200, "a refusal line is long", refused.error);
}

template <class Message, class Parse, class Write>
void round_trip(std::string_view text, Parse parse, Write write) {
  auto got = parse(text);
  if (auto* refused = std::get_if<hall::Refused>(&got)) {
    check_line(*refused);
    if (refused->id) fuzz::check(*refused->id > 0, "a refusal carries an id that is not positive");
    return;
  }
  fuzz::check(text.size() <= hall::kMessageCap, "a message past the cap was read");
  const auto& message = std::get<Message>(got);
  const std::string written = write(message);
  auto again = parse(written);
  fuzz::check(std::holds_alternative<Message>(again), "a message read does not read back", written);
  fuzz::check(std::get<Message>(again) == message, "a message read back differs", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<hall::Request>(text, hall::parse_request, hall::write_request);
  round_trip<hall::Answer>(text, hall::parse_answer, hall::write_answer);
  return 0;
}
