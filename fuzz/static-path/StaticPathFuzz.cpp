// The browser game's file paths: any bytes as the path below /games/mavowing/play/, against a
// small folder holding a page, a file in a subfolder and a link that points out of it. A path that
// is taken has no empty, "." or ".." step, no control byte or backslash and no hidden name; no
// answer ever carries a byte of the file outside; nothing throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "server/StaticFiles.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing;

namespace {

const char* const Secret = "SECRET-OUTSIDE-THE-FOLDER";

struct World {
    std::filesystem::path base;
    std::unique_ptr<Rooms::StaticFiles> files;
    World() {
        Fuzz::QuietLog();
        namespace fs = std::filesystem;
        base = fs::temp_directory_path() / ("static-path-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "web" / "sub");
        std::ofstream(base / "web" / "index.html") << "<!doctype html><script>1</script>";
        std::ofstream(base / "web" / "sub" / "a b.txt") << "a file";
        std::ofstream(base / "secret.txt") << Secret;
        fs::create_symlink(base / "secret.txt", base / "web" / "out-link.txt");
        fs::create_symlink(base, base / "web" / "sub" / "up");
        files = std::make_unique<Rooms::StaticFiles>((base / "web").string(), std::vector<std::string>{});
    }
    ~World() { std::filesystem::remove_all(base); }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string file = Rooms::WebFilePath(path);
    if (!file.empty()) {
        Check(file.front() != '/' && file.back() != '/');
        Check(file.find("//") == std::string::npos && file.find('\\') == std::string::npos);
        Check(file.front() != '.' && file.find("/.") == std::string::npos);
        for (unsigned char c : file) Check(c >= 0x20 && c != 0x7F);
    }
    Engine::NetRequest request;
    request.method = "GET";
    request.headers = {{"accept-encoding", std::string(path.substr(0, 64))}};
    (void)Rooms::AcceptsGzip(path);
    const Rooms::StaticAnswer answer = world.files->Answer(request, path);
    Check(answer.status == 200 || answer.status == 404);
    Check(answer.status == 404 || !file.empty());
    Check(answer.body.find(Secret) == std::string::npos);
    return 0;
}
