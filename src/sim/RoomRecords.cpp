/*
 * Converts the game and room service records between structs and compact JSON. Every reader passes
 * through ParseObject, which refuses deep nesting and then parses without exceptions; small typed
 * field helpers then swap unusable values for defaults or report them, so the record reader can
 * drop the item. Seats, planes and events each have one builder, used both for standalone texts
 * and for items nested in a larger message. Writers chain calls on Out, which appends straight to
 * a caller's string, so nested records are written in place. Nothing is kept between calls.
 */
#include "sim/RoomRecords.h"
#include "sim/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace Mavowing::Flight {

namespace {

using Json = nlohmann::json;

// Deepest nesting a room message may have. Ours nest three levels; anything far deeper is not a
// room message and is refused before the parser builds it.
constexpr int MaxDepth = 16;

// Counts brackets outside string literals in one pass, without allocating. It doesn't check that
// the brackets match; the parser does that afterwards.
bool ShallowEnough(std::string_view text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is consumed here, so an escaped quote does not end
            // the string and brackets in a name are not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            // Sixteen open brackets pass; the seventeenth ends the scan.
            if (++depth > MaxDepth) return false;
        } else if (c == '}' || c == ']') --depth;
    }
    return true;
}

// The text as a JSON object, or a discarded value.
Json ParseObject(std::string_view text) {
    if (!ShallowEnough(text)) return Json(Json::value_t::discarded);
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which is not an object and so fails the next test.
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object()) return Json(Json::value_t::discarded);
    return j;
}

// The pointer refers into `o` and is valid only while `o` lives unchanged. A key holding null
// still gives a non-null pointer, so callers must test the type as well.
const Json* Field(const Json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// An integer field within [lo, hi], or none (missing, wrong type, fractional, out of range).
std::optional<int> IntIn(const Json& o, const char* key, int lo = std::numeric_limits<int>::min(),
                         int hi = std::numeric_limits<int>::max()) {
    const Json* v = Field(o, key);
    if (!v) return std::nullopt;
    std::int64_t n;
    // The library's is_number_integer is also true for unsigned values, and the parser stores
    // non-negative integers as unsigned. So this branch takes only the negatives of a parsed text;
    // a plain 5 goes to the next one.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        n = v->get<std::int64_t>();
    } else if (v->is_number_unsigned()) {
        std::uint64_t u = v->get<std::uint64_t>();
        // Compared while still unsigned, since a value above the signed 64-bit range could turn
        // negative in the cast below and pass as small. This relies on `hi` not being negative.
        if (u > static_cast<std::uint64_t>(hi)) return std::nullopt;
        n = static_cast<std::int64_t>(u);
    } else if (v->is_number_float()) {
        double d = v->get<double>();
        // A whole number written as a float is accepted: 3.0 reads as 3, while 3.5 gives none. The
        // range test must come before the cast, because converting a double that does not fit the
        // integer type is undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || d < lo || d > hi) return std::nullopt;
        n = static_cast<std::int64_t>(d);
    } else {
        return std::nullopt;
    }
    // Applies the lower bound to the two integer branches, and the upper one to the signed branch.
    if (n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
}

// An out-of-range value gives the fallback and is not clamped: a colour of 9 with range 0..7 and
// fallback 0 reads as 0, not 7.
int IntOr(const Json& o, const char* key, int fallback, int lo = std::numeric_limits<int>::min(),
          int hi = std::numeric_limits<int>::max()) {
    return IntIn(o, key, lo, hi).value_or(fallback);
}

// Keeps an absent value apart from an impossible one, because PlaneFrom tolerates the first but
// drops the plane for the second.
enum class Num { Missing, Ok, NonFinite };

// A float field: Missing for an absent key or a wrong type, NonFinite for a number a float cannot
// hold (infinite, or beyond the float range).
Num FloatAt(const Json& o, const char* key, float& out) {
    const Json* v = Field(o, key);
    if (!v || !v->is_number()) return Num::Missing;
    double d = v->get<double>();
    // Tested before narrowing: 1e39 is finite as a double but above the float maximum of about
    // 3.4e38. `out` is written only on Ok, so otherwise it keeps the default the caller put there.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return Num::NonFinite;
    out = static_cast<float>(d);
    return Num::Ok;
}

// For fields where an impossible number matters no more than a missing one; both give the
// fallback.
float FloatOr(const Json& o, const char* key, float fallback) {
    float f = fallback;
    return FloatAt(o, key, f) == Num::Ok ? f : fallback;
}

bool BoolOr(const Json& o, const char* key, bool fallback) {
    const Json* v = Field(o, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string StringOr(const Json& o, const char* key) {
    const Json* v = Field(o, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

const Json* ArrayAt(const Json& o, const char* key) {
    const Json* v = Field(o, key);
    return v && v->is_array() ? v : nullptr;
}

// Only the seat number is required, as it identifies the record. Anything else unusable falls back
// to its default and the seat is still returned.
std::optional<RoomSeat> SeatFrom(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    auto seat = IntIn(o, "seat", 0, 7);
    if (!seat) return std::nullopt;
    RoomSeat s;
    s.seat = *seat;
    s.color = IntOr(o, "color", 0, 0, 7);
    s.port = IntOr(o, "port", 0);
    s.name = StringOr(o, "name");
    s.flag = StringOr(o, "flag");
    s.ready = BoolOr(o, "ready", false);
    s.alive = BoolOr(o, "alive", false);
    s.left = BoolOr(o, "left", false);
    return s;
}

std::optional<RoomPlane> PlaneFrom(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    auto seat = IntIn(o, "seat", 0, 7);
    if (!seat) return std::nullopt;
    RoomPlane p;
    p.seat = *seat;
    p.ammo = IntOr(o, "ammo", 0);
    // -1 (airborne) and 8 are both valid here. A missing or out-of-range pit reads as 0, which is
    // a station, not as airborne.
    p.pit = IntOr(o, "pit", 0, -1, 8);
    p.kills = IntOr(o, "kills", 0);
    // Pairs each key with the address of its field in the local `p`, so the loop reads straight
    // into the record. A new float field needs a row here and a matching call in Put.
    struct { const char* key; float* field; } floats[] = {
        {"x", &p.x},           {"y", &p.y},           {"z", &p.z},           {"yaw", &p.yaw},
        {"pitch", &p.pitch},   {"bank", &p.bank},     {"damage", &p.damage}, {"speed", &p.speed},
        {"roll", &p.roll},     {"until", &p.until},   {"dock", &p.dock},     {"nextShield", &p.nextShield},
    };
    // A plane with a coordinate or time no float can hold would put the glider nowhere: drop it.
    for (auto& f : floats)
        if (FloatAt(o, f.key, *f.field) == Num::NonFinite) return std::nullopt;
    p.alive = BoolOr(o, "alive", false);
    p.shield = BoolOr(o, "shield", false);
    p.approach = BoolOr(o, "approach", false);
    return p;
}

std::optional<RoomEvent> EventFrom(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    // An event about a seat that cannot exist is about no pilot.
    auto a = IntIn(o, "a", 0, 7);
    // -1 is the explicit "no seat affected". A missing `b` is not taken as -1: the whole event is
    // dropped.
    auto b = IntIn(o, "b", -1, 7);
    if (!a || !b) return std::nullopt;
    RoomEvent e;
    e.id = IntOr(o, "id", 0);
    e.a = *a;
    e.b = *b;
    e.type = StringOr(o, "type");
    e.amount = FloatOr(o, "amount", 0.0f);
    e.contact = BoolOr(o, "contact", false);
    return e;
}

// ---- writing ---------------------------------------------------------------------------------

class Out {
public:
    // Keeps a reference, so the string must outlive the writer. As there is no buffer of its own,
    // several writers can append to the same string in turn, which is how records are nested.
    explicit Out(std::string& s) : s(s) {}

    // Resetting `first` lets the next key go out without a leading comma.
    Out& Open() { s += '{'; first = true; return *this; }
    Out& Close() { s += '}'; first = false; return *this; }

    Out& Key(const char* key) {
        // ,"key": in one append: frames are written 240 times a second per room.
        char buf[40];
        std::size_t n = 0;
        if (!first) buf[n++] = ',';
        first = false;
        buf[n++] = '"';
        // The limit keeps two bytes free for the closing quote and colon. With the comma and
        // opening quote that leaves 36 characters for a key; longer ones would be cut. Keys are
        // not escaped either, so they must be plain literals.
        for (const char* k = key; *k && n < sizeof buf - 2; ++k) buf[n++] = *k;
        buf[n++] = '"';
        buf[n++] = ':';
        s.append(buf, n);
        return *this;
    }
    Out& Str(const char* key, std::string_view v) { Key(key); Quote(v); return *this; }
    Out& Int(const char* key, int v) {
        Key(key);
        // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of
        // room.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        s.append(buf, r.ptr);
        return *this;
    }
    Out& Float(const char* key, float v) {
        Key(key);
        // JSON has no spelling for these. A negative zero is written as zero: "-0" reads back as the
        // integer 0, so its sign would be lost on the way and the record would read back changed.
        if (!std::isfinite(v) || v == 0.0f) v = 0.0f;
        char buf[32];
        s.append(buf, WriteShortestFloat(buf, buf + sizeof buf, v));
        return *this;
    }
    Out& Bool(const char* key, bool v) {
        Key(key);
        if (v) s.append("true", 4);
        else s.append("false", 5);
        return *this;
    }

    // Starts a list value; items are written with Item() between them.
    Out& List(const char* key) { Key(key); s += '['; return *this; }
    Out& EndList() { s += ']'; first = false; return *this; }
    // The caller says which item is first, because each nested record has its own writer and its
    // `first` flag knows nothing of the list around it.
    void Item(bool firstItem) { if (!firstItem) s += ','; }

private:
    void Quote(std::string_view v) {
        s += '"';
        for (char c : v) {
            // Where plain char is signed, UTF-8 bytes from 0x80 up are negative and would wrongly
            // count as control characters below.
            auto u = static_cast<unsigned char>(c);
            if (c == '"') s += "\\\"";
            else if (c == '\\') s += "\\\\";
            else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                s += "\\u00";
                s += hex[u >> 4];
                s += hex[u & 15];
            } else s += c;
        }
        s += '"';
    }

    std::string& s;
    bool first = true;
};

void Put(std::string& s, const RoomSeat& r) {
    Out o(s);
    o.Open().Int("seat", r.seat).Int("color", r.color).Int("port", r.port).Str("name", r.name)
        .Str("flag", r.flag).Bool("ready", r.ready).Bool("alive", r.alive).Bool("left", r.left).Close();
}

void Put(std::string& s, const RoomPlane& r) {
    Out o(s);
    o.Open().Int("seat", r.seat).Int("ammo", r.ammo).Int("pit", r.pit).Int("kills", r.kills)
        .Float("x", r.x).Float("y", r.y).Float("z", r.z).Float("yaw", r.yaw).Float("pitch", r.pitch)
        .Float("bank", r.bank).Float("damage", r.damage).Float("speed", r.speed).Float("roll", r.roll)
        .Float("until", r.until).Float("dock", r.dock).Float("nextShield", r.nextShield)
        .Bool("alive", r.alive).Bool("shield", r.shield).Bool("approach", r.approach).Close();
}

void Put(std::string& s, const RoomEvent& r) {
    Out o(s);
    o.Open().Int("id", r.id).Int("a", r.a).Int("b", r.b).Str("type", r.type).Float("amount", r.amount)
        .Bool("contact", r.contact).Close();
}

} // namespace

// Points into `seats`, so changing that vector can invalidate the result.
const RoomSeat* RoomData::Mine() const {
    for (const RoomSeat& s : seats)
        if (s.seat == me) return &s;
    return nullptr;
}

bool ServerFlightParity(const std::optional<RoomFrame>& frame) { return frame && frame->rules >= 2; }

// Marks each seat number as a bit in `seen`: seats 0 and 3 give 9, and a second 3 is then refused.
// An empty list fails too, since Mine finds nothing.
bool IsRoomState(const RoomData& data) {
    if (data.seats.size() > 8) return false;
    unsigned seen = 0;
    for (const RoomSeat& s : data.seats) {
        // The range tests must stay ahead of the shift, as shifting by a negative count is
        // undefined.
        if (s.seat < 0 || s.seat > 7 || (seen & (1u << s.seat))) return false;
        seen |= 1u << s.seat;
    }
    return data.Mine() != nullptr;
}

std::optional<RoomAction> ReadRoomAction(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    RoomAction r;
    r.op = StringOr(o, "op");
    r.room = StringOr(o, "room");
    r.token = StringOr(o, "token");
    r.invite = StringOr(o, "invite");
    r.name = StringOr(o, "name");
    r.flag = StringOr(o, "flag");
    r.password = StringOr(o, "password");
    r.startKey = StringOr(o, "startKey");
    r.protocol = IntOr(o, "protocol", 23);
    r.attempt = IntOr(o, "attempt", 0, 0);
    r.color = IntOr(o, "color", 0, 0, 7);
    r.seq = IntOr(o, "seq", 0);
    r.round = IntOr(o, "round", 0);
    r.ready = BoolOr(o, "ready", false);
    r.native = BoolOr(o, "native", true);
    return r;
}

std::optional<RoomMove> ReadRoomMove(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    RoomMove r;
    r.n = IntOr(o, "n", 0);
    r.target = IntOr(o, "target", -1, -1, 7);
    // The range admits 0, which the next line turns into 1. A value such as -5 is out of range and
    // also ends up as 1, so only exactly -1 gives the negative side.
    int side = IntOr(o, "side", 1, -1, 1);
    r.side = side < 0 ? -1 : 1;
    float x = FloatOr(o, "x", 0.0f), y = FloatOr(o, "y", 0.0f);
    // An axis beyond the range is neutralised rather than clamped: 1.5 becomes 0, not 1.
    r.x = std::fabs(x) <= 1.0f ? x : 0.0f;
    r.y = std::fabs(y) <= 1.0f ? y : 0.0f;
    r.fire = BoolOr(o, "fire", false);
    r.boost = BoolOr(o, "boost", false);
    r.roll = BoolOr(o, "roll", false);
    r.pit = BoolOr(o, "pit", false);
    r.trick = StringOr(o, "trick");
    return r;
}

// Fills a local record and hands it over only once every check has passed, so an early return
// never exposes a partial state.
RoomReply ReadRoomReply(std::string_view text) {
    RoomReply reply;
    Json o = ParseObject(text);
    if (o.is_discarded()) return reply;
    RoomData r;
    r.room = StringOr(o, "room");
    r.token = StringOr(o, "token");
    r.invite = StringOr(o, "invite");
    r.phase = StringOr(o, "phase");
    r.error = StringOr(o, "error");
    r.me = IntOr(o, "me", 0);
    r.round = IntOr(o, "round", 0);
    r.seq = IntOr(o, "seq", 0);
    r.ms = IntOr(o, "ms", 0);
    r.champion = IntOr(o, "champion", 0);
    r.host = IntOr(o, "host", 0);
    r.canStart = BoolOr(o, "canStart", false);
    r.startKey = StringOr(o, "startKey");
    r.left = BoolOr(o, "left", false);
    // Copied before the seat checks, so that a refusal without seats still delivers its text, and
    // before `r` is moved from below.
    reply.error = r.error;
    const Json* seats = ArrayAt(o, "seats");
    if (!seats || seats->size() > 8) return reply;
    for (const Json& item : *seats) {
        auto s = SeatFrom(item);
        if (!s) return reply; // a seat that cannot be placed spoils the whole state
        r.seats.push_back(std::move(*s));
    }
    if (!IsRoomState(r)) return reply;
    reply.state = std::move(r);
    return reply;
}

// Drops the refusal text; callers who need it use ReadRoomReply.
std::optional<RoomData> ReadRoomData(std::string_view text) { return ReadRoomReply(text).state; }

// More forgiving than the room state: a bad plane or event is skipped on its own and the rest of
// the frame is kept. A missing list simply stays empty.
std::optional<RoomFrame> ReadRoomFrame(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    RoomFrame r;
    r.t = FloatOr(o, "t", 0.0f);
    r.rules = IntOr(o, "rules", 0);
    if (const Json* planes = ArrayAt(o, "planes")) {
        unsigned seen = 0;
        for (const Json& item : *planes) {
            auto p = PlaneFrom(item);
            if (!p || (seen & (1u << p->seat))) continue; // one plane per seat; the first one counts
            // Set only for accepted planes, so a dropped one does not block a later valid plane of
            // the same seat.
            seen |= 1u << p->seat;
            r.planes.push_back(*p);
        }
    }
    if (const Json* events = ArrayAt(o, "events")) {
        for (const Json& item : *events)
            if (auto e = EventFrom(item)) r.events.push_back(std::move(*e));
    }
    return r;
}

std::optional<RoomSeat> ReadRoomSeat(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    return SeatFrom(o);
}

std::optional<RoomPlane> ReadRoomPlane(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    return PlaneFrom(o);
}

std::optional<RoomEvent> ReadRoomEvent(std::string_view text) {
    Json o = ParseObject(text);
    if (o.is_discarded()) return std::nullopt;
    return EventFrom(o);
}

std::string Write(const RoomAction& r) {
    std::string s;
    Out o(s);
    o.Open().Str("op", r.op).Str("room", r.room).Str("token", r.token).Str("invite", r.invite)
        .Str("name", r.name).Str("flag", r.flag).Str("password", r.password).Str("startKey", r.startKey)
        .Int("protocol", r.protocol).Int("attempt", r.attempt).Int("color", r.color).Int("seq", r.seq)
        .Int("round", r.round).Bool("ready", r.ready).Bool("native", r.native).Close();
    return s;
}

std::string Write(const RoomMove& r) {
    std::string s;
    Out o(s);
    o.Open().Int("n", r.n).Int("target", r.target).Int("side", r.side).Float("x", r.x).Float("y", r.y)
        .Bool("fire", r.fire).Bool("boost", r.boost).Bool("roll", r.roll).Bool("pit", r.pit)
        .Str("trick", r.trick).Close();
    return s;
}

std::string Write(const RoomSeat& r) {
    std::string s;
    Put(s, r);
    return s;
}

std::string Write(const RoomData& r) {
    std::string s;
    Out o(s);
    o.Open().Str("room", r.room).Str("token", r.token).Str("invite", r.invite).Str("phase", r.phase)
        .Str("error", r.error).Int("me", r.me).Int("round", r.round).Int("seq", r.seq).Int("ms", r.ms)
        .Int("champion", r.champion).Int("host", r.host).Bool("canStart", r.canStart)
        .Str("startKey", r.startKey).List("seats");
    for (std::size_t i = 0; i < r.seats.size(); ++i) {
        o.Item(i == 0);
        // Put appends to the same string behind `o`, so the item must be complete before `o` is
        // used again.
        Put(s, r.seats[i]);
    }
    o.EndList().Bool("left", r.left).Close();
    return s;
}

std::string Write(const RoomPlane& r) {
    std::string s;
    Put(s, r);
    return s;
}

std::string Write(const RoomEvent& r) {
    std::string s;
    Put(s, r);
    return s;
}

void AppendFrame(std::string& s, const RoomFrame& r) {
    // An estimate that saves regrowth, not a limit: eight planes and two events reserve 96 + 2560
    // + 160 = 2816 bytes beyond the present content.
    s.reserve(s.size() + 96 + r.planes.size() * 320 + r.events.size() * 80);
    Out o(s);
    o.Open().Float("t", r.t).Int("rules", r.rules).List("planes");
    for (std::size_t i = 0; i < r.planes.size(); ++i) {
        o.Item(i == 0);
        Put(s, r.planes[i]);
    }
    o.EndList().List("events");
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        o.Item(i == 0);
        Put(s, r.events[i]);
    }
    o.EndList().Close();
}

std::string Write(const RoomFrame& r) {
    std::string s;
    AppendFrame(s, r);
    return s;
}

// With no "seats" key, ReadRoomReply returns this text as the error and leaves the state empty.
std::string WriteRefusal(std::string_view error) {
    std::string s;
    Out o(s);
    o.Open().Str("error", error).Close();
    return s;
}

} // namespace Mavowing::Flight
