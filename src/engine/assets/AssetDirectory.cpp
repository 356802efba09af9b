/*
 * Tests candidate folders one after another and returns the first that passes. Each candidate must
 * pass Qualifies before Normal tidies its path, and a filesystem error during the test counts as a
 * miss, so the search moves on.
 */
#include "engine/assets/AssetDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Mavowing::Engine::AssetDirectory {

namespace fs = std::filesystem;

bool Qualifies(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(folder) / "fonts" / "FlightHangul.ttf", ec);
}

std::string ExecutablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

namespace {
std::string Normal(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    // When the path cannot be resolved, the path as given is used instead of an empty result.
    std::string s = (ec ? p : c).string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}
} // namespace

std::string Find(const std::string& executablePath) {
    if (const char* env = std::getenv("MAVOWING_ASSETS"); env && *env) {
        if (Qualifies(env)) return Normal(env);
    }
    std::string exe = executablePath.empty() ? ExecutablePath() : executablePath;
    if (!exe.empty()) {
        // <dir>/assets, then up the tree: an installed <prefix>/bin finds <prefix>/assets, and a
        // program anywhere in a build folder (app/, tests/...) finds <build>/assets.
        fs::path dir = fs::path(exe).parent_path();
        // For /opt/game/bin/run this tests /opt/game/bin/assets, then /opt/game/assets. A bare
        // program name has no parent path, so the loop is skipped.
        for (int up = 0; up < 6 && !dir.empty(); ++up) {
            if (Qualifies((dir / "assets").string())) return Normal(dir / "assets");
            fs::path parent = dir.parent_path();
            // The parent of the root is the root itself.
            if (parent == dir) break;
            dir = parent;
        }
    }
#ifdef MAVOWING_ASSET_DIR
    if (Qualifies(MAVOWING_ASSET_DIR)) return Normal(MAVOWING_ASSET_DIR);
#endif
    return {};
}

} // namespace Mavowing::Engine::AssetDirectory
