// The results screen at the end of the ordinary match: the ranking made once (PrepareResults), an
// animated winner card on the left, the final table with kills, deaths and accuracy on the right,
// and three buttons below.

#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Color;

namespace {
constexpr int MiddleLeft = 3;
} // namespace

// hits * 100 / shots with at most one decimal, then the counts: "77.8% (7/9)"; "-" before a shot.
HudText PracticeFlight::Accuracy(int hits, int shots) {
    HudText text;
    if (shots <= 0) {
        text.Append("-");
        return text;
    }
    HudText number;
    // "%.1f" rounds before the trailing ".0" is cut, so 7 of 9 gives "77.8" while 1 of 2 gives
    // "50.0" and then "50".
    number.Format("%.1f", static_cast<double>(hits) * 100.0 / static_cast<double>(shots));
    // This view points into number's buffer, so number has to stay unchanged until the append
    // below. The counts are formatted in a buffer of their own because Format replaces whatever
    // its object held.
    std::string_view v = number.View();
    if (v.size() >= 2 && v.substr(v.size() - 2) == ".0") v = v.substr(0, v.size() - 2);
    text.Append(v);
    HudText rest;
    text.Append(rest.Format("%% (%d/%d)", hits, shots));
    return text;
}

// Fills order with seat indices, best first, and stamps the moment from which Results measures its
// animations. It has to run before Results draws, since that reads both.
void PracticeFlight::PrepareResults() {
    podiumAt = static_cast<float>(app != nullptr ? app->Clock().unscaledTime : 0.0);
    const int count = std::clamp(match.Count, 0, PitMatch::Seats);
    // Insertion sort: a pilot goes after every earlier one it does not beat, so equals keep seat order.
    for (int i = 0; i < count; ++i) {
        // Slots 0 to i - 1 are already sorted and are the only ones read, so order needs no reset
        // between matches. With 0, 1 in place and seat 2 beating both, they shift right and the
        // result is 2, 0, 1.
        int j = i;
        while (j > 0 && PitMatch::Compare(match.pilots[static_cast<size_t>(i)],
                                          match.pilots[static_cast<size_t>(order[static_cast<size_t>(j - 1)])]) < 0) {
            order[static_cast<size_t>(j)] = order[static_cast<size_t>(j - 1)];
            --j;
        }
        order[static_cast<size_t>(j)] = i;
    }
}

// Three 176-unit buttons at a 188-unit pitch leave gaps of 12 and span 552, so starting 276 left
// of the middle centres the row. Drawing and hit testing both take their rectangles from here.
PracticeFlight::Rect PracticeFlight::ResultButton(const Layout& l, int index) {
    return {l.w / 2 - 276 + 188.0f * static_cast<float>(index), l.Mid() + 112, 176, 42};
}

// The index-to-action pairs must match the MenuButton calls at the end of Results, or a button
// would do something other than its label says. A point in a gap gives Tap::None.
int PracticeFlight::ResultHit(const Layout& l, float x, float y) {
    if (ResultButton(l, 0).Contains({x, y})) return Tap::Hangar;
    if (ResultButton(l, 1).Contains({x, y})) return Tap::Guide;
    if (ResultButton(l, 2).Contains({x, y})) return Tap::Start;
    return Tap::None;
}

void PracticeFlight::Results(const Layout& l) {
    Engine::Gui::Context& ui = app->GetGui();
    const Rect R{l.w / 2 - 304, l.Mid() - 171, 608, 338};
    const float x = R.x, y = R.y;
    const float t = std::max(0.0f, static_cast<float>(app->Clock().unscaledTime) - podiumAt);
    const int count = std::clamp(match.Count, 1, PitMatch::Seats);

    // 1.
    Shade(l);
    Paper(R);

    // 2. The winners: every leading pilot in first place, shown in turn.
    int d = 0;
    while (d < count && match.Place(match.pilots[static_cast<size_t>(order[static_cast<size_t>(d)])]) == 1) ++d;
    // The divisor of the modulo below must not be zero.
    d = std::max(d, 1);
    // Each winner is shown for 2.6 seconds. With two winners at t = 6, floor(6 / 2.6) is 2, and 2
    // % 2 brings back the first.
    const int shown = order[static_cast<size_t>(static_cast<int>(std::floor(t / 2.6f)) % d)];

    // 3. The winner card.
    Plate(Rect{x + 14, y + 14, 182, 256}, Navy, 17);
    Caption(Rect{x + 14, y + 25, 182, 26}, d > 1 ? "공동 1위" : "MVP", 18, Gold);
    Disc({x + 105, y + 98}, 40, Color(1, 1, 1, 0.1f));

    // 4. Confetti falling past the emblem and wrapping round.
    const Color confetti[3] = {Gold, SeaGlass, PaintPink};
    for (int k = 0; k < 18; ++k) {
        const float kf = static_cast<float>(k);
        // The 0.347 step per piece staggers the starts, and keeping only the fraction wraps the
        // fall, which takes about 1.9 seconds. Piece 4 at t = 1 has 1.908, so it is 0.908 of the
        // way down.
        float f = 0.52f * t + 0.347f * kf;
        f -= std::floor(f);
        const float g = std::sin(3.71f * kf + 2.0f * f);
        // Pieces stay 45 to 74 units from the centre line, outside the disc of radius 40; even
        // ones fall on the right, odd ones on the left.
        const float side = (k % 2 == 0 ? 1.0f : -1.0f) * (29.0f * std::fabs(g) + 45.0f);
        Plate(Rect{x + 105 + side, y + 46 + 105 * f, 3, 6}, confetti[k % 3], 0);
    }

    // 5. The emblem slides in, then bobs.
    const float s = Mathf::Clamp01(1.0f - t / 0.65f);
    // s runs from 1 to 0 in 0.65 seconds, and squaring it slows the arrival: 50 units left at the
    // start, 12.5 at half time, then 0.
    const glm::vec2 centre(x + 105 - 50 * s * s, y + 98 + 4 * std::sin(3 * t));
    const glm::mat3 saved = ui.Matrix();
    ui.RotateAroundPivot(6 * std::sin(2 * t) - 12, centre);
    Picture(Layout::Around(centre.x, centre.y, 33), planeMark.get(), Tint(shown));
    // Without this restore the captions and the table below would be drawn tilted too.
    ui.SetMatrix(saved);

    // 6. Under the emblem.
    HudText text;
    Caption(Rect{x + 15, y + 149, 180, 26}, callsigns[static_cast<size_t>(shown)], 17, Snow);
    Caption(Rect{x + 15, y + 174, 180, 24}, text.Format("%d대 처치", match.pilots[static_cast<size_t>(order[0])].kills),
            14, SeaGlass);
    const Rect mine{x + 27, y + 210, 156, 43};
    Plate(mine, Gold, 14);
    Caption(mine, text.Format("내 순위   %d위", Rank()), 17, Navy);

    // 7. The ranking table.
    const float T = x + 210;
    Label(Rect{T, y + 11, 216, 32}, "8인 처치전   /   최종 순위", 16, Navy, true, MiddleLeft);
    Caption(Rect{x + 472, y + 12, 121, 30}, newBest ? HudText("최고 기록 달성!") : ClockValue(match.Time), 13, Ink);
    // The header and the pilot rows share these column offsets, so they stay aligned. Seat -1
    // marks the header, which has no flag.
    const auto row = [&](float top, std::string_view place, std::string_view name, std::string_view kills,
                         std::string_view deaths, std::string_view accuracy, const Color& colour, int seat) {
        Caption(Rect{T, top, 40, 23}, place, 12, colour);
        if (seat != -1) Picture(Rect{T + 43, top + 5, 20, 13}, Flag(seat), Color(1.0f));
        Label(Rect{T + 66, top, 102, 23}, name, 12, colour, true, MiddleLeft);
        Caption(Rect{T + 166, top, 37, 23}, kills, 12, colour);
        Caption(Rect{T + 203, top, 61, 23}, deaths, 12, colour);
        Caption(Rect{T + 263, top, 116, 23}, accuracy, 11, colour);
    };
    Plate(Rect{T, y + 44, 380, 23}, Navy, 9);
    row(y + 44, "순위", "조종사", "처치", "격추당함", "명중률 (명중/발사)", Snow, -1);
    for (int n = 0; n < count; ++n) {
        const int seat = order[static_cast<size_t>(n)];
        const PitMatch::Pilot& p = match.pilots[static_cast<size_t>(seat)];
        // The header ends at y + 67, and eight rows of 23 end at y + 252, just above the note at y
        // + 253.
        const float top = y + 68 + 23.0f * static_cast<float>(n);
        // Seat 0, whose callsign the settings card edits, is highlighted at any rank; the others
        // get a faint stripe on every second row.
        if (n % 2 == 0 || seat == 0) Plate(Rect{T, top, 380, 23}, seat == 0 ? SeaGlass : Color(0.13f, 0.16f, 0.31f, 0.055f), 6);
        HudText place, kills, deaths;
        // The place comes from the match and not from n + 1, so pilots sharing first place both
        // show 1.
        place.Format("%d", match.Place(p));
        kills.Format("%d", p.kills);
        deaths.Format("%d", p.deaths);
        row(top, place, callsigns[static_cast<size_t>(seat)], kills, deaths, Accuracy(p.hits, p.shots), Navy, seat);
    }
    Label(Rect{T, y + 253, 380, 21}, "처치 수가 같으면 덜 격추된 순서로, 그다음은 명중률로 정합니다.", 11, Ink, false,
          MiddleLeft);

    // 8. Buttons.
    MenuButton(ResultButton(l, 0), Tap::Hangar, "첫 화면", false);
    MenuButton(ResultButton(l, 1), Tap::Guide, "비행 안내", false);
    MenuButton(ResultButton(l, 2), Tap::Start, "다시 비행", true);
}

} // namespace Mavowing::Flight
