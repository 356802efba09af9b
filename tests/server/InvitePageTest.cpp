// The invite page in a real headless browser (Debian's chromium): the room and the game's link for
// a good fragment, a clear message and no link for bad ones, and a screenshot to look at.

#include "server/InvitePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Returns the first path that exists and may be executed, or an empty string, which the browser
// test takes as a reason to skip.
std::string Browser() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Owns a temporary directory named after the process, holding the page and the browser's profile;
// the destructor removes both, so anything to be kept must be written elsewhere.
struct Page {
    std::filesystem::path dir, file;
    Page() {
        dir = std::filesystem::temp_directory_path() / ("invite-page-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "index.html";
        std::ofstream(file) << Mavowing::Rooms::InvitePage();
    }
    ~Page() { std::filesystem::remove_all(dir); }

    // Runs the browser on the page with a fragment; --timeout stops the attempt to open the game's
    // link (nothing handles it here) and lets the page be read.
    std::string Run(const std::string& browser, const std::string& fragment, const std::string& extra) const {
        // The URL is in single quotes so the shell leaves characters such as # and ! alone; a
        // fragment must not contain a single quote itself. The browser's own messages are dropped,
        // leaving only the page in the output.
        const std::string command = browser + " --headless=new --no-sandbox --disable-gpu --hide-scrollbars" +
                                    " --user-data-dir=" + (dir / "profile").string() + " --timeout=2000 " + extra +
                                    " 'file://" + file.string() + "#" + fragment + "' 2>/dev/null";
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        // Empty when the browser could not be started, which then fails the checks that look for
        // text in the page.
        return out;
    }
};

} // namespace

TEST(InvitePage, HoldsEverythingItNeedsUnderAStrictPolicy) {
    const std::string& page = Mavowing::Rooms::InvitePage();
    const std::string& policy = Mavowing::Rooms::InvitePolicy();
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    // With a start position of 0, rfind can match only at the beginning, so this tests a prefix:
    // everything is denied first, then scripts are allowed by hash.
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'sha256-", 0), 0u);
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    // Any of these would make the page load or point to something outside itself.
    for (const char* outside : {"http://", "https://", "src=\"", "@import"}) EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("lang=\"ko\""), std::string::npos);
}

TEST(InvitePage, ShowsTheRoomAndTheGamesLinkOnlyForAGoodInvite) {
    const std::string browser = Browser();
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    Page page;
    // 32 characters, mixing both letter cases, a digit, an underscore and a hyphen.
    const std::string key = "Ab3_-Ab3_-Ab3_-Ab3_-Ab3_-Ab3_-Ab";
    std::string dom = page.Run(browser, "482913." + key, "--dump-dom");
    EXPECT_NE(dom.find("<b id=\"number\">482913</b>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("href=\"mavowing://room/482913/" + key + "\""), std::string::npos);
    EXPECT_NE(dom.find(">브라우저에서 바로 하기<"), std::string::npos);
    EXPECT_NE(dom.find("href=\"/games/mavowing/play/#482913." + key + "\""), std::string::npos);
    // The search text stops after the word hidden because the browser writes the attribute out
    // with a value.
    EXPECT_NE(dom.find("<p id=\"bad\" class=\"bad\" hidden"), std::string::npos);

    // Each entry breaks one thing: no fragment, five digits, a leading zero, a key of 31
    // characters, one of 33, one of 32 with a wrong character, a slash for the dot, and escaped
    // markup.
    const std::string bad[] = {"", "48291." + key, "082913." + key, "482913." + key.substr(1), "482913." + key + "A",
                               "482913." + key.substr(1) + "!", "482913/" + key, "482913.%3Cscript%3E"};
    for (const std::string& fragment : bad) {
        std::string d = page.Run(browser, fragment, "--dump-dom");
        // The closing bracket directly after the class proves that the hidden attribute is gone,
        // so the message is showing.
        EXPECT_NE(d.find("<p id=\"bad\" class=\"bad\">"), std::string::npos) << fragment;
        EXPECT_EQ(d.find("href=\"mavowing:"), std::string::npos) << fragment;
        EXPECT_EQ(d.find("href=\"/games/"), std::string::npos) << fragment;
        EXPECT_NE(d.find("<section id=\"ok\" hidden"), std::string::npos) << fragment;
    }

    // Pictures to look at, kept beside the tests.
    const std::string out = std::string(MAVOWING_BINARY_DIR) + "/tests/server";
    // The screenshot option replaces --dump-dom here, so the returned text is ignored and the file
    // is the result.
    page.Run(browser, "482913." + key, "--window-size=420,640 --screenshot=" + out + "/invite-page.png");
    page.Run(browser, "oops", "--window-size=420,640 --screenshot=" + out + "/invite-page-bad.png");
    // The size is a rough sign that something was drawn; a missing file makes file_size throw,
    // which fails the test too.
    EXPECT_GT(std::filesystem::file_size(out + "/invite-page.png"), 5000u);
    EXPECT_GT(std::filesystem::file_size(out + "/invite-page-bad.png"), 5000u);
}
