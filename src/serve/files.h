#pragma once
// The page's static files: a request's path mapped into the static folder
// without ever leaving it (no "..", no symbolic link followed, regular
// files only), and the headers the page needs (its type by extension, the
// cross-origin isolation a WebAssembly page with threads asks for, caching).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::serve {

struct StaticFile {
  std::string body;
  std::string content_type;
  std::string cache_control;
  std::string etag;
};

enum class FileError { not_found, refused, too_large };

// The largest file served.
inline constexpr std::uintmax_t kLargestStaticFile = 256ull << 20;

// The file that `target` (the request's target: path, maybe a query) names
// under `folder`; "/" and a path ending in "/" name index.html.
// refused: a path that tries to leave the folder or is not plain text.
std::variant<StaticFile, FileError> static_file(const std::filesystem::path& folder, std::string_view target);

// By extension; application/octet-stream for what is not known.
std::string_view content_type(std::string_view path);

}  // namespace quorvel::serve
