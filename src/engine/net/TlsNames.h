#pragma once
// The server name a client TLS session must see, for connections made with Boost.Asio directly
// (the game's HTTP and match clients, and the instances' stream relay).
#include <string>

typedef struct ssl_st SSL;

namespace Mavowing::Engine {

// Binds the expected server name to the session: the certificate must name this host (or this
// IP address), and the name goes out as SNI. False when the name cannot be set.
bool ExpectServerName(SSL* session, const std::string& host);

} // namespace Mavowing::Engine
