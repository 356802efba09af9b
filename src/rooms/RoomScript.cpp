// A scripted player for online tests and demonstrations: "-mavo-room-script FILE" names a file of
// steps, one a line, that the game plays through the same requests and controls a player uses.
// Each step waits for its condition, acts, and logs "MAVO_ROOM_STEP <n> <line>" when it is done.
//
//   nick NAME              the nickname for the room panel
//   create PASSWORD        opens the panel and creates a room
//   share FILE             writes the room's invite link (the deep-link form) to FILE
//   join FILE PASSWORD     waits for FILE, opens its invite link and joins
//   ready                  asks to be ready until the room shows it
//   start SEATS            as host: starts once SEATS players are in and the room can start
//   fly SECONDS            flies online for SECONDS of real time: climbs, turns and fires
//   result                 flies until the room shows the result, then logs MAVO_ROOM_RESULT
//   again                  asks to wait again until the room is back in the lobby
//   wait SECONDS           does nothing for SECONDS of real time
//   return                 takes the offer to go back to a match under way, until frames flow again
//   leave                  leaves the room
//   quit                   ends the game
//
// While scripted, the connection notice is logged as "MAVO_ROOM_NOTICE <text>" when it changes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "rooms/RoomWire.h"

namespace Mavowing::Flight {

namespace {

constexpr double AskEvery = 0.5; // s between repeated asks of one step

std::string Word(const std::string& line, int index) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= index; ++i)
        if (!(in >> word)) return {};
    return word;
}

} // namespace

void PracticeFlight::LoadRoomScript() {
    scriptLoaded = true;
    const std::vector<std::string>& args = app->Options().passthrough;
    std::string file;
    const std::string withValue = std::string(ScriptSwitch) + "=";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == ScriptSwitch && i + 1 < args.size()) file = args[i + 1];
        else if (args[i].rfind(withValue, 0) == 0) file = args[i].substr(withValue.size());
    }
    if (file.empty()) return;
    std::ifstream in(file);
    if (!in) {
        Engine::Log::Warn("Room script: cannot read %s", file.c_str());
        return;
    }
    for (std::string line; std::getline(in, line);)
        if (!Word(line, 0).empty() && line[0] != '#') script.push_back(line);
    scriptStep = 0;
    scriptAskedAt = -10.0;
    scriptSince = RealNow();
}

void PracticeFlight::RoomScript() {
    if (!scriptLoaded) LoadRoomScript();
    if (scriptStep < 0) return;

    const char* notice = ConnectionNotice();
    const std::string shown = notice != nullptr ? notice : "";
    if (shown != scriptNotice) {
        scriptNotice = shown;
        if (!shown.empty()) Engine::Log::Info("MAVO_ROOM_NOTICE %s", shown.c_str());
    }

    Engine::Input& in = app->GetInput();
    const bool flying = Online() && Me().Alive();
    in.InjectKey(Engine::Key::F, flying);
    in.InjectKey(Engine::Key::W, flying && static_cast<int>(RealNow()) % 4 < 2);
    in.InjectKey(Engine::Key::D, flying);

    if (scriptStep >= static_cast<int>(script.size())) return;
    const std::string& line = script[scriptStep];
    const std::string op = Word(line, 0);
    const double now = RealNow();
    const bool ask = !roomBusy && now - scriptAskedAt >= AskEvery;
    const RoomSeat* mine = roomData ? roomData->Mine() : nullptr;
    bool done = false;

    if (op == "nick") {
        nick = Word(line, 1);
        done = true;
    } else if (op == "create") {
        if (!roomPanel && !roomData) {
            OpenRoom();
            nick = scriptNick.empty() ? nick : scriptNick;
        }
        if (roomData) done = true;
        else if (ask) {
            pin = Word(line, 1);
            joining = false;
            RequestRoom("create");
            scriptAskedAt = now;
        }
    } else if (op == "share") {
        if (roomData) {
            const std::string path = Word(line, 1);
            {
                std::ofstream out(path + ".part");
                out << "mavowing://room/" << roomData->room << "/" << roomData->invite << "\n";
            }
            std::error_code ignored;
            std::filesystem::rename(path + ".part", path, ignored);
            done = true;
        }
    } else if (op == "join") {
        if (roomData) {
            done = true;
        } else if (ask) {
            std::ifstream link(Word(line, 1));
            std::string url;
            if (link && std::getline(link, url)) {
                if (linkKey.empty()) OpenInvite(url);
                if (!scriptNick.empty()) nick = scriptNick;
                pin = Word(line, 2);
                RequestRoom("join");
            }
            scriptAskedAt = now;
        }
    } else if (op == "ready") {
        if (mine != nullptr && mine->ready) done = true;
        else if (roomData && roomData->phase != "lobby") done = true; // already under way
        else if (ask && roomData) {
            RequestRoom("ready");
            scriptAskedAt = now;
        }
    } else if (op == "start") {
        const int wanted = std::atoi(Word(line, 1).c_str());
        if (roomData && roomData->phase != "lobby") done = true;
        else if (ask && roomData && roomData->canStart && static_cast<int>(roomData->seats.size()) >= wanted) {
            RequestRoom("start");
            scriptAskedAt = now;
        }
    } else if (op == "fly") {
        if (!Online()) scriptSince = now;
        else done = now - scriptSince >= std::atof(Word(line, 1).c_str());
    } else if (op == "result") {
        if (roomData && roomData->phase == "result" && !Online()) {
            Engine::Log::Info("MAVO_ROOM_RESULT champion=%d me=%d", roomData->champion, roomData->me);
            done = true;
        }
    } else if (op == "again") {
        if (roomData && roomData->phase == "lobby") done = true;
        else if (ask && roomData && roomData->phase == "result") {
            RequestRoom("again");
            scriptAskedAt = now;
        }
    } else if (op == "return") {
        if (Online() && snapshot) done = true;
        else if (ask && returnSeat) {
            ReturnToMatch();
            scriptAskedAt = now;
        }
    } else if (op == "wait") {
        done = now - scriptSince >= std::atof(Word(line, 1).c_str());
    } else if (op == "leave") {
        LeaveFriends(true);
        done = true;
    } else if (op == "quit") {
        if (now - scriptSince > 0.5) { // lets the leave go out first
            app->Quit(0);
            done = true;
        }
    } else {
        Engine::Log::Warn("Room script: unknown step '%s'", line.c_str());
        done = true;
    }

    if (done) {
        Engine::Log::Info("MAVO_ROOM_STEP %d %s", scriptStep, line.c_str());
        if (op == "nick") scriptNick = nick;
        ++scriptStep;
        scriptSince = now;
        scriptAskedAt = -10.0;
    }
}

} // namespace Mavowing::Flight
