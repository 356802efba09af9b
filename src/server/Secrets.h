#pragma once
// Seat tokens, invite keys, room numbers and room passwords. Every random value comes from the
// operating system's cryptographic generator through OpenSSL; secrets are compared in constant
// time; seat tokens are kept only as hashes and passwords only as salted scrypt hashes.

#include <string>
#include <string_view>

namespace Mavowing::Rooms::Secrets {

// n random bytes written as URL-safe base64 without padding (letters, digits, '-' and '_').
std::string RandomKey(int bytes);
// A seat token: 256 bits, 43 characters.
std::string NewToken();
// An invite key: 192 bits, exactly 32 characters of the invite pattern's alphabet.
std::string NewInviteKey();
// A room number: six decimal digits, the first not 0.
std::string NewRoomNumber();
// A value in [0, n) without bias.
int RandomBelow(int n);

// The stored form of a seat token (SHA-256, hex).
std::string HashToken(std::string_view token);
// Equal contents, in time that depends only on the lengths.
bool SameSecret(std::string_view a, std::string_view b);

// A salted slow hash of a password: "scrypt$<log2 N>$<r>$<p>$<salt>$<hash>" (base64url parts).
// cost is log2 of scrypt's N (14 is about 16 MiB and a few tens of milliseconds).
std::string HashPassword(std::string_view password, int cost);
// Whether the password matches a stored hash; false for a malformed or unknown stored form.
bool CheckPassword(std::string_view password, std::string_view stored);

} // namespace Mavowing::Rooms::Secrets
