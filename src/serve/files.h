#pragma once
// The page's static files: a request's path mapped into the static folder
// without ever leaving it (no "..", no symbolic link followed, regular
// files only), and the headers the page needs (its type by extension, the
// cross-origin isolation a WebAssembly page with threads asks for, caching,
// gzip for a client that takes it). The page's settings (config.json) may
// come from the service's own settings instead of the folder.
//
//   PageFiles files(config.static_folder, config.page_settings);
//   auto answer = files.get(target, accepts_gzip(accept_encoding), if_none_match);
//   // a StaticFile (maybe not_modified) or a FileError

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel::serve {

struct StaticFile {
  std::shared_ptr<const std::string> body;  // empty when not_modified
  std::string content_type;
  std::string cache_control;
  std::string etag;              // of this representation (the gzip one has its own)
  std::string content_encoding;  // "gzip" or empty
  bool varies = false;           // the answer depends on Accept-Encoding (Vary)
  bool not_modified = false;     // If-None-Match named this representation
};

enum class FileError { not_found, refused, too_large };

// The largest file served.
inline constexpr std::uintmax_t kLargestStaticFile = 256ull << 20;
// Compressed copies kept, in all (the least recently served go first); a
// file larger than this is sent as it is.
inline constexpr std::size_t kGzipCacheBytes = 64u << 20;
// Smaller files are sent as they are: gzip's header would eat the gain.
inline constexpr std::size_t kSmallestGzipped = 256;

// By extension; application/octet-stream for what is not known.
std::string_view content_type(std::string_view path);

// Whether an Accept-Encoding header lets gzip through (a q of 0 refuses
// it; "*" stands for it when it is not named).
bool accepts_gzip(std::string_view accept_encoding);

// Whether an If-None-Match header ("*", or a list of tags, weak or strong)
// names `etag`.
bool matches_etag(std::string_view if_none_match, std::string_view etag);

// The page's folder as served: each compressible file gzipped once (on its
// first request by a client that takes gzip) and kept while it is unchanged
// (same size and modification time), within kGzipCacheBytes. Any thread.
class PageFiles {
 public:
  // `settings`: the page's config.json as the service's settings make it;
  // empty: the folder's own file. `cache_bytes`: the bound of the copies
  // kept; a copy larger than it is not made.
  PageFiles(std::filesystem::path folder, std::string settings = {}, std::size_t cache_bytes = kGzipCacheBytes);

  // The file that `target` (the request's target: path, maybe a query)
  // names under the folder; "/" and a path ending in "/" name index.html.
  // refused: a path that tries to leave the folder or is not plain text.
  // `gzip`: the client takes gzip; `if_none_match`: the request's header.
  std::variant<StaticFile, FileError> get(std::string_view target, bool gzip, std::string_view if_none_match);

  // Bytes of compressed copies kept now, and files compressed so far.
  std::size_t cached_bytes() const;
  std::int64_t compressions() const;

 private:
  struct Packed {
    std::string identity_etag;                                    // of the file it was made from
    std::shared_future<std::shared_ptr<const std::string>> body;  // null: not worth sending
    std::size_t bytes = 0;
    std::list<std::string>::iterator used;  // its place in used_
  };
  // The gzip copy of the file at `key` whose identity tag is `etag`, made
  // from `read()` when none is kept; null when gzip gains too little. One
  // request compresses; others asking meanwhile wait for its copy.
  std::shared_ptr<const std::string> packed(const std::string& key, const std::string& etag,
                                            const std::function<std::optional<std::string>()>& read);
  void forget(std::map<std::string, Packed>::iterator entry);

  std::filesystem::path folder_;
  std::optional<StaticFile> settings_;
  std::size_t cache_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, Packed> packed_;
  std::list<std::string> used_;  // most recently served first
  std::size_t bytes_ = 0;
  std::int64_t compressions_ = 0;
};

}  // namespace quorvel::serve
