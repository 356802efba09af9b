// The readers of the seven room records fed arbitrary text, as the game and the room service
// receive it from the network. Reading never throws or crashes; whatever a reader keeps is within
// the ranges the game indexes with, and writes back to a text that reads to the same record.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sim/RoomRecords.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing::Flight;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Written once, read back and written again: the same text.
template <typename Record, typename Reader>
void RoundTrip(const Record& record, Reader read) {
    const std::string text = Write(record);
    std::optional<Record> again = read(text);
    Check(again.has_value());
    Check(Write(*again) == text);
}

void CheckPlane(const RoomPlane& p) {
    Check(p.pit >= -1 && p.pit <= 8);
    for (float v : {p.x, p.y, p.z, p.yaw, p.pitch, p.bank, p.damage, p.speed, p.roll, p.until, p.dock, p.nextShield})
        Check(std::isfinite(v));
}

void CheckSeat(const RoomSeat& s) {
    Check(s.seat >= 0 && s.seat <= 7);
    Check(s.color >= 0 && s.color <= 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Mavowing::Fuzz::QuietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto r = ReadRoomAction(text)) RoundTrip(*r, ReadRoomAction);
    if (auto r = ReadRoomMove(text)) {
        Check(std::isfinite(r->x) && std::isfinite(r->y));
        RoundTrip(*r, ReadRoomMove);
    }
    if (auto r = ReadRoomSeat(text)) {
        CheckSeat(*r);
        RoundTrip(*r, ReadRoomSeat);
    }
    if (auto r = ReadRoomPlane(text)) {
        CheckPlane(*r);
        RoundTrip(*r, ReadRoomPlane);
    }
    if (auto r = ReadRoomEvent(text)) {
        Check(std::isfinite(r->amount));
        RoundTrip(*r, ReadRoomEvent);
    }
    if (auto r = ReadRoomFrame(text)) {
        Check(std::isfinite(r->t));
        for (const RoomPlane& p : r->planes) CheckPlane(p);
        for (const RoomEvent& e : r->events) Check(std::isfinite(e.amount));
        RoundTrip(*r, ReadRoomFrame);
    }
    RoomReply reply = ReadRoomReply(text);
    if (reply.state) {
        const RoomData& d = *reply.state;
        Check(IsRoomState(d));
        Check(d.seats.size() <= 8);
        Check(d.Mine() != nullptr);
        bool seen[8] = {};
        for (const RoomSeat& s : d.seats) {
            CheckSeat(s);
            Check(!seen[s.seat]);
            seen[s.seat] = true;
        }
        RoundTrip(d, ReadRoomData);
    }
    return 0;
}
