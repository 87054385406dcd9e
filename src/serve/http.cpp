/*
 * Each request becomes one complete response held in memory. http_answer() chooses by method, then
 * by path, then by whether there are files to serve; plain() builds the refusals and file_answer()
 * turns the result of PageFiles into a status, headers and body. Whatever the branch, the answer
 * then gets the same isolation headers, connection setting and payload length.
 */
#include "serve/http.h"

#include <variant>

#include "core/cloud/hall/protocol.h"
#include "serve/files.h"

namespace quorvel::serve {
namespace {

namespace http = boost::beast::http;

http::response<http::string_body> plain(const http::request<http::empty_body>& request, http::status status,
                                        std::string text) {
  http::response<http::string_body> r{status, request.version()};
  r.set(http::field::content_type, "text/plain; charset=utf-8");
  // A refusal is not to be stored, so a path that answers 404 now is asked for again later.
  r.set(http::field::cache_control, "no-store");
  r.body() = std::move(text) + "\n";
  return r;
}

http::response<http::string_body> file_answer(const http::request<http::empty_body>& request, PageFiles& files) {
  auto found = files.get(request.target(), accepts_gzip(request[http::field::accept_encoding]),
                         request[http::field::if_none_match]);
  if (auto* error = std::get_if<FileError>(&found)) {
    if (*error == FileError::refused) return plain(request, http::status::bad_request, "not a path of this page");
    if (*error == FileError::too_large) return plain(request, http::status::payload_too_large, "too large");
    return plain(request, http::status::not_found, "not found");
  }
  auto& file = std::get<StaticFile>(found);
  http::response<http::string_body> r{file.not_modified ? http::status::not_modified : http::status::ok,
                                      request.version()};
  r.set(http::field::content_type, file.content_type);
  r.set(http::field::cache_control, file.cache_control);
  r.set(http::field::etag, file.etag);
  if (!file.content_encoding.empty()) r.set(http::field::content_encoding, file.content_encoding);
  if (file.varies) r.set(http::field::vary, "Accept-Encoding");
  // The text is copied into the response, which leaves the shared string untouched for other
  // requests. With not_modified the pointer is null and the body stays empty, as a 304 requires.
  if (file.body) r.body() = *file.body;
  return r;
}

}  // namespace

http::response<http::string_body> http_answer(const http::request<http::empty_body>& request, PageFiles* files) {
  http::response<http::string_body> r;
  // The method comes before the path, so a POST to the hall's path gets 405 rather than 426.
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    r = plain(request, http::status::method_not_allowed, "method not allowed");
    r.set(http::field::allow, "GET, HEAD");
  } else if (request.target() == cloud::hall::kPath) {
    r = plain(request, http::status::upgrade_required, "the hall speaks WebSocket");
  } else if (files == nullptr) {
    r = plain(request, http::status::not_found, "not found");
  } else {
    r = file_answer(request, *files);
  }
  r.set(http::field::server, "quorvel serve");
  // A WebSocket page with threads needs the page isolated from other
  // origins; every file of it is served so.
  r.set("Cross-Origin-Opener-Policy", "same-origin");
  r.set("Cross-Origin-Embedder-Policy", "require-corp");
  r.set("Cross-Origin-Resource-Policy", "same-origin");
  r.set("X-Content-Type-Options", "nosniff");
  // HttpSession reads this setting back from the answer to decide whether to wait for another
  // request.
  r.keep_alive(request.keep_alive());
  r.prepare_payload();
  // This must follow prepare_payload(), which has set Content-Length from the full body: a HEAD
  // for a 500-byte file still reports 500 but sends no body. Clearing first would report 0.
  if (request.method() == http::verb::head) r.body().clear();
  return r;
}

}  // namespace quorvel::serve
