#pragma once
// Boost.Beast and Asio, as the service uses them. GCC's flow analysis
// reports a null dereference inside Asio's executor code that cannot
// happen (the io_context's pointer is set whenever that code runs); it is
// silenced for these headers only, so that our own code keeps the warning.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop
