#include "core/scenes/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/scenes/refused.h"

namespace quorvel::scenes {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string size_text(std::size_t bytes) {
  return bytes % (std::size_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string read_user_file(const std::filesystem::path& file, std::size_t largest) {
  const std::string name = file.string();
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is
  // checked on what was opened, so the file cannot be swapped in between.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw Refused(name + ": cannot be read (" + std::strerror(errno) + ")");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw Refused(name + ": cannot be read (" + std::strerror(errno) + ")");
  if (!S_ISREG(info.st_mode)) throw Refused(name + ": not a regular file");
  if (static_cast<std::size_t>(info.st_size) > largest) throw Refused(name + ": larger than " + size_text(largest));
  // The file may grow while it is read: one byte past the bound tells.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > largest) throw Refused(name + ": larger than " + size_text(largest));
      text.resize(std::min(largest + 1, text.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Refused(name + ": cannot be read (" + std::strerror(errno) + ")");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace quorvel::scenes
