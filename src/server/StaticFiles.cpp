/*
 * Turns a request path into a file of the web folder and builds the whole HTTP answer around it.
 * Answer runs the chain: WebFilePath decodes and vets the path, Read loads the file and makes its
 * ETag, InlineScriptHashes feeds Policy, and a path refused or a file not read ends in the shared
 * not-found page. The folder is resolved once in the constructor, and Read relies on that resolved
 * form for its containment check. Answer and its helpers keep no state between requests except
 * constant tables and texts built on first use.
 */
#include "server/StaticFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace Mavowing::Rooms {

namespace {

// Counted on the path as sent, before decoding, so a percent-encoded byte costs three.
constexpr std::size_t LongestPath = 512;            // bytes of a request path below the route
// Files are read whole into memory, so this also bounds what one answer can hold; a larger file is
// answered as not found.
constexpr off_t LargestFile = 256ll * 1024 * 1024;  // a file of the build is far smaller

// Gives -1 for a character that is no hex digit, which callers must check before combining digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 32 digest bytes become 44 base64 characters, padding included, plus the NUL that
// EVP_EncodeBlock writes, so 64 bytes are enough.
std::string Sha256Base64(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char out[64] = {};
    const int n = EVP_EncodeBlock(out, digest, sizeof digest);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Goes by the last dot, in any letter case. Answer passes the name without the added ".gz", so a
// compressed "game.wasm" is still typed as application/wasm.
const char* TypeOf(const std::string& name) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},     {".json", "application/json"},
        {".data", "application/octet-stream"},   {".png", "image/png"},
        {".svg", "image/svg+xml"},               {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},                    {".otf", "font/otf"},
        {".woff2", "font/woff2"},                {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"}, {".gz", "application/gzip"},
    };
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string ext = Lower(name.substr(dot));
        for (const auto& [suffix, type] : types)
            if (ext == suffix) return type;
    }
    return "application/octet-stream";
}

// Names the build gives by content ("mavowing.af207361ccf7.wasm") never change their bytes.
bool ContentNamed(const std::string& path) {
    // The hash must be 8 to 64 lowercase hex digits between two dots: "lib.12345678.js" matches,
    // "lib.min.js" does not.
    static const std::regex hashed(R"((^|/)[^/]+\.[0-9a-f]{8,64}\.[A-Za-z0-9]+$)");
    return std::regex_search(path, hashed);
}

// The inline scripts of a page and its inline event handlers, by hash: the only scripts of its
// own that the page's policy lets run.
std::vector<std::string> InlineScriptHashes(const std::string& page, bool& handlers) {
    std::vector<std::string> hashes;
    handlers = false;
    // Finds only tags without attributes; a script loaded by src from the same origin is already
    // let in by 'self'. The hash covers the exact bytes between the tags, whitespace included,
    // because the browser hashes the same text.
    for (std::size_t at = page.find("<script>"); at != std::string::npos; at = page.find("<script>", at)) {
        at += 8;
        const auto end = page.find("</script>", at);
        if (end == std::string::npos) break;
        hashes.push_back("'sha256-" + Sha256Base64(std::string_view(page).substr(at, end - at)) + "'");
        at = end;
    }
    // Takes double-quoted attributes such as onclick="start()" and hashes only the value, here
    // start().
    static const std::regex handler(R"re(\son[a-z]+="([^"]*)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), handler); it != std::sregex_iterator(); ++it) {
        hashes.push_back("'sha256-" + Sha256Base64((*it)[1].str()) + "'");
        handlers = true;
    }
    return hashes;
}

// An empty file is a valid result, so ok, not the size of bytes, tells success from failure.
struct OpenFile {
    std::string bytes;
    std::string etag;
    bool ok = false;
};

// Reads a regular file that lies inside root once every link on the way is followed.
OpenFile Read(const std::string& root, const std::string& relative, std::string_view tag) {
    namespace fs = std::filesystem;
    OpenFile file;
    std::error_code ec;
    const fs::path real = fs::canonical(fs::path(root) / relative, ec);
    if (ec) return file;
    const std::string text = real.string();
    // Compares resolved paths. The '/' after the prefix is needed: with root "/srv/web",
    // "/srv/web/a" passes but "/srv/webold/a" does not. The size test comes first so that the
    // index stays in range.
    if (text.size() <= root.size() || text.compare(0, root.size(), root) != 0 || text[root.size()] != '/')
        return file;
    // The path has no links left after canonical, so O_NOFOLLOW fails only if its last step has
    // become a link since then.
    const int fd = ::open(text.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat st {};
    // Asks the open descriptor, not the path, so size, time and bytes belong to the same file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= LargestFile) {
        file.bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // One read may return fewer bytes than asked for, hence the loop. A file that ends before
        // the size fstat gave is dropped rather than sent cut short.
        while (done < file.bytes.size()) {
            const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == file.bytes.size()) {
            char etag[96];
            // Size and modification time in nanoseconds, both in hex: 4096 bytes give "1000-…".
            // The tag goes inside the quotes, so the plain and gzip forms of a file never share a
            // validator.
            std::snprintf(etag, sizeof etag, "\"%llx-%llx%.*s\"", static_cast<unsigned long long>(st.st_size),
                          static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                              static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                          static_cast<int>(tag.size()), tag.data());
            file.etag = etag;
            file.ok = true;
        } else {
            file.bytes.clear();
        }
    }
    ::close(fd);
    return file;
}

// Tells only that a file is there; the containment check is left to Read.
bool Exists(const std::string& root, const std::string& relative) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(root) / relative, ec);
}

// Whether an If-None-Match value names this validator (or any, with "*").
bool Matches(std::string_view ifNoneMatch, const std::string& etag) {
    while (!ifNoneMatch.empty()) {
        const auto comma = ifNoneMatch.find(',');
        std::string_view one = Trim(ifNoneMatch.substr(0, comma));
        // Drops the weak mark, since If-None-Match is compared weakly. Splitting at commas cannot
        // cut a validator made here, as it holds only hex digits, hyphens and "gz".
        if (one.substr(0, 2) == "W/") one.remove_prefix(2);
        if (one == "*" || one == etag) return true;
        if (comma == std::string_view::npos) break;
        ifNoneMatch.remove_prefix(comma + 1);
    }
    return false;
}

// Used both in the page and in the policy's hash, which must cover the same bytes, the leading
// newline included.
const char* const NotFoundStyle = R"(
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#f6f1e7;
font-family:"Nanum Gothic","NanumGothic","Noto Sans CJK KR",sans-serif;color:#1f2a44}
main{max-width:30rem;margin:1.5rem;padding:2rem;background:#fffdf8;border-radius:18px;
box-shadow:0 6px 24px rgba(31,42,68,.15);text-align:center}
h1{font-size:1.6rem;margin:0 0 1rem}
p{font-size:.95rem;line-height:1.6;color:#4b556b}
)";

} // namespace

// Decodes exactly once and tests the decoded steps, so "%2e%2e/x" is refused like "../x". The path
// must come without a leading slash, which would make an empty first step.
std::string WebFilePath(std::string_view path) {
    if (path.size() > LongestPath) return {};
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end of the path is refused.
            if (i + 2 >= path.size()) return {};
            const int hi = HexDigit(path[i + 1]), lo = HexDigit(path[i + 2]);
            if (hi < 0 || lo < 0) return {};
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
            // A slash or backslash written in code would be one step to the server and another
            // to the file system.
            if (c == '/' || c == '\\') return {};
        } else if (c == '\\') {
            return {};
        }
        // The cast keeps UTF-8 bytes above 0x7F from counting as negative and being refused as
        // control bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
        decoded += c;
    }
    // "" becomes "index.html" and "a/" becomes "a/index.html". Done before the step check, so
    // "a//" still fails on its empty step.
    if (decoded.empty() || decoded.back() == '/') decoded += "index.html";
    std::size_t start = 0;
    for (;;) {
        const auto slash = decoded.find('/', start);
        const std::string_view step = std::string_view(decoded).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step.front() == '.') return {};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return decoded;
}

// An explicit refusal beats the wildcard: "gzip;q=0, *" gives false, "br, *;q=0.1" gives true, and
// an empty value gives false.
bool AcceptsGzip(std::string_view acceptEncoding) {
    bool star = false, gzip = false, refused = false;
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        std::string_view one = Trim(acceptEncoding.substr(0, comma));
        std::string_view name = Trim(one.substr(0, one.find(';')));
        bool zero = false;
        if (const auto q = one.find(";"); q != std::string_view::npos) {
            std::string params = Lower(one.substr(q + 1));
            params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
            if (params.rfind("q=", 0) == 0) {
                const std::string value = params.substr(2);
                // Zero means nothing but zeros and dots: "0.000" refuses, "0.5" does not.
                zero = value.find_first_not_of("0.") == std::string::npos;
            }
        }
        const std::string lower = Lower(name);
        if (lower == "gzip" || lower == "x-gzip") (zero ? refused : gzip) = true;
        else if (lower == "*" && !zero) star = true;
        if (comma == std::string_view::npos) break;
        acceptEncoding.remove_prefix(comma + 1);
    }
    return !refused && (gzip || star);
}

// Resolves links now because Read compares resolved paths with root. A missing folder, or a path
// that is no folder, leaves root empty, and Answer then gives 404.
StaticFiles::StaticFiles(const std::string& folder, std::vector<std::string> origins)
    : connectOrigins(std::move(origins)) {
    if (folder.empty()) return;
    std::error_code ec;
    const auto real = std::filesystem::canonical(folder, ec);
    if (!ec && std::filesystem::is_directory(real, ec)) root = real.string();
}

// The order of appending matters: hashes must follow script-src and origins connect-src while that
// directive is still the last one written.
std::string StaticFiles::Policy(const std::vector<std::string>& scriptHashes) const {
    std::string policy = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'";
    for (const std::string& hash : scriptHashes) {
        policy += ' ';
        policy += hash;
    }
    policy += "; style-src 'self'; img-src 'self' data:; font-src 'self'; media-src 'self'; connect-src 'self'";
    for (const std::string& origin : connectOrigins) {
        policy += ' ';
        policy += origin;
    }
    policy += "; worker-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

StaticAnswer StaticFiles::Answer(const Engine::NetRequest& request, std::string_view path) const {
    StaticAnswer answer;
    // Replaces the whole header list, so it must run before any header is appended.
    auto common = [&](const std::string& policy) {
        answer.headers = {
            {"Cross-Origin-Opener-Policy", "same-origin"},
            {"Cross-Origin-Embedder-Policy", "require-corp"},
            {"Cross-Origin-Resource-Policy", "same-origin"},
            {"Content-Security-Policy", policy},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Accept-Ranges", "none"},
        };
    };
    auto notFound = [&]() {
        common(NotFoundPolicy());
        answer.status = 404;
        answer.body = NotFoundPage();
        answer.contentType = "text/html; charset=utf-8";
        return answer;
    };
    if (request.method != "GET" && request.method != "HEAD") {
        common(NotFoundPolicy());
        answer.status = 405;
        answer.contentType = "text/plain; charset=utf-8";
        answer.body = "method not allowed\n";
        answer.headers.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    if (!Serving()) return notFound();
    const std::string relative = WebFilePath(path);
    if (relative.empty()) return notFound();

    // A name already ending in ".gz" is not looked up as ".gz.gz". The size test guards the
    // subtraction, which would wrap for names under three characters.
    const bool hasGz = relative.size() < 3 || relative.compare(relative.size() - 3, 3, ".gz") != 0
                           ? Exists(root, relative + ".gz")
                           : false;
    const bool gz = hasGz && AcceptsGzip(request.Header("accept-encoding"));
    OpenFile file = gz ? Read(root, relative + ".gz", "-gz") : Read(root, relative, "");
    if (!file.ok) return notFound();

    // The std::string makes this a comparison of text; two const char* would compare addresses.
    const bool page = TypeOf(relative) == std::string("text/html; charset=utf-8");
    std::vector<std::string> hashes;
    bool handlers = false;
    if (page) {
        // The page's own inline scripts, read from the plain file even when the .gz is sent.
        OpenFile plain = gz ? Read(root, relative, "") : file;
        if (plain.ok) hashes = InlineScriptHashes(plain.bytes, handlers);
        // Browsers apply hashes to event handler attributes only when 'unsafe-hashes' is present,
        // so it is added just for pages that have them.
        if (handlers) hashes.insert(hashes.begin(), "'unsafe-hashes'");
    }
    common(Policy(hashes));
    answer.contentType = TypeOf(relative);
    answer.headers.emplace_back("ETag", file.etag);
    answer.headers.emplace_back("Cache-Control",
                                ContentNamed(relative) ? "public, max-age=31536000, immutable" : "no-cache");
    // Sent with the plain form too, so that a shared cache keeps the two forms apart.
    if (hasGz) answer.headers.emplace_back("Vary", "Accept-Encoding");
    // Comes after the ETag, Cache-Control and Vary headers, which a 304 should carry as well, and
    // before the body is filled.
    if (Matches(request.Header("if-none-match"), file.etag)) {
        answer.status = 304;
        return answer;
    }
    if (gz) answer.headers.emplace_back("Content-Encoding", "gzip");
    answer.status = 200;
    answer.body = std::move(file.bytes);
    return answer;
}

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid; C++ makes that first build thread-safe.
const std::string& NotFoundPolicy() {
    static const std::string policy =
        "default-src 'none'; style-src 'sha256-" + Sha256Base64(NotFoundStyle) + "'; base-uri 'none'; form-action 'none'";
    return policy;
}

// The style must sit directly between its tags: any character added there would change the hashed
// text, and the browser would drop the style.
const std::string& NotFoundPage() {
    static const std::string page = std::string(R"(<!DOCTYPE html>
<html lang="ko">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>마보윙: 찾을 수 없음</title>
<style>)") + NotFoundStyle + R"(</style>
</head>
<body>
<main>
<h1>페이지를 찾을 수 없습니다</h1>
<p>주소가 올바른지 확인해 주세요. 초대받았다면 친구에게 링크를 다시 받아 주세요.</p>
</main>
</body>
</html>
)";
    return page;
}

} // namespace Mavowing::Rooms
