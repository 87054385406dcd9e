#include "serve/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quorvel::serve {
namespace {

struct Type {
  std::string_view extension, type;
};
constexpr Type kTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".data", "application/octet-stream"},
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path's segments, percent-decoded; none when a segment could name
// something outside the folder or is not a plain name.
std::optional<std::vector<std::string>> segments(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path += target[i];
      continue;
    }
    if (i + 2 >= target.size() || hex(target[i + 1]) < 0 || hex(target[i + 2]) < 0) return std::nullopt;
    path += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
    i += 2;
  }
  if (path.back() == '/') path += "index.html";
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    const bool plain = !part.empty() && part != "." && part != ".." && part.front() != '.' &&
                       std::none_of(part.begin(), part.end(), [](char c) {
                         return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                       });
    if (!plain) return std::nullopt;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string_view content_type(std::string_view path) {
  for (const auto& t : kTypes)
    if (path.size() >= t.extension.size() && path.substr(path.size() - t.extension.size()) == t.extension)
      return t.type;
  return "application/octet-stream";
}

// Each segment is opened below the one before it, never following a
// symbolic link, so that neither "..", nor a link, nor a rename under way
// reaches past the folder.
std::variant<StaticFile, FileError> static_file(const std::filesystem::path& folder, std::string_view target) {
  const auto parts = segments(target);
  if (!parts) return FileError::refused;
  auto dir = std::make_unique<Fd>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir->get() < 0) return FileError::not_found;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    auto next = std::make_unique<Fd>(
        ::openat(dir->get(), (*parts)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->get() < 0) return FileError::not_found;
    dir = std::move(next);
  }
  Fd file(::openat(dir->get(), parts->back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileError::not_found;
  if (static_cast<std::uintmax_t>(st.st_size) > kLargestStaticFile) return FileError::too_large;
  StaticFile out;
  out.body.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.body.size()) {
    const auto n = ::read(file.get(), out.body.data() + got, out.body.size() - got);
    if (n <= 0) return FileError::not_found;
    got += static_cast<std::size_t>(n);
  }
  out.content_type = content_type(parts->back());
  // The page itself is asked again each time, so that a new build shows;
  // what it loads may be kept for an hour.
  out.cache_control = out.content_type.starts_with("text/html") ? "no-cache" : "public, max-age=3600";
  out.etag = "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec) + "\"";
  return out;
}

}  // namespace quorvel::serve
