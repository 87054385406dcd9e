#pragma once
// Reading a file that a user names (settings, a session script, a scene):
// only a regular file is read, and only up to a bound, so that a FIFO, a
// device or a directory is refused at once instead of blocking the app or
// filling its memory.
//
//   std::string text = read_user_file(file, kLargestSettingsFile);
//   -> Refused "config/q.toml: not a regular file"

#include <cstddef>
#include <filesystem>
#include <string>

namespace quorvel::scenes {

// The whole file; Refused, naming the file, when it cannot be read, is not a
// regular file or holds more than `largest` bytes.
std::string read_user_file(const std::filesystem::path& file, std::size_t largest);

}  // namespace quorvel::scenes
