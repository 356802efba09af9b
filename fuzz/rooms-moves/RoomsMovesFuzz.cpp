// Moves from eight seats, one line each, fed to a survival match that is stepped after every
// line: the match never produces a plane a game could not place, nor a frame over the wire limit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/Match.h"
#include "sim/RoomRecords.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Rooms::Match match;
    match.Start({0, 1, 2, 3, 4, 5, 6, 7}, 900);
    std::size_t start = 0;
    int seat = 0, steps = 0;
    while (start <= input.size() && steps < 200) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        if (auto move = Flight::ReadRoomMove(input.substr(start, end - start))) match.Offer(seat, *move);
        seat = (seat + 1) % 8;
        match.Tick();
        ++steps;
        start = end + 1;
    }
    std::string text;
    match.WriteFrame(text);
    if (text.size() >= 32768) std::abort();
    auto frame = Flight::ReadRoomFrame(text);
    if (!frame || frame->planes.size() != 8) std::abort();
    for (const auto& p : frame->planes)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || p.damage < 0 || p.damage > 60) std::abort();
    Rooms::Match back;
    if (!back.Restore(match.Snapshot())) std::abort();
    return 0;
}
