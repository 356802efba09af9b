/*
 * Checks the generated tokens, invite keys and room numbers for form, and the stored forms of
 * tokens and passwords for what they reveal and accept. Token hashes must repeat for equal input,
 * while password hashes must differ each time and still verify.
 */
#include "server/RoomBook.h"
#include "server/Secrets.h"

#include <gtest/gtest.h>

#include <set>

using namespace Mavowing::Rooms;

TEST(Secrets, TokensAndKeysAreLongRandomAndUrlSafe) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        // Room numbers stay out of the set: with six digits, 200 draws could repeat by chance.
        std::string token = Secrets::NewToken(), key = Secrets::NewInviteKey(), room = Secrets::NewRoomNumber();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_TRUE(Check::InviteKey(key)) << key;
        EXPECT_TRUE(Check::RoomNumber(room)) << room;
        EXPECT_TRUE(seen.insert(token).second);
        EXPECT_TRUE(seen.insert(key).second);
    }
    // Tokens are kept only as hashes, which differ from the token and from each other.
    const std::string t = Secrets::NewToken();
    EXPECT_EQ(Secrets::HashToken(t).size(), 64u);
    EXPECT_EQ(Secrets::HashToken(t), Secrets::HashToken(t));
    EXPECT_EQ(Secrets::HashToken(t).find(t), std::string::npos);
    EXPECT_NE(Secrets::HashToken(t), Secrets::HashToken(t + "x"));
    EXPECT_TRUE(Secrets::SameSecret("abc", "abc"));
    EXPECT_FALSE(Secrets::SameSecret("abc", "abd"));
    EXPECT_FALSE(Secrets::SameSecret("abc", "abcd"));
}

TEST(Secrets, PasswordsAreSaltedSlowHashes) {
    const std::string a = Secrets::HashPassword("비밀번호", 10), b = Secrets::HashPassword("비밀번호", 10);
    EXPECT_NE(a, b); // salted
    // rfind with position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(a.rfind("scrypt$10$", 0), 0u);
    EXPECT_EQ(a.find("비밀번호"), std::string::npos);
    EXPECT_TRUE(Secrets::CheckPassword("비밀번호", a));
    EXPECT_TRUE(Secrets::CheckPassword("비밀번호", b));
    // The trailing space counts: passwords are compared here without trimming.
    EXPECT_FALSE(Secrets::CheckPassword("비밀번호 ", a));
    EXPECT_FALSE(Secrets::CheckPassword("", a));
    // Malformed records must yield false: missing or empty fields, a cost of 99, a shortened hash,
    // an extra field, and an undecodable salt before a genuine hash.
    for (std::string bad : {std::string(), std::string("plain"), std::string("scrypt$10$8$1$$"),
                            std::string("scrypt$99$8$1$AAAA$AAAA"), a.substr(0, a.size() - 2), a + "$x",
                            std::string("scrypt$10$8$1$!!!!$") + a.substr(a.rfind('$') + 1)}) {
        EXPECT_FALSE(Secrets::CheckPassword("비밀번호", bad)) << bad;
    }
}
