/*
 * Answers requests for the page's files. PageFiles::get turns the target into checked segments,
 * opens the file below the folder and builds its headers and tag from the open descriptor, so that
 * an unchanged file is answered without reading it. For types worth gzipping, packed keeps a
 * compressed copy per path, tied to the file's tag, and requests arriving while it is made wait
 * for the same result. The mutex covers the cache's bookkeeping, not the reading or compressing.
 * Settings given to the constructor take the place of the folder's config.json.
 */
#include "serve/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace quorvel::serve {
namespace {

// `packs`: worth gzipping (text and WebAssembly; pictures, clips and fonts
// are compressed already).
struct Type {
  std::string_view extension, type;
  bool packs;
};
constexpr Type kTypes[] = {
    {".html", "text/html; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".mjs", "text/javascript; charset=utf-8", true},
    {".wasm", "application/wasm", true},
    {".json", "application/json", true},
    {".css", "text/css; charset=utf-8", true},
    {".png", "image/png", false},
    {".jpg", "image/jpeg", false},
    {".jpeg", "image/jpeg", false},
    {".svg", "image/svg+xml", true},
    {".ico", "image/x-icon", true},
    {".txt", "text/plain; charset=utf-8", true},
    {".mp4", "video/mp4", false},
    {".webm", "video/webm", false},
    {".woff2", "font/woff2", false},
    {".ttf", "font/ttf", true},
    {".data", "application/octet-stream", true},
};

// The endings include their dot, so "app.mjs" does not match ".js". Case counts: "A.PNG" finds no
// type.
const Type* type_of(std::string_view path) {
  for (const auto& t : kTypes)
    if (path.size() >= t.extension.size() && path.substr(path.size() - t.extension.size()) == t.extension) return &t;
  return nullptr;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path's segments, percent-decoded; none when a segment could name
// something outside the folder or is not a plain name.
std::optional<std::vector<std::string>> segments(std::string_view target) {
  // The query and fragment are cut before decoding, so an encoded "%3F" stays part of the name.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::string path;
  // Decoding happens once and before the split, so the checks below see the real names:
  // "%2e%2e%2f" becomes "../" and is refused, while "%252e" becomes the plain name "%2e".
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path += target[i];
      continue;
    }
    if (i + 2 >= target.size() || hex(target[i + 1]) < 0 || hex(target[i + 2]) < 0) return std::nullopt;
    path += static_cast<char>(hex(target[i + 1]) * 16 + hex(target[i + 2]));
    i += 2;
  }
  // The path holds at least its leading slash, so back() is valid; "/" becomes "/index.html". This
  // also means the result has at least one segment, which open_in relies on.
  if (path.back() == '/') path += "index.html";
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    // An empty part comes from a doubled slash. The test for a leading dot also keeps hidden files
    // from being served.
    const bool plain = !part.empty() && part != "." && part != ".." && part.front() != '.' &&
                       std::none_of(part.begin(), part.end(), [](char c) {
                         // The cast keeps UTF-8 bytes above 0x7f from counting as negative and
                         // being refused. A zero byte is refused here, as it would cut the name
                         // short in c_str().
                         return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                       });
    if (!plain) return std::nullopt;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// Owns one descriptor and closes it once, which is why it cannot be copied. A negative value
// stands for a failed open and is left alone.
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

// A file of the folder, opened; its headers known, its bytes not read yet.
struct Opened {
  std::unique_ptr<Fd> file;
  std::uintmax_t size = 0;
  std::string key;  // its path within the folder
  StaticFile headers;
  bool packs = false;
};

// Each segment is opened below the one before it, never following a
// symbolic link, so that neither "..", nor a link, nor a rename under way
// reaches past the folder.
std::variant<Opened, FileError> open_in(const std::filesystem::path& folder, const std::vector<std::string>& parts) {
  // The folder itself may be a symbolic link, as this open follows one; the segments below it may
  // not.
  auto dir = std::make_unique<Fd>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir->get() < 0) return FileError::not_found;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next =
        std::make_unique<Fd>(::openat(dir->get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->get() < 0) return FileError::not_found;
    // Closes the parent directory, which is no longer needed once the next one is open.
    dir = std::move(next);
  }
  Opened out;
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the check
  // for a regular file then turns away.
  out.file =
      std::make_unique<Fd>(::openat(dir->get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // The descriptor is asked, not the path, so size and times belong to the same file that is read
  // later, even if the name is replaced meanwhile.
  if (out.file->get() < 0 || ::fstat(out.file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileError::not_found;
  if (static_cast<std::uintmax_t>(st.st_size) > kLargestStaticFile) return FileError::too_large;
  out.size = static_cast<std::uintmax_t>(st.st_size);
  // Built from the decoded segments, so "/a.js" and "/%61.js" share one cache entry.
  for (const auto& p : parts) out.key += "/" + p;
  const Type* type = type_of(parts.back());
  out.packs = type != nullptr && type->packs;
  StaticFile& h = out.headers;
  h.content_type = type != nullptr ? type->type : "application/octet-stream";
  // The page itself is asked again each time, so that a new build shows;
  // what it loads may be kept for an hour.
  h.cache_control = h.content_type.starts_with("text/html") ? "no-cache" : "public, max-age=3600";
  // The tag changes with the size or the modification time, and no content has to be read for it.
  // Its quotes are part of the value, and gzip_etag counts on the closing one.
  h.etag = "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\"";
  return out;
}

std::optional<std::string> read_all(const Opened& file) {
  std::string body(static_cast<std::size_t>(file.size), '\0');
  std::size_t got = 0;
  while (got < body.size()) {
    // From the start each time: a copy that gzip could not shrink was read once already.
    const auto n = ::pread(file.file->get(), body.data() + got, body.size() - got, static_cast<off_t>(got));
    // A result of 0 means the file became shorter after its size was taken; no body is given then,
    // rather than one padded with zero bytes.
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return body;
}

// gzip at zlib's best: each file is compressed once, so the time goes to
// the bytes every phone saves. Null when it saves less than a tenth.
std::shared_ptr<const std::string> gzip(const std::string& body) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream.
  auto out = std::make_shared<std::string>(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  const int done = deflate(&z, Z_FINISH);
  const auto written = static_cast<std::size_t>(z.total_out);
  deflateEnd(&z);
  // Compared in whole numbers: a body of 1000 bytes is kept packed at 900 bytes, but not at 901.
  if (done != Z_STREAM_END || written * 10 > body.size() * 9) return nullptr;
  out->resize(written);
  out->shrink_to_fit();
  return out;
}

// The packed bytes differ from the plain ones, so they need a tag of their own: "12-5.0" in its
// quotes becomes "12-5.0-gz".
std::string gzip_etag(const std::string& etag) { return etag.substr(0, etag.size() - 1) + "-gz\""; }

// FNV-1a: the same settings give the same tag in every process of the hall.
std::string content_etag(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // A 64-bit value takes at most 16 hex digits. to_chars writes no terminator, so the last byte
  // stays zero to end the string.
  char digits[17] = {};
  std::to_chars(digits, digits + 16, h, 16);
  return "\"settings-" + std::string(digits) + "\"";
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is defined for unsigned char values, so a byte above 0x7f must not reach it
           // as a negative number.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The q of one coding's entry ("gzip;q=0.5"): 1 without one, 0 for a
// malformed one.
double quality(std::string_view params) {
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view p = trimmed(params.substr(0, semi));
    // Moved on before the parameter is examined, so that the continue below reaches the next one.
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    const std::string_view v = p.substr(2);
    // The longest form is a digit, a point and three decimals, such as "0.125".
    if (v.empty() || v.size() > 5 || (v[0] != '0' && v[0] != '1')) return 0.0;
    double q = v[0] - '0';
    if (v.size() > 1 && v[1] != '.') return 0.0;
    double step = 0.1;
    for (std::size_t i = 2; i < v.size(); ++i, step /= 10) {
      if (v[i] < '0' || v[i] > '9') return 0.0;
      // Each decimal weighs a tenth of the one before: "0.25" adds 2 * 0.1 and then 5 * 0.01.
      q += (v[i] - '0') * step;
    }
    // A value such as "1.5" passes the digit checks but exceeds 1, so it counts as malformed.
    return q > 1.0 ? 0.0 : q;
  }
  return 1.0;
}

}  // namespace

std::string_view content_type(std::string_view path) {
  const Type* t = type_of(path);
  return t != nullptr ? t->type : "application/octet-stream";
}

// An entry for gzip itself outweighs "*": "gzip;q=0, *" gives false, while "*;q=0.5" alone gives
// true. An empty header gives false. If gzip and x-gzip both appear, the higher q holds.
bool accepts_gzip(std::string_view header) {
  std::optional<double> gzip, any;
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view entry = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const auto semi = entry.find(';');
    const std::string_view coding = trimmed(entry.substr(0, semi));
    const double q = semi == std::string_view::npos ? 1.0 : quality(entry.substr(semi + 1));
    if (same_word(coding, "gzip") || same_word(coding, "x-gzip")) gzip = std::max(gzip.value_or(0.0), q);
    if (coding == "*") any = q;
  }
  return gzip ? *gzip > 0.0 : any.value_or(0.0) > 0.0;
}

// Splitting at commas works because the tags made here contain none. A "*" matches whatever the
// tag is.
bool matches_etag(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view tag = trimmed(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);  // If-None-Match compares weakly
    if (tag == etag) return true;
  }
  return false;
}

PageFiles::PageFiles(std::filesystem::path folder, std::string settings, std::size_t cache_bytes)
    : folder_(std::move(folder)), cache_bytes_(cache_bytes) {
  // Without settings, config.json is looked up in the folder like other files.
  if (settings.empty()) return;
  StaticFile s;
  s.content_type = "application/json";
  // Asked again each time: the settings change with a restart, not a build.
  s.cache_control = "no-cache";
  // Taken before the next line moves the text away.
  s.etag = content_etag(settings);
  s.body = std::make_shared<const std::string>(std::move(settings));
  settings_ = std::move(s);
}

std::variant<StaticFile, FileError> PageFiles::get(std::string_view target, bool gzip, std::string_view if_none_match) {
  const auto parts = segments(target);
  if (!parts) return FileError::refused;
  // Compared after decoding and for a single segment, so a config.json in a subfolder still comes
  // from the folder.
  if (settings_ && parts->size() == 1 && parts->front() == "config.json") {
    // The copy shares the body through its pointer, and the reset below drops only this copy's
    // share.
    StaticFile s = *settings_;
    s.not_modified = matches_etag(if_none_match, s.etag);
    if (s.not_modified) s.body.reset();
    return s;
  }
  auto opened = open_in(folder_, *parts);
  if (auto* error = std::get_if<FileError>(&opened)) return *error;
  auto& file = std::get<Opened>(opened);
  StaticFile out = file.headers;
  // Depends on the file alone, not on the request, so `varies` is also set on the plain answer of
  // a file that has a gzip form.
  const bool packs = file.packs && file.size >= kSmallestGzipped && file.size <= kGzipCacheBytes;
  out.varies = packs;
  if (gzip && packs) {
    const std::string tag = gzip_etag(file.headers.etag);
    StaticFile packed_out = out;
    packed_out.etag = tag;
    packed_out.content_encoding = "gzip";
    // Checked before packed is called, so a client that holds the gzip form causes no compression,
    // even after the cache has dropped it.
    if (matches_etag(if_none_match, tag)) {
      packed_out.not_modified = true;
      return packed_out;
    }
    // The file is read only if this request has to make the copy. A null result means gzip is not
    // used for this file, and the plain form with its plain tag follows.
    if (auto body = packed(file.key, file.headers.etag, [&file] { return read_all(file); })) {
      packed_out.body = std::move(body);
      return packed_out;
    }
  }
  if (matches_etag(if_none_match, out.etag)) {
    out.not_modified = true;
    return out;
  }
  auto body = read_all(file);
  if (!body) return FileError::not_found;
  out.body = std::make_shared<const std::string>(std::move(*body));
  return out;
}

std::shared_ptr<const std::string> PageFiles::packed(const std::string& key, const std::string& etag,
                                                     const std::function<std::optional<std::string>()>& read) {
  std::promise<std::shared_ptr<const std::string>> made;
  std::shared_future<std::shared_ptr<const std::string>> copy;
  bool mine = false;
  {
    std::lock_guard lock(mutex_);
    auto it = packed_.find(key);
    // A copy counts only for the tag it was made from; a changed file has another tag and replaces
    // the entry.
    if (it != packed_.end() && it->second.identity_etag == etag) {
      // splice moves the list node without copying it, so the iterator stored in the entry stays
      // valid.
      used_.splice(used_.begin(), used_, it->second.used);
      copy = it->second.body;
    } else {
      if (it != packed_.end()) forget(it);  // the file changed
      used_.push_front(key);
      copy = made.get_future().share();
      mine = true;
      // Entered before the work begins, so that requests arriving meanwhile find the future. Its
      // size is 0 until the result is known.
      packed_.emplace(key, Packed{etag, copy, 0, used_.begin()});
    }
  }
  // Waits without the lock, so that requests for other files go on while this one is compressed.
  if (!mine) return copy.get();
  std::shared_ptr<const std::string> body;
  try {
    if (auto text = read()) body = gzip(*text);
    if (body && body->size() > cache_bytes_) body = nullptr;  // never kept: never made again per request
  } catch (const std::bad_alloc&) {
    body = nullptr;  // sent as it is
  }
  // Set to null as well when no copy could be made, so that those waiting go on to send the plain
  // file.
  made.set_value(body);
  std::lock_guard lock(mutex_);
  ++compressions_;
  auto it = packed_.find(key);
  // The lock was released during the work, so the entry may have been dropped or replaced by a
  // newer file's. The body still serves this request, but its size is not added to the total.
  if (it == packed_.end() || it->second.identity_etag != etag) return body;
  it->second.bytes = body ? body->size() : 0;
  bytes_ += it->second.bytes;
  // The least recently served go until the rest fit, this one last.
  while (bytes_ > cache_bytes_ && !used_.empty()) forget(packed_.find(used_.back()));
  return body;
}

// Called with the mutex held. The map entry goes last, since the list iterator and the byte count
// are read from it. A response already holding the body keeps it alive through its shared pointer.
void PageFiles::forget(std::map<std::string, Packed>::iterator entry) {
  bytes_ -= entry->second.bytes;
  used_.erase(entry->second.used);
  packed_.erase(entry);
}

std::size_t PageFiles::cached_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// Counts attempts, including those that ended without a usable copy.
std::int64_t PageFiles::compressions() const {
  std::lock_guard lock(mutex_);
  return compressions_;
}

}  // namespace quorvel::serve
