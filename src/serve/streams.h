#pragma once
// The service's two kinds of stream, plain (loopback) and TLS, and the
// hand-over of a connection from its HTTP requests to its WebSocket. Each
// kind's HTTP part (http_session.h, in http_plain.cpp and http_tls.cpp) and
// WebSocket part (websocket_session.h, in websocket_plain.cpp and
// websocket_tls.cpp) is compiled in a file of its own: together they were
// the longest compile of the build.
//
// GCC's flow analysis reports a null dereference inside Asio's executor
// code that cannot happen (the io_context's pointer is set whenever that
// code runs); it is silenced for Asio's and Beast's headers only, so that
// our own code keeps the warning.

#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#pragma GCC diagnostic pop

#include "serve/session.h"

namespace quorvel::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The connection's WebSocket, opened with `request` (an upgrade to the hall).
void start_websocket(PlainStream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request);
void start_websocket(TlsStream&& stream, Services& services, std::shared_ptr<void> ticket,
                     http::request<http::empty_body> request);

}  // namespace quorvel::serve
