#pragma once
// A headless game that plays a room script (steps in src/rooms/RoomScript.cpp) against a room
// service, for the end-to-end tests. Its script, log and profile folder live in `dir`; games
// started on the same `home` share a profile, as one player's game started again does.

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"

namespace Mavowing::Testing {

inline bool StartScriptedGame(ChildProcess& game, const std::filesystem::path& dir, const std::string& name,
                              const std::string& home, const std::string& steps, const std::string& quitAfter,
                              const std::string& roomHost, const std::string& ca) {
    const std::string script = (dir / (name + ".txt")).string();
    std::ofstream(script) << steps;
    const std::string profile = (dir / home).string();
    std::filesystem::create_directories(profile);
    game.log = (dir / (name + ".log")).string();
    return game.Start({MAVOWING_GAME_EXECUTABLE, "--headless", "--quit-after", quitAfter, "-mavo-room-script", script},
                      {"MAVOWING_HOME=" + profile, "MAVOWING_ROOM_HOST=" + roomHost, "MAVOWING_ROOM_CA=" + ca,
                       "XDG_RUNTIME_DIR=" + profile});
}

} // namespace Mavowing::Testing
