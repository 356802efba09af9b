#pragma once
// Finds the folder that holds the game's files on disk (fonts today).
//
// In order: the environment variable MAVOWING_ASSETS when it names a folder; an "assets" folder
// next to the executable or in one of the five folders above it (so <prefix>/bin/mavowing finds
// <prefix>/assets and <build>/app/mavowing finds <build>/assets); the folder compiled in as
// MAVOWING_ASSET_DIR when the build defines it. A folder counts only when it holds
// fonts/FlightHangul.ttf, so a stray "assets" folder is skipped.

#include <string>

namespace Mavowing::Engine::AssetDirectory {

// The folder found (absolute, without a trailing slash), or "" when none qualifies.
// `executablePath` may be empty (then the executable's own path is read from the system).
std::string Find(const std::string& executablePath = "");
// True when `folder` holds the files that mark an assets folder.
bool Qualifies(const std::string& folder);
// The path of the running executable, or "".
std::string ExecutablePath();

} // namespace Mavowing::Engine::AssetDirectory
