#pragma once
// The service's stream, plain (loopback) or TLS behind one type
// (platform/linux/beast/stream.h), and the hand-over of a connection from
// its HTTP requests (http_session.cpp) to its WebSocket
// (websocket_session.cpp): each part compiled in a file of its own, once
// for both kinds of stream (written for each kind, they were the longest
// compile of the build).
//
// GCC's flow analysis reports a null dereference inside Asio's executor
// code that cannot happen (the io_context's pointer is set whenever that
// code runs); it is silenced for Asio's and Beast's headers only, so that
// our own code keeps the warning.

#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#pragma GCC diagnostic pop

#include "platform/linux/beast/stream.h"
#include "serve/session.h"

namespace quorvel::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using Stream = quorvel::beast::Stream;

// The connection's WebSocket, opened with `request` (an upgrade to the hall).
void start_websocket(Stream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request);

}  // namespace quorvel::serve
