#pragma once
// The browser game served from a folder at /games/mavowing/play/: the build's files with the
// headers its threads and its safety need (cross-origin isolation, a policy that lets in only the
// game's own files), their types, validators and caching (content-hashed names kept a year, the
// page revalidated), the .gz beside a file when the browser takes gzip, GET and HEAD. A path that
// could lead out of the folder, or to nothing, is answered with the service's not-found page.

#include <string>
#include <string_view>
#include <vector>

#include "engine/net/NetServer.h"

namespace Mavowing::Rooms {

// The file a request path leads to, relative to the folder ("index.html" for the folder itself),
// from the path as sent below the route (still percent-encoded, without its query); empty when it
// may not be served: over-long, a bad or encoded slash or backslash, NUL or another control byte,
// an empty, "." or ".." step, or a hidden name (starting with a dot).
std::string WebFilePath(std::string_view path);

struct StaticAnswer {
    int status = 404;
    std::string body;
    std::string contentType;
    Engine::NetHeaders headers;
};

class StaticFiles {
public:
    // folder: the web build (its files and their .gz); connectOrigins: other room services the
    // game may talk to, besides the one that served it.
    StaticFiles(const std::string& folder, std::vector<std::string> connectOrigins);

    // True when the folder is there and the files are served.
    bool Serving() const { return !root.empty(); }
    const std::string& Folder() const { return root; }

    // The answer to a request whose path below the route is path.
    StaticAnswer Answer(const Engine::NetRequest& request, std::string_view path) const;

    // The policy of the game's files; an HTML page's inline scripts are added by their hashes.
    std::string Policy(const std::vector<std::string>& scriptHashes = {}) const;

private:
    std::string root;                        // canonical folder; empty when not serving
    std::vector<std::string> connectOrigins; // beside 'self' in connect-src
};

// Whether an Accept-Encoding value takes gzip (a q of 0 refuses it).
bool AcceptsGzip(std::string_view acceptEncoding);

// The service's not-found page and its policy.
const std::string& NotFoundPage();
const std::string& NotFoundPolicy();

} // namespace Mavowing::Rooms
