#pragma once
// The answers to the HTTP requests that are not the hall's: the page's
// files (serve/files.h), and a refusal of every other method or path.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"  // as in serve/streams.h
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#pragma GCC diagnostic pop

#include "serve/files.h"

namespace quorvel::serve {

// `files`: the page's; null when the service serves none.
boost::beast::http::response<boost::beast::http::string_body> http_answer(
    const boost::beast::http::request<boost::beast::http::empty_body>& request, PageFiles* files);

}  // namespace quorvel::serve
