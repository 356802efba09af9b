// The browser game as the service serves it, and the origins the rooms take requests from: raw
// requests over TLS to a running service, each with the answer it must get.

#include "server/Service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/net/RawPeer.h"
#include "server/InvitePage.h"
#include "server/Log.h"
#include "server/StaticFiles.h"

using namespace Mavowing;
using namespace Mavowing::Rooms;
using Testing::RawPeer;

namespace {

namespace fs = std::filesystem;

// Holds one inline handler and one inline script, the two things the policy must list by hash; the
// second script comes from a file and needs none.
const std::string Page = "<!doctype html><body onload=\"go()\"><script>window.FILES = 1;</script>"
                         "<script src=\"game.0123456789ab.js\"></script></body>\n";
const std::string Script = "console.log('paper gliders');\n";
// The length 4 is given because the literal holds a zero byte that would otherwise end the string
// early. The text differs from Script, so a body shows which of the two files was sent.
const std::string ScriptGz = std::string("\x1f\x8b\x08\x00", 4) + "not really deflated, but its own bytes";
// The literal starts with a zero byte, so its length 8 is given too. The file is 8 + 300 = 308
// bytes long and has no .gz beside it, so it goes out plain even when gzip is taken.
const std::string Wasm = std::string("\0asm\1\0\0\0", 8) + std::string(300, 'w');

// A small web build with traps around it: secret.txt lies beside the served folder, one link leads
// out to it, and another link stays inside. The route test expects the first link to be refused
// and the second to be followed.
struct Folder {
    fs::path base;
    Folder() {
        base = fs::temp_directory_path() / ("web-game-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "web" / "sub");
        Write("web/index.html", Page);
        Write("web/game.0123456789ab.js", Script);
        Write("web/game.0123456789ab.js.gz", ScriptGz);
        Write("web/game.fedcba987654.wasm", Wasm);
        Write("web/sub/inner.txt", "inner\n");
        Write("web/.hidden", "hidden\n");
        Write("secret.txt", "outside the folder\n");
        fs::create_symlink(base / "secret.txt", base / "web" / "out-link.txt");
        fs::create_symlink(base / "web" / "sub" / "inner.txt", base / "web" / "in-link.txt");
    }
    ~Folder() { fs::remove_all(base); }
    // Takes a name relative to base, whose folders must exist already. Binary mode keeps the bytes
    // as given, which the body comparisons rely on.
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(base / name, std::ios::binary) << bytes;
    }
};

// A started service with its own data folder, for as long as the object lives. The folder's name
// depends only on the process, so two of these must not be alive at once: the second would wipe
// the first one's data.
struct Running {
    std::string dir;
    std::unique_ptr<Service> service;
    Running(const std::string& web, std::vector<std::string> origins = {}) {
        dir = (fs::temp_directory_path() / ("web-rooms-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir);
        Config c;
        c.listen = "127.0.0.1:0";
        c.dataDir = dir;
        c.passwordCost = 10;
        c.webFolder = web;
        c.allowedOrigins = std::move(origins);
        service = std::make_unique<Service>(c);
        std::string error;
        // A constructor cannot use ASSERT, which returns from the function, so a failed start is
        // only noted here and the requests that follow fail as well.
        EXPECT_TRUE(service->Start(&error)) << error;
    }
    ~Running() {
        // The service is ended before its folder is deleted, so that it is not still working on
        // the files.
        service.reset();
        fs::remove_all(dir);
    }
    uint16_t Port() const { return service->Port(); }
};

struct Response {
    // Stays 0 when no usable answer came, which matches none of the expected codes.
    int status = 0;
    std::string head; // header lines in lower case
    std::string body;
    // The name must be given in lower case, as Read leaves it in head. The 4 covers the line break
    // before the name and the ": " after it: for "vary" the value starts 8 characters past the
    // match. A missing header gives an empty string, which the tests use to say that a header must
    // be absent.
    std::string Header(const std::string& name) const {
        const auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const auto start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// One answer off the connection; the body is read by its Content-Length unless head says none comes.
Response Read(RawPeer& peer, bool headRequest = false) {
    Response r;
    std::string head = peer.ReadHead();
    // "HTTP/1.1 200" is 12 characters, the least that holds a status; the code is the three digits
    // from position 9. Anything shorter, such as a closed connection, leaves the status at 0.
    if (head.size() < 12) return r;
    r.status = std::stoi(head.substr(9, 3));
    // Names in lower case for matching; values kept as sent (the ETag is compared as it stands).
    for (std::size_t line = head.find("\r\n"); line != std::string::npos && line + 2 < head.size();) {
        // line stands on the break before a header, so the status line is passed over. A colon
        // found beyond end belongs to a later line, and this one is then left as it is.
        const auto end = head.find("\r\n", line + 2);
        const auto colon = head.find(':', line + 2);
        if (colon != std::string::npos && colon < end)
            std::transform(head.begin() + static_cast<long>(line), head.begin() + static_cast<long>(colon),
                           head.begin() + static_cast<long>(line), [](unsigned char c) { return std::tolower(c); });
        line = end;
    }
    r.head = head;
    const std::string length = r.Header("content-length");
    // Without a Content-Length the body is left empty and nothing more is read, so a 304 or 204
    // does not make the test wait.
    if (!headRequest && !length.empty()) r.body = peer.ReadBytes(std::stoul(length));
    return r;
}

// Opens a new connection for each request. The path goes out exactly as written, so "../" and
// "%2e%2e" reach the service without a client tidying them up first. Each extra header must bring
// its own line break.
Response Ask(uint16_t port, const std::string& method, const std::string& path, const std::string& headers = "") {
    RawPeer peer(port);
    EXPECT_TRUE(peer.Ok());
    peer.Send(method + " " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n" + headers + "\r\n");
    return Read(peer, method == "HEAD");
}

} // namespace

TEST(WebGame, TheStaticRouteAnswersEveryRequestAsItShould) {
    Log::Quiet(true);
    Folder folder;
    Running r((folder.base / "web").string());
    const uint16_t port = r.Port();
    const std::string play = "/games/mavowing/play/";
    const std::string year = "public, max-age=31536000, immutable";
    const std::string html = "text/html; charset=utf-8";

    // An empty encoding or vary means the header must be absent, while an empty cache means it is
    // not checked. Files with a hash in their name may be kept for a year; index.html, which names
    // them, must be asked for again.
    struct Case {
        std::string method, path, headers;
        int status;
        std::string type, cache, encoding, vary;
        const std::string* body; // null: the not-found page (for 404s) or not checked
    } cases[] = {
        {"GET", play, "", 200, html, "no-cache", "", "", &Page},
        {"GET", play + "index.html?seed=7", "", 200, html, "no-cache", "", "", &Page},
        // The .gz beside a file when gzip is taken; the plain file otherwise; the answer varies by it.
        {"GET", play + "game.0123456789ab.js", "Accept-Encoding: deflate, gzip, br\r\n", 200,
         "text/javascript; charset=utf-8", year, "gzip", "Accept-Encoding", &ScriptGz},
        {"GET", play + "game.0123456789ab.js", "", 200, "text/javascript; charset=utf-8", year, "", "Accept-Encoding", &Script},
        {"GET", play + "game.0123456789ab.js", "Accept-Encoding: gzip;q=0, br\r\n", 200,
         "text/javascript; charset=utf-8", year, "", "Accept-Encoding", &Script},
        {"GET", play + "game.0123456789ab.js", "Accept-Encoding: *\r\n", 200, "text/javascript; charset=utf-8", year,
         "gzip", "Accept-Encoding", &ScriptGz},
        {"GET", play + "game.fedcba987654.wasm", "Accept-Encoding: gzip\r\n", 200, "application/wasm", year, "", "", &Wasm},
        // A range is not served: the whole file comes back.
        {"GET", play + "game.fedcba987654.wasm", "Range: bytes=0-3\r\n", 200, "application/wasm", year, "", "", &Wasm},
        {"GET", play + "in-link.txt", "", 200, "text/plain; charset=utf-8", "no-cache", "", "", nullptr},
        // Nothing outside the folder, hidden or missing is served, however the path is written.
        {"GET", play + "../secret.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "%2e%2e/secret.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "sub/..%2f..%2fsecret.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "sub%2Finner.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "sub%5cinner.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "sub//inner.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "index.html%00.js", "", 404, html, "", "", "", nullptr},
        {"GET", play + "%zz", "", 404, html, "", "", "", nullptr},
        {"GET", play + ".hidden", "", 404, html, "", "", "", nullptr},
        {"GET", play + "out-link.txt", "", 404, html, "", "", "", nullptr},
        {"GET", play + "sub", "", 404, html, "", "", "", nullptr},
        {"GET", play + "missing.js", "", 404, html, "", "", "", nullptr},
        {"GET", play + std::string(600, 'a'), "", 404, html, "", "", "", nullptr},
        {"POST", play, "Content-Length: 0\r\n", 405, "text/plain; charset=utf-8", "", "", "", nullptr},
    };
    for (const Case& k : cases) {
        // The path is cut to 80 characters because one case asks for a name of 600.
        SCOPED_TRACE(k.method + " " + k.path.substr(0, 80) + " " + k.headers);
        Response a = Ask(port, k.method, k.path, k.headers);
        EXPECT_EQ(a.status, k.status);
        EXPECT_EQ(a.Header("content-type"), k.type);
        if (!k.cache.empty()) {
            EXPECT_EQ(a.Header("cache-control"), k.cache);
        }
        EXPECT_EQ(a.Header("content-encoding"), k.encoding);
        EXPECT_EQ(a.Header("vary"), k.vary);
        // The request for bytes 0 to 3 must bring status 200 with all 308 bytes, and so no range
        // header.
        EXPECT_EQ(a.Header("content-range"), "");
        // Every answer keeps the page isolated and its types as sent.
        EXPECT_EQ(a.Header("cross-origin-opener-policy"), "same-origin");
        EXPECT_EQ(a.Header("cross-origin-embedder-policy"), "require-corp");
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
        EXPECT_EQ(a.Header("referrer-policy"), "no-referrer");
        if (k.body) {
            EXPECT_EQ(a.body, *k.body);
        }
        // Every refusal gives the same page, whether the file is missing, hidden or outside, and
        // the text of secret.txt must not show up in it.
        if (k.status == 404) {
            EXPECT_NE(a.body.find("페이지를 찾을 수 없습니다"), std::string::npos);
            EXPECT_EQ(a.Header("content-security-policy"), NotFoundPolicy());
            EXPECT_EQ(a.body.find("outside the folder"), std::string::npos);
        }
        if (k.status == 200) {
            EXPECT_FALSE(a.Header("etag").empty());
        }
    }

    // The page's policy: its own files and WebAssembly, its inline script and handler by hash,
    // nothing from elsewhere.
    Response page = Ask(port, "GET", play);
    const std::string policy = page.Header("content-security-policy");
    // The semicolon after connect-src 'self' proves that no further source follows it in that
    // directive.
    for (const char* part : {"default-src 'none'", "script-src 'self' 'wasm-unsafe-eval' 'unsafe-hashes' 'sha256-",
                             "connect-src 'self';", "worker-src 'self'", "frame-ancestors 'none'"})
        EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
    std::size_t hashes = 0;
    // Searching on from at + 1 steps past the hash just found, so each is counted once.
    for (auto at = policy.find("'sha256-"); at != std::string::npos; at = policy.find("'sha256-", at + 1)) ++hashes;
    EXPECT_EQ(hashes, 2u) << policy; // the inline script and the onload handler
    // The space and quote before unsafe-eval matter: 'wasm-unsafe-eval' is allowed and holds the
    // same word, but not with a quote right before it. "http" and "*" would betray an outside
    // address or a wildcard.
    for (const char* outside : {"http", "*", "unsafe-inline", " 'unsafe-eval'"})
        EXPECT_EQ(policy.find(outside), std::string::npos) << outside;

    // Revalidation: the validator it gave brings a 304 without a body; another does not.
    const std::string etag = page.Header("etag");
    // The validator is sent back with its quotes, just as it came, since Read leaves header values
    // unchanged.
    Response same = Ask(port, "GET", play, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    EXPECT_EQ(same.Header("etag"), etag);
    EXPECT_EQ(Ask(port, "GET", play, "If-None-Match: \"other\"\r\n").status, 200);
    // The .gz has a validator of its own (a cache must not take one for the other).
    const std::string plainTag = Ask(port, "GET", play + "game.0123456789ab.js").Header("etag");
    const std::string gzTag = Ask(port, "GET", play + "game.0123456789ab.js", "Accept-Encoding: gzip\r\n").Header("etag");
    EXPECT_NE(plainTag, gzTag);

    // HEAD: the length of the file and no body; the next answer on the connection is whole.
    RawPeer peer(port);
    // Both requests go out in one send on one connection. If the first answer wrongly carried a
    // body, the second Read would start among its bytes and find no proper status.
    peer.Send("HEAD " + play + "game.fedcba987654.wasm HTTP/1.1\r\nHost: localhost\r\n\r\n"
              "GET " + play + "sub/inner.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // The true keeps Read from waiting for the 308 bytes that the header announces but a HEAD
    // answer does not send.
    Response head = Read(peer, true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(Wasm.size()));
    Response next = Read(peer);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "inner\n");

    // The folder without its slash leads to it.
    Response bare = Ask(port, "GET", "/games/mavowing/play");
    EXPECT_EQ(bare.status, 301);
    EXPECT_EQ(bare.Header("location"), play);
}

TEST(WebGame, ServesNothingWithoutItsFolderAndTheInviteOffersItOnlyWhenServed) {
    Log::Quiet(true);
    {
        // A web folder that does not exist must not stop the service from starting: the game's
        // address answers 404 and the invite page still works, only without its offer. The block
        // ends this service before the next one takes the same data folder.
        Running none((fs::temp_directory_path() / "no-such-web-build").string());
        EXPECT_EQ(Ask(none.Port(), "GET", "/games/mavowing/play/").status, 404);
        Response invite = Ask(none.Port(), "GET", "/games/mavowing/room/");
        EXPECT_EQ(invite.status, 200);
        EXPECT_EQ(invite.body.find("브라우저에서 바로 하기"), std::string::npos);
    }
    Folder folder;
    Running r((folder.base / "web").string());
    Response invite = Ask(r.Port(), "GET", "/games/mavowing/room/");
    EXPECT_NE(invite.body.find("브라우저에서 바로 하기"), std::string::npos);
    // The page's policy also comes as a header now.
    EXPECT_EQ(invite.Header("content-security-policy"), InvitePolicy());
    EXPECT_EQ(invite.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(invite.Header("referrer-policy"), "no-referrer");
    Response head = Ask(r.Port(), "HEAD", "/games/mavowing/room/");
    // The length counts bytes, as size() does, not characters; the page's Korean text takes
    // several bytes for each.
    EXPECT_EQ(head.Header("content-length"), std::to_string(invite.body.size()));
}

TEST(WebGame, RoomsTakeTheirOwnPagesListedSitesAndTheDesktopGameOnly) {
    Log::Quiet(true);
    Running r("", {"https://friends.example"});
    const uint16_t port = r.Port();
    const std::string own = "https://localhost:" + std::to_string(port);
    // The body is empty throughout, so 400 is the good outcome for a POST: the origin was let
    // through and the request failed only on being read. 403 means that it was stopped for its
    // origin.
    struct Case {
        std::string method, origin;
        int status;
        std::string allowOrigin;
    } api[] = {
        {"POST", "", 400, ""},                   // the desktop game sends no Origin: an empty body is merely unreadable
        {"POST", own, 400, ""},                  // the page this service served: same origin, no CORS needed
        {"POST", "https://friends.example", 400, "https://friends.example"},
        {"POST", "https://evil.example", 403, ""},
        {"POST", "https://localhost:1", 403, ""}, // another port is another origin
        {"POST", "null", 403, ""},
        {"OPTIONS", "https://friends.example", 204, "https://friends.example"},
        {"OPTIONS", "https://evil.example", 403, ""},
    };
    for (const Case& k : api) {
        SCOPED_TRACE(k.method + " from " + k.origin);
        // With no origin in the case the header is left out altogether, which is not the same as
        // sending it empty.
        Response a = Ask(port, k.method, "/api",
                         "Content-Length: 0\r\n" + (k.origin.empty() ? "" : "Origin: " + k.origin + "\r\n"));
        EXPECT_EQ(a.status, k.status);
        // Only a listed site gets its own origin echoed back; for the others the expected empty
        // string means that the header is absent.
        EXPECT_EQ(a.Header("access-control-allow-origin"), k.allowOrigin);
        if (k.method == "OPTIONS" && k.status == 204) {
            EXPECT_EQ(a.Header("access-control-allow-methods"), "POST");
        }
    }

    // Browsers do not apply CORS to WebSocket connections, so the service has to judge the Origin
    // itself when the upgrade is asked for. 101 means the stream was opened.
    struct Upgrade {
        std::string origin;
        int status;
    } upgrades[] = {{"", 101}, {own, 101}, {"https://friends.example", 101}, {"https://evil.example", 403}};
    for (const Upgrade& k : upgrades) {
        SCOPED_TRACE("upgrade from " + k.origin);
        RawPeer peer(port);
        peer.Send("GET /flight HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n" + (k.origin.empty() ? "" : "Origin: " + k.origin + "\r\n") + "\r\n");
        // Only the status matters, so Read is told to expect no body; after a 101 the connection
        // carries WebSocket frames.
        EXPECT_EQ(Read(peer, true).status, k.status);
    }
    // Four refusals come from the first table, three POSTs and one OPTIONS, and one from the
    // upgrades, which makes 5. A case added above that is refused for its origin changes this
    // number.
    EXPECT_NE(r.service->Metrics().find("mavowing_refused_total{reason=\"origin\"} 5"), std::string::npos)
        << r.service->Metrics();
}

TEST(WebGame, FilePathsStayInsideTheFolder) {
    // Paths are judged after decoding: "a%20b.js" becomes "a b.js", while "%2e%2e/a" is refused
    // just like "..". An encoded slash is refused even though a plain one may part folders. An
    // empty path or one ending in a slash gets index.html added.
    struct Case {
        const char* path;
        const char* file; // "" refused
    } cases[] = {
        {"", "index.html"},           {"sub/", "sub/index.html"},   {"a%20b.js", "a b.js"},
        {"x/y.wasm", "x/y.wasm"},     {"..", ""},                   {"a/../b", ""},
        {"./a", ""},                  {"a/./b", ""},                {"%2e%2e/a", ""},
        {"a%2fb", ""},                {"a%5Cb", ""},                {"a\\b", ""},
        {"a//b", ""},                 {"/a", ""},                   {"a%00b", ""},
        {"a%0ab", ""},                {"%", ""},                    {"a%2", ""},
        {"a%g0", ""},                 {".git/config", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(WebFilePath(k.path), k.file) << k.path;
    // Both sides of the length limit: 512 characters still pass and 513 are refused, which is why
    // the 600-character name in the route test gets a 404.
    EXPECT_EQ(WebFilePath(std::string(512, 'a')), std::string(512, 'a'));
    EXPECT_EQ(WebFilePath(std::string(513, 'a')), "");
}
