#pragma once
// The page's way to the room: the hall backend's Session (cloud/hall/
// session.h) over the browser's WebSocket to the page's own origin
// (hall.js), so that the page's cloud layer is the Linux app's hall
// backend, request for request. The socket lives on the page's main
// thread; the cloud layer's workers hand it their requests and wait for
// the answers (the page is cross-origin isolated, which the service's
// headers make it, so workers are threads).
//
// The page holds no access code: the typed one is the join's. Until a
// join is accepted nothing connects; then the code accepted is kept (in
// the module's memory only) for reconnections.

#include <functional>
#include <string>

namespace quorvel::web {

// Joins the hall with `code` (closing a connection joined with another);
// `answer` is called once on the page's main thread: true when the service
// accepted it, false when it refused it or could not be reached.
void hall_join(const std::string& code, std::function<void(bool)> answer);

}  // namespace quorvel::web
