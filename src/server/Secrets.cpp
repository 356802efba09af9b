/*
 * Makes the random keys, tokens and room numbers, and turns tokens and passwords into the forms
 * that are stored. Random bytes come from Fill and are written as text by Encode, which Decode
 * reverses when a stored password hash is checked. HashPassword and CheckPassword go through the
 * same Scrypt call, so a password matches when the salt and costs read back from the stored text
 * produce the same bytes again. The functions keep no state between calls.
 */
#include "server/Secrets.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace Mavowing::Rooms::Secrets {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void Fill(unsigned char* out, std::size_t n) {
    // Without randomness no secret can be made; a service that cannot draw any must not go on.
    if (RAND_bytes(out, static_cast<int>(n)) != 1) std::abort();
}

// Collects bits in acc and writes a character for every six, then fills up the last few with zero
// bits. A single byte 0xff gives 63 ('_') and leaves two bits, which become 48 ('w'), so the text
// is "_w".
std::string Encode(const unsigned char* data, std::size_t n) {
    std::string s;
    s.reserve((n * 4 + 2) / 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            s += Alphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0) s += Alphabet[(acc << (6 - bits)) & 63];
    return s;
}

// The reverse of Encode: "_w" is 12 bits, of which the first 8 give 0xff and the last 4 are
// dropped. A character outside the alphabet fails the whole text.
bool Decode(std::string_view text, std::vector<unsigned char>& out) {
    out.clear();
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
        }
    }
    return true;
}

constexpr std::uint64_t ScryptR = 8, ScryptP = 1;
constexpr std::size_t SaltBytes = 16, HashBytes = 32;

bool Scrypt(std::string_view password, const unsigned char* salt, std::size_t saltLength, int cost,
            std::uint64_t r, std::uint64_t p, unsigned char* out) {
    const std::uint64_t n = std::uint64_t{1} << cost;
    // OpenSSL refuses to run above this limit, so it has to grow with the cost. Cost 14 with r 8
    // and p 1 needs about 16 MiB, and the limit comes to 17.25 MiB.
    const std::uint64_t memory = 128 * r * n * p + (std::uint64_t{1} << 20) + 128 * r * 256;
    return EVP_PBE_scrypt(password.data(), password.size(), salt, saltLength, n, r, p, memory, out,
                          HashBytes) == 1;
}

} // namespace

std::string RandomKey(int bytes) {
    std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
    Fill(raw.data(), raw.size());
    return Encode(raw.data(), raw.size());
}

std::string NewToken() { return RandomKey(32); }
std::string NewInviteKey() { return RandomKey(24); }

int RandomBelow(int n) {
    if (n <= 1) return 0;
    // The limit is a multiple of n, and values from it upward are drawn again, so the remainders
    // are equally likely. For n = 900000 it is 4294800000.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % static_cast<std::uint32_t>(n);
    for (;;) {
        std::uint32_t v;
        Fill(reinterpret_cast<unsigned char*>(&v), sizeof v);
        if (v < limit) return static_cast<int>(v % static_cast<std::uint32_t>(n));
    }
}

// Gives 100000 to 999999; whether a room already has the number is not checked here.
std::string NewRoomNumber() { return std::to_string(100000 + RandomBelow(900000)); }

std::string HashToken(std::string_view token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : digest) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HashPassword(std::string_view password, int cost) {
    // Kept to the range CheckPassword accepts; a hash stored with another cost would never match.
    if (cost < 10) cost = 10;
    if (cost > 20) cost = 20;
    unsigned char salt[SaltBytes], hash[HashBytes];
    Fill(salt, sizeof salt);
    if (!Scrypt(password, salt, sizeof salt, cost, ScryptR, ScryptP, hash)) std::abort();
    return "scrypt$" + std::to_string(cost) + "$" + std::to_string(ScryptR) + "$" + std::to_string(ScryptP) +
           "$" + Encode(salt, sizeof salt) + "$" + Encode(hash, sizeof hash);
}

bool CheckPassword(std::string_view password, std::string_view stored) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character so that the part after the final '$' is pushed too.
    for (std::size_t i = 0; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == '$') {
            parts.push_back(stored.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 6 || parts[0] != "scrypt") return false;
    auto number = [](std::string_view t, int lo, int hi, int& out) {
        // At most three digits, so v cannot overflow.
        if (t.empty() || t.size() > 3) return false;
        int v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return v >= lo && v <= hi;
    };
    int cost, r, p;
    if (!number(parts[1], 10, 20, cost) || !number(parts[2], 1, 16, r) || !number(parts[3], 1, 4, p)) return false;
    std::vector<unsigned char> salt, expected;
    // The length is checked because the comparison below reads HashBytes bytes from expected.
    if (!Decode(parts[4], salt) || !Decode(parts[5], expected) || expected.size() != HashBytes) return false;
    unsigned char hash[HashBytes];
    if (!Scrypt(password, salt.data(), salt.size(), cost, static_cast<std::uint64_t>(r),
                static_cast<std::uint64_t>(p), hash))
        return false;
    return CRYPTO_memcmp(hash, expected.data(), HashBytes) == 0;
}

} // namespace Mavowing::Rooms::Secrets
