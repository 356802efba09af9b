/*
 * Checks how a host setting is split into host and port and written back as a Host header, and
 * that the extra CA path is read from the environment.
 */
#include "engine/net/NetTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Mavowing::Engine;

TEST(NetEndpoint, ParsesHostSettingForms) {
    // Without a port, 443 is assumed and left out of the header. Brackets around an IPv6 address
    // are stripped from the host and put back in the header: "[::1]:7000" gives "::1", 7000 and
    // "[::1]:7000" again. Port 65536 is one above the highest valid port.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* header;
    } cases[] = {
        {"rooms.example", true, "rooms.example", 443, "rooms.example"},
        {"localhost:8443", true, "localhost", 8443, "localhost:8443"},
        {"127.0.0.1:9000", true, "127.0.0.1", 9000, "127.0.0.1:9000"},
        {"[::1]:7000", true, "::1", 7000, "[::1]:7000"},
        {"[::1]", true, "::1", 443, "[::1]"},
        {"", false, "", 0, ""},
        {":443", false, "", 0, ""},
        {"host:", false, "", 0, ""},
        {"host:0", false, "", 0, ""},
        {"host:65536", false, "", 0, ""},
        {"host:12a", false, "", 0, ""},
        {"evil/path:443", false, "", 0, ""},
        {"host name", false, "", 0, ""},
        {"a:1:2", false, "", 0, ""},
        {"[::1", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Filled in beforehand so that a refused text can be shown to leave the caller's host as
        // it was.
        NetEndpoint endpoint{"untouched", 1};
        EXPECT_EQ(NetEndpoint::Parse(c.text, endpoint), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(endpoint.host, c.host) << c.text;
            EXPECT_EQ(endpoint.port, c.port) << c.text;
            EXPECT_EQ(endpoint.HostHeader(), c.header) << c.text;
        } else {
            EXPECT_EQ(endpoint.host, "untouched") << c.text;
        }
    }
}

TEST(TlsTrust, ExtraCaFileComesFromTheRoomCaSetting) {
    setenv("MAVOWING_ROOM_CA", "/tmp/rooms-ca.pem", 1);
    EXPECT_EQ(TlsTrust::FromEnvironment().extraCaFile, "/tmp/rooms-ca.pem");
    unsetenv("MAVOWING_ROOM_CA");
    EXPECT_EQ(TlsTrust::FromEnvironment().extraCaFile, "");
}
