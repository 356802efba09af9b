/*
 * Runs one Config through its whole life: a JSON file and command-line flags parsed together, bad
 * arguments refused one at a time, an unknown key refused on load, and a dump loaded back. The
 * steps share one temporary file, rewritten before each load, and one error string.
 */
#include "server/Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using Mavowing::Rooms::Config;

TEST(Config, FileThenFlagsWithEveryValueChecked) {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's file.
    const auto file = std::filesystem::temp_directory_path() / ("rooms-config-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << R"({"listen": "0.0.0.0:9443", "maxRooms": 10, "requestsPerSecond": 2.5, "logRequests": true})";
    Config c;
    bool help = false;
    std::string error;
    // The file is read first wherever --config stands; flags override it.
    ASSERT_TRUE(c.ParseFlags({"--maxRooms", "20", "--config", file.string(), "--data=/tmp/x", "--allowedOrigins",
                              "https://friends.example,http://[::1]:8080"},
                             help, &error))
        << error;
    // The value is split at the comma, and the colons of the bracketed IPv6 host stay inside their
    // entry.
    EXPECT_EQ(c.allowedOrigins, (std::vector<std::string>{"https://friends.example", "http://[::1]:8080"}));
    EXPECT_EQ(c.listen, "0.0.0.0:9443");
    // The file says 10 and the flag 20; the flag wins although it stands before --config.
    EXPECT_EQ(c.maxRooms, 20);
    EXPECT_DOUBLE_EQ(c.requestsPerSecond, 2.5);
    EXPECT_TRUE(c.logRequests);
    EXPECT_EQ(c.dataDir, "/tmp/x");
    EXPECT_FALSE(help);

    struct Case { std::vector<std::string> args; const char* why; } bad[] = {
        {{"--maxRooms", "0"}, "out of range"},
        {{"--maxRooms", "many"}, "not a number"},
        {{"--passwordCost", "30"}, "too slow a hash"},
        {{"--logRequests", "perhaps"}, "not a boolean"},
        {{"--nothing", "1"}, "unknown"},
        {{"--listen"}, "no value"},
        {{"--cert", "a.pem"}, "a certificate without its key"},
        {{"stray"}, "not a flag"},
        {{"--allowedOrigins", "*"}, "a wildcard origin"},
        {{"--allowedOrigins", "https://ok.example,https://bad.example/"}, "an origin with a path"},
        {{"--allowedOrigins", "friends.example"}, "an origin without its scheme"},
    };
    // A fresh Config for each case, so no earlier arguments can cause the refusal.
    for (const Case& k : bad) {
        Config d;
        EXPECT_FALSE(d.ParseFlags(k.args, help, &error)) << k.why;
    }
    // One letter short of maxRooms: a misspelt key must fail the load and be named in the error.
    std::ofstream(file) << R"({"maxRoom": 3})";
    Config e;
    EXPECT_FALSE(e.LoadFile(file.string(), &error));
    EXPECT_NE(error.find("maxRoom"), std::string::npos);
    std::filesystem::remove(file);

    // What --print-config writes reads back as the same settings.
    Config f;
    f.maxRooms = 77;
    f.allowedOrigins = {"https://a.example:8443"};
    std::ofstream(file) << f.Dump();
    Config g;
    ASSERT_TRUE(g.LoadFile(file.string(), &error)) << error;
    // Comparing dumps covers every setting that Dump writes, not just the two changed above.
    EXPECT_EQ(g.Dump(), f.Dump());
    std::filesystem::remove(file);
    EXPECT_TRUE(Config().ParseFlags({"--help"}, help, &error));
    EXPECT_TRUE(help);
}
