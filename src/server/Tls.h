#pragma once
// The service's TLS certificate when the configuration names none: a private certificate
// authority (ca.pem) and a server certificate it signs for localhost, 127.0.0.1, ::1 and the
// machine's host name, made once in the data folder and reused on later starts. Games trust it
// through MAVOWING_ROOM_CA. Private keys are written readable by the owner only.

#include <string>

namespace Mavowing::Rooms::Tls {

struct Files {
    std::string ca;          // the CA certificate games trust
    std::string certificate; // the server's chain
    std::string key;         // the server's private key
};

// The files in dir, made first when missing. False with a reason when they cannot be made.
bool EnsurePrivateCa(const std::string& dir, Files& files, std::string* error);

} // namespace Mavowing::Rooms::Tls
