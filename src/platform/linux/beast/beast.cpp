// The one definition of Asio's and Beast's non-template code (with its TLS
// part) for the whole Linux build.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
