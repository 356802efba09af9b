// The readers of all seven room records fed arbitrary text. A record that is read writes out
// to a text that reads back to the same record (written the same way again), and a room state
// that is read is always a sound one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/RoomRecords.h"

using namespace Mavowing::Flight;

namespace {

template <class Record, class Reader>
void RoundTrip(std::string_view text, Reader read) {
    auto first = read(text);
    if (!first) return;
    const std::string written = Write(*first);
    auto second = read(written);
    if (!second || Write(*second) != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RoundTrip<RoomAction>(text, ReadRoomAction);
    RoundTrip<RoomMove>(text, ReadRoomMove);
    RoundTrip<RoomSeat>(text, ReadRoomSeat);
    RoundTrip<RoomPlane>(text, ReadRoomPlane);
    RoundTrip<RoomEvent>(text, ReadRoomEvent);
    RoundTrip<RoomFrame>(text, ReadRoomFrame);
    RoomReply reply = ReadRoomReply(text);
    if (reply.state) {
        if (!IsRoomState(*reply.state) || !reply.state->Mine()) std::abort();
        RoundTrip<RoomData>(text, ReadRoomData);
    }
    return 0;
}
