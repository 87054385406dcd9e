// quorvel_make_clip OUT.mp4 [--seconds S] [--fps N] [--size WxH] [--audio-tracks N] [--tone-start S]
// Writes a clip of our own making (see clip_writer.h), for the demo.

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/linux/player/tools/clip_writer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kUsage =
    "usage: quorvel_make_clip OUT.mp4 [--seconds S] [--fps N] [--size WxH] [--audio-tracks N] [--tone-start S]\n";

// Takes the text only as one whole number: from_chars stops at the first character it cannot use,
// so "30fps" leaves end short of the last byte and is refused, as are an empty text and a value
// outside N's range. The sign is not checked, so "-5" passes for an int.
template <class N>
N number(std::string_view option, std::string_view text) {
  N value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string(option) + ": not a number: " + std::string(text));
  return value;
}

// Splits at the first x: "640x360" gives 640 and 360, while "640x360x2" fails because "360x2" is
// not a number.
void size(std::string_view text, quorvel::player::ClipSpec& wanted) {
  auto x = text.find('x');
  if (x == std::string_view::npos) throw std::invalid_argument("--size: expected WxH");
  wanted.width = number<int>("--size", text.substr(0, x));
  wanted.height = number<int>("--size", text.substr(x + 1));
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not ours to show
  try {
    // The program name and OUT make two and options come in pairs, so a well-formed argc is even;
    // an odd one means an option without its value.
    if (argc < 2 || (argc % 2) != 0) throw std::invalid_argument("expected OUT and option pairs");
    quorvel::player::ClipSpec wanted;
    wanted.seconds = 4.0;
    wanted.audio_tracks = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
      std::string_view option = argv[i], value = argv[i + 1];
      if (option == "--seconds")
        wanted.seconds = number<double>(option, value);
      else if (option == "--fps")
        wanted.fps = number<int>(option, value);
      else if (option == "--size")
        size(value, wanted);
      else if (option == "--audio-tracks")
        wanted.audio_tracks = number<int>(option, value);
      else if (option == "--tone-start")
        wanted.tone_start = number<double>(option, value);
      else
        throw std::invalid_argument("unknown option " + std::string(option));
    }
    quorvel::player::write_clip(argv[1], wanted);
    return 0;
  } catch (const std::invalid_argument& e) {
    // Wrong arguments exit with 2 and the usage text, other exceptions with 1. This handler has to
    // stand before the std::exception one, which would match them too.
    std::fprintf(stderr, "quorvel_make_clip: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel_make_clip: %s\n", e.what());
    return 1;
  }
}
