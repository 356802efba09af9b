// The one entry point of all non-room drawing: the screen that matches the game's state, and the
// flight HUD itself: the arena status badges, the match clock, the pause button, the radar with its
// generated dial, the touch stick, the boost and paint buttons, speed and altitude, the trick
// buttons' look.

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Texture.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/Utf8.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Color;

namespace {
// The alignment number the hangar's Label calls pass. WarmText makes its styles for this number
// and for 4, so a text drawn with a third alignment needs its own TextStyle call there.
constexpr int MiddleLeft = 3;

// Rounds up, so a countdown still reads 1 at 0.2 s left and shows 0 only once the time has run
// out.
int CeilSeconds(float s) { return static_cast<int>(std::ceil(s)); }

// t is not clamped here; callers pass a value already within 0 to 1.
Color Lerp(const Color& a, const Color& b, float t) { return a + (b - a) * t; }

// A relative world position on the radar's disc: turned into the local glider's heading (ahead is
// up), 200 units to the disc's scale, shrunk by 0.42 and kept inside the rim.
glm::vec2 RadarSpot(const glm::vec3& offset, float yaw) {
    // Yaw 0 looks along +z and yaw 90 along +x. With yaw 90 and an offset of (100, 0, 0), x
    // becomes 0 and z 100, so the result is (0, -0.21), straight up on the dial. Height plays no
    // part.
    const float a = yaw * Mathf::Deg2Rad;
    const float x = offset.x * std::cos(a) - offset.z * std::sin(a);
    const float z = offset.x * std::sin(a) + offset.z * std::cos(a);
    // z is negated because y runs down on the HUD. With both factors the rim lies about 476 world
    // units away (200 / 0.42).
    glm::vec2 o = glm::vec2(x / 200.0f, -z / 200.0f) * 0.42f;
    const float length = glm::length(o);
    // Something farther away keeps its direction and sits on the rim. The test also keeps a zero
    // offset from being divided by its zero length.
    if (length > 1.0f) o /= length;
    return o;
}
} // namespace

// Texts that first show during a match (its end, the pits, tags, results) with their sizes, so their
// glyphs and styles are made before play rather than in the middle of it. Digits and the number
// signs come with every entry.
struct WarmEntry {
    // A bag of characters rather than a phrase to show: WarmText looks up each code point by
    // itself, so word order and joined words do not matter.
    const char* text;
    // In layout units, like the sizes given to Caption and Badge; WarmText turns it into pixels.
    int size;
    bool bold;
};
// Glyphs are looked up by pixel size and weight, so an entry helps only if its size and weight
// equal those of the call that draws the text. A changed caption, size or weight in the HUD needs
// the same change here.
constexpr WarmEntry WarmTexts[] = {
    {"종료초", 16, true}, {"생존", 14, true}, {"km/h", 15, true}, {"고도 m", 12, true}, {"물감", 13, true},
    {"부스터가속 중", 15, true}, {"BOOST길게 누르기", 10, true}, {"제동접기급제동종이접기배럴 롤공중제비급강하", 13, true},
    {"자동 착륙 중·번", 16, true}, {"번 정비소/무적초피해 절반보호 해제", 15, true}, {"물감 충전기체 파손", 14, true},
    {"출격긴급 착륙", 20, true}, {"위처치", 15, true}, {"GO!", 22, true}, {"출격 보호초", 13, true},
    {"앞왼쪽오른쪽번 정비소 m", 11, true}, {"착륙해서 물감 충전소진·정비소로", 12, true}, {"파손 / 60", 13, true},
    {"보호 대기초", 12, true}, {"번 정비소", 11, true}, {"탈락 · 관전 중", 16, true},
    // The fight: the sight's tags, the threat ring, tricks, hits taken, the respawn panel.
    {"명중색 혼합", 10, true}, {"뒤앞오른쪽왼쪽·회피!조준 중", 13, true}, {"PERFECT DODGE!", 16, true},
    {"롤반전강하", 11, true}, {"피격충돌 +", 13, true}, {"재출격까지초비행 종료", 16, true}, {"표적 고도 m", 11, true},
    // The results screen at the end of the match.
    {"공동 1위MVP", 18, true}, {"대 처치", 14, true}, {"내 순위위", 17, true}, {"8인 처치전/최종 순위", 16, true},
    {"최고 기록 달성!", 13, true}, {"순위조종사처치격추당함", 12, true}, {"명중률 (명중/발사)", 11, true},
    {"처치 수가 같으면 덜 격추된 순서로, 그다음은 명중률로 정합니다.", 11, false}, {"첫 화면비행 안내", 14, true},
    {"다시 비행", 20, true},
};
constexpr const char* WarmSigns = "0123456789%./:-() ";

// ---- screen dispatch ---------------------------------------------------------------------------------

void PracticeFlight::WarmText(const Layout& l) {
    // Runs from DrawMobileHud on every draw, so it must end at once when nothing changed. A new
    // scale changes the pixel sizes and warms everything again. While the font is not loaded the
    // scale is not recorded, so a later draw tries again.
    if (warmedScale == l.scale || !font.Loaded()) return;
    warmedScale = l.scale;
    Engine::Text::GlyphAtlas& atlas = app->GetGui().Atlas();
    const auto warm = [&](std::string_view text, int size, bool bold) {
        // At scale 2 a size of 13 asks for 26 pixels. The lower bound keeps a tiny scale from
        // asking for size 0.
        const int pixels = std::max(1, static_cast<int>(std::nearbyint(l.scale * static_cast<float>(size))));
        TextStyle(pixels, bold, 3);
        TextStyle(pixels, bold, 4);
        size_t length = 0;
        // Decode writes the number of bytes it consumed into length, and the loop step then adds
        // it; a Hangul syllable takes three bytes in UTF-8, a digit one.
        for (size_t i = 0; i < text.size(); i += length) atlas.Find(font, pixels, bold, Engine::Utf8::Decode(text, i, length));
    };
    for (const WarmEntry& e : WarmTexts) {
        warm(e.text, e.size, e.bold);
        warm(WarmSigns, e.size, e.bold);
    }
    for (const std::string& name : callsigns) {
        warm(name, 11, true); // name tags
        warm(name, 12, true); // the results table
        warm(name, 17, true); // under the winner's emblem
    }
}

// Sets the layout transform once, so every screen below draws in layout units, then draws exactly
// one screen. The screens return here even when they stop early, so the caller's matrix is put
// back at the end.
void PracticeFlight::DrawMobileHud() {
    if (app == nullptr || interfaceHidden) return;
    Engine::Gui::Context& ui = app->GetGui();
    const Layout l = CurrentLayout();
    const glm::mat3 saved = ui.Matrix();
    ui.SetMatrix(l.Transform());
    WarmText(l);

    const FlightRun::Phase phase = Run().State();
    // The order is the priority: an open sheet covers the lobby, the results and a paused flight
    // alike, and the pause ticket shows only when the run is neither ready nor finished.
    if (sheet == Tap::Guide) GuidePage(l);
    else if (sheet == Tap::Options) Options(l);
    else if (sheet == Tap::Quit) QuitDialog(l);
    else if (phase == FlightRun::Ready) Lobby(l);
    else if (phase == FlightRun::Finished) Results(l);
    else if (Paused()) Ticket(l);
    else FlightHud(l);

    ui.SetMatrix(saved);
}

// ---- the flight HUD --------------------------------------------------------------------------------------

void PracticeFlight::FlightHud(const Layout& l) {
    // Drawn first, so that the drops lie beneath the badges, the clock and the controls.
    IncomingDrops(l);
    // Only the start countdown returns true, and then neither the clock nor the pause button nor
    // any flight control is drawn.
    if (ArenaHud(l)) return;
    IncomingHud(l);

    // The match clock.
    const Rect clock = l.Clock();
    Plate(clock, Glass, 14);
    HudText text;
    const int ending = PitMatch::EndingCountdown(match.Time);
    if (Online()) {
        Caption(clock, text.Format("생존 %d", match.Alive()), 14, Ivory);
    } else if (!match.Survival && !match.Done && ending > 0) {
        Caption(clock, text.Format("종료 %d초", ending), 16, Gold);
    } else {
        // Once the match time passes Duration the difference would be zero or negative; the floor
        // holds it at 0.1.
        Caption(clock, ClockValue(std::max(PitMatch::Duration - match.Time, 0.1f)), 14, Ivory);
    }

    // The pause button.
    const Rect pause = l.Pause();
    const glm::vec2 pc = pause.Center();
    Plate(pause, Glass, 14);
    // Two bars 4 units wide, from -6 to -2 and from 2 to 6 around the centre, leave a gap of 4.
    Fill(pc.x - 6, pc.y - 7, 4, 14, Ivory);
    Fill(pc.x + 2, pc.y - 7, 4, 14, Ivory);

    const PitMatch::Pilot& me = Me();
    // On the ground or shot down, ArenaHud has already drawn the panel for that state, so only the
    // clock and the pause button join it.
    if (me.Ground() || !me.Alive()) return;

    Radar(l.RadarBounds());
    const int target = AltitudeTarget();
    // AltitudeTarget gives sightTarget + 1, or -1 without a living target, so a valid result is at
    // least 1.
    if (target > 0) {
        Badge(l.TargetAltitude(),
              text.Format("표적 고도  %d m", FlightRun::AltitudeMeters(match.pilots[static_cast<size_t>(target)].Pos().y)),
              SeaGlass, 11);
    }
    DodgeHud(l);
    if (cam != nullptr) {
        const glm::vec3 s = cam->WorldToScreenPoint(DisplayedSight());
        // A point behind the camera has no meaningful place on the screen. ToHud then turns pixels
        // counted from the bottom left into layout units from the top left, and SightSpot may
        // lower the sight to clear a banner.
        if (s.z > 0.0f) {
            const glm::vec2 q = SightSpot(l, l.ToHud(s.x, s.y));
            Aim(q.x, q.y, l.w, l.h);
        }
    }
    PaintButton(l.Paint());
    TouchStick(l);
    BoostControl(l.Boost());

    // Speed and altitude beside the stick.
    const glm::vec2 stick = l.Stick();
    const Rect speed{stick.x + 72, l.h - 40, 94, 25};
    Plate(speed, Glass, 14);
    Caption(speed, text.Format("%d km/h", static_cast<int>(std::nearbyint(Run().Speed() * 36.0f))), 15, Ivory);
    Badge(Rect{stick.x + 72, l.h - 68, 94, 23}, text.Format("고도  %d m", FlightRun::AltitudeMeters(me.Pos().y)),
          SeaGlass, 12);
}

// Draws the part that depends on the local pilot's state and returns true when the rest of the
// flight HUD must stay away. The cases exclude one another and are tested in order: countdown,
// ground, air, shot down. The countdown comes first because it hides the others whatever the
// pilot's state is.
bool PracticeFlight::ArenaHud(const Layout& l) {
    // Reset before any return, so no count carries over from the previous draw.
    usedBadges = 0;
    const float c = l.w / 2;
    const float t = match.Time;
    const PitMatch::Pilot& me = Me();
    HudText text;
    // Online, the connection's health takes the place of the rank and of the spectating badge.
    const char* notice = Online() ? ConnectionNotice() : nullptr;

    // A. The start countdown.
    if (countdown > 0.0f) {
        Badge(Rect{c - 100, 22, 200, 33}, "일반전  ·  8인 처치전", Gold, 16);
        Disc({c, l.Mid() - 81}, 30, Navy);
        Caption(Rect{c - 36, l.Mid() - 115, 72, 65}, text.Format("%d", CeilSeconds(countdown)), 34, Snow);
        Badge(Rect{c - 92, l.h - 58, 184, 34}, "     01   /   정상 비행장", Ivory, 15);
        // Drawn after the badge, onto the room that the leading spaces of its text leave free.
        Picture(Rect{c - 80, l.h - 49, 21, 15}, Flag(0), Color(1.0f));
        return true;
    }

    // B. On the ground at the pilot's own port.
    if (me.Alive() && me.Ground()) {
        const int port = me.port;
        // An approach shows this badge alone; the shield time, the refill panel and the launch
        // button come with the later ground states.
        if (me.state == PitMatch::Approach) {
            Badge(Rect{c - 103, 21, 206, 36}, text.Format("자동 착륙 중   ·   %d번", port + 1), SeaGlass, 16);
            return false;
        }
        const float s = t - me.entered;
        const float f = me.Factor(t);
        HudText shield;
        Color colour = PaintPink;
        // The factor scales the damage taken: 0 is full protection, a value below 1 is partial,
        // and 1 or more is none. Both shield limits count from the moment the state was entered,
        // so the second is not added to the first.
        if (f == 0.0f) {
            shield.Format("%d번 정비소  /  무적  %d초", port + 1, CeilSeconds(PitMatch::ShieldFull - s));
            colour = SeaGlass;
        } else if (f < 1.0f) {
            shield.Format("%d번 정비소  /  피해 절반  %d초", port + 1, CeilSeconds(PitMatch::ShieldHalf - s));
            colour = Gold;
        } else {
            shield.Format("%d번 정비소  /  보호 해제", port + 1);
        }
        Badge(Rect{18, 15, 252, 36}, shield, colour, 15);
        Plate(Rect{18, l.h - 96, 192, 80}, Navy, 15);
        Label(Rect{32, l.h - 91, 164, 21}, text.Format("물감 충전     %d / %d", me.ammo, PitMatch::MaxAmmo), 14, Snow,
              true, MiddleLeft);
        // The cast keeps the division in floating point; with two integers every value below a
        // full tank would give 0.
        Meter(32, l.h - 68, 164, static_cast<float>(me.ammo) / PitMatch::MaxAmmo, Blue);
        Label(Rect{32, l.h - 58, 164, 21}, text.Format("기체 파손     %.1f%%", me.damage), 14, Snow, true, MiddleLeft);
        Meter(32, l.h - 34, 164, me.damage / PitMatch::Limit, PaintPink);
        // The button is offered either way; only its label tells a finished stop from leaving with
        // damage or a partly filled tank.
        const bool whole = me.damage == 0.0f && me.ammo == PitMatch::MaxAmmo;
        MenuButton(l.Pit(), Tap::Pit, whole ? "출격" : "긴급 출격", true);
        return false;
    }

    // C. In the air: the nearest open station is the one the pit action lands at.
    if (me.Alive()) {
        // Negative when no station qualifies, which is why each use as an index below is guarded.
        const int port = match.Nearest(me, true);
        if (notice != nullptr) Badge(Rect{c - 86, 14, 172, 31}, notice, Gold, 15);
        else Badge(Rect{c - 86, 14, 172, 31}, text.Format("%d위    /    %d 처치", Rank(), me.kills), Gold, 15);
        if (t < 0.82f) Badge(Rect{c - 44, 58, 88, 36}, "GO!", SeaGlass, 22);
        if (t < me.until)
            Badge(Rect{c - 56, 99, 112, 24}, text.Format("출격 보호  %d초", CeilSeconds(me.until - t)), SeaGlass, 13);
        if (port >= 0) {
            const glm::vec3 offset = match.ports[static_cast<size_t>(port)] - me.Pos();
            const int metres = static_cast<int>(std::nearbyint(glm::length(offset) * FlightRun::MetersPerUnit));
            // Measured like yaw, from +z toward +x, so the two can be compared. With yaw 350 and
            // bearing 10 the difference is 20, not -340, and the word is the one for right.
            const float bearing = std::atan2(offset.x, offset.z) * Mathf::Rad2Deg;
            const float d = Mathf::DeltaAngle(Run().Yaw(), bearing);
            // There is no word for behind: a station at the tail reads left or right, whichever
            // turn is shorter. Anything within 18 degrees of the nose counts as ahead.
            const char* way = std::fabs(d) < 18.0f ? "앞" : (d < 0.0f ? "왼쪽" : "오른쪽");
            const bool needy = me.damage >= 45.0f || me.ammo < 30;
            Badge(Rect{15, 140, 155, 25}, text.Format("%s  %d번 정비소  %d m", way, port + 1, metres),
                  needy ? Gold : Ivory, 11);
            if (me.ammo == 0)
                Badge(Rect{15, 168, 155, 24}, match.CanLand(me, port) ? "착륙해서 물감 충전" : "물감 소진 · 정비소로",
                      Gold, 12);
        }
        Plate(Rect{l.w - 178, 63, 161, 39}, Glass, 12);
        // The 60 is typed into the text, while the meter below divides by PitMatch::Limit, so the
        // two have to be changed together. The warm texts hold the same figure.
        Caption(Rect{l.w - 178, 65, 161, 20}, text.Format("파손   %.1f / 60%%", me.damage), 13,
                me.damage > 42.0f ? PaintPink : Snow);
        Meter(l.w - 165, 89, 135, me.damage / PitMatch::Limit, PaintPink);
        // The landing button uses the same rectangle as the launch button on the ground. The wait
        // of 1.25 s after entering the state keeps it from taking that place the moment the pilot
        // takes off.
        if (port >= 0 && t - me.entered > 1.25f && match.CanLand(me, port)) {
            MenuButton(l.Pit(), Tap::Pit, "착륙", true);
            if (me.nextShield > t)
                Badge(Rect{c - 76, l.h - 96, 152, 24}, text.Format("보호 대기  %d초", CeilSeconds(me.nextShield - t)),
                      Gold, 12);
        }
        // Starts at 1, as on the radar, so pilot 0 gets no tag; callsigns is indexed by the same
        // pilot number.
        for (int i = 1; i < match.Count; ++i) {
            const PitMatch::Pilot& p = match.pilots[static_cast<size_t>(i)];
            if (!p.Alive()) continue;
            text.Format("%s %d%%", callsigns[static_cast<size_t>(i)].c_str(), static_cast<int>(std::nearbyint(p.damage)));
            FlagTag(l, p.Pos() + glm::vec3(0.0f, 3.2f, 0.0f), i, text, false);
        }
        if (port >= 0)
            FlagTag(l, match.ports[static_cast<size_t>(port)] + glm::vec3(0.0f, 17.0f, 0.0f), port,
                    text.Format("%d번 정비소", port + 1), true);
        return false;
    }

    // D.-E. Shot down.
    if (Online()) {
        Badge(Rect{c - 90, 18, 180, 32}, notice != nullptr ? notice : "탈락  ·  관전 중", Gold, 16);
        return false;
    }
    TumbleHud(l);
    return false;
}

// ---- radar --------------------------------------------------------------------------------------------------

void PracticeFlight::Radar(const Rect& bounds) {
    // The pictures are made at the first draw, and the dial alone stands for all of them in this
    // test, so they must be created together.
    if (!radarDial) {
        radarDial = RadarArt(256, 0);
        headingIcon = RadarArt(48, 1);
        contactIcon = RadarArt(32, 2);
    }
    app->GetGui().DrawTexture(bounds, radarDial.get());
    const glm::vec2 centre = bounds.Center();
    // With bounds of 124 units the radius is 55. The largest mark has a radius of 5, so even one
    // held at the rim ends at 60, inside the dial's 62.
    AirTraffic(centre, bounds.width / 2 - 7);
    app->GetGui().DrawTexture(Layout::Around(centre.x, centre.y, 8.5f), headingIcon.get());
}

void PracticeFlight::AirTraffic(glm::vec2 centre, float radius) {
    const PitMatch::Pilot& me = Me();
    const float yaw = Run().Yaw();
    // The same query as in ArenaHud, so the gold mark is the station that the direction badge
    // names.
    const int nearest = match.Nearest(me, true);
    for (int i = 0; i < PitMatch::Seats; ++i) {
        const glm::vec3 o = match.ports[static_cast<size_t>(i)] - me.Pos();
        const glm::vec2 at = centre + RadarSpot(o, yaw) * radius;
        // The nearest open station is marked at any distance, on the rim if it is far away.
        if (i == nearest) {
            Disc(at, 5, Navy);
            Disc(at, 4, Gold);
            Fill(at.x - 2.5f, at.y - 0.7f, 5, 1.4f, Navy);
            Fill(at.x - 0.7f, at.y - 2.5f, 1.4f, 5, Navy);
        } else if (glm::dot(o, o) < 220900.0f) {
            // The limit is 470 squared, which spares a square root and includes the height
            // difference. At 470 units a spot lies at 0.987 of the radius, so these stations drop
            // out just before they would stick to the rim.
            Disc(at, 3, Navy);
            Disc(at, 2, Snow);
        }
    }
    // Living rivals have no range limit; distant ones stay on the rim and still show their
    // direction.
    for (int i = 1; i < match.Count; ++i) {
        const PitMatch::Pilot& p = match.pilots[static_cast<size_t>(i)];
        if (!p.Alive()) continue;
        const glm::vec2 at = centre + RadarSpot(p.Pos() - me.Pos(), yaw) * radius;
        Disc(at, 4, Navy);
        Disc(at, 2.9f, Tint(i));
    }
}

// Computes each pixel from a formula: shape 0 is the dial, 1 the heading arrow, any other value a
// diamond. The texture starts transparent, and pixels skipped with continue stay so.
std::shared_ptr<Engine::Texture> PracticeFlight::RadarArt(int size, int shape) {
    auto picture = std::make_shared<Engine::Texture>(size, size, Engine::Color32{0, 0, 0, 0});
    picture->name = "Navigation display";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->filter = Engine::FilterMode::Bilinear;
    picture->mipmaps = false;
    const float n = static_cast<float>(size);
    for (int row = 0; row < size; ++row) {
        // Pictures for the GUI are stored top row first; v counts rows from the bottom.
        const float v = (2.0f * static_cast<float>(size - 1 - row) + 1.0f) / n - 1.0f;
        for (int column = 0; column < size; ++column) {
            // The pixel centre mapped into -1 to 1: at size 48, column 0 gives -0.979 and column
            // 47 gives 0.979, so the picture is symmetric.
            const float u = (2.0f * static_cast<float>(column) + 1.0f) / n - 1.0f;
            Color c(0.0f);
            if (shape == 0) {
                const float r = std::sqrt(u * u + v * v);
                if (r >= 0.99f) continue;
                c = Color(0.065f, 0.18f, 0.19f, 0.3f);
                // The inner ring at 0.48 of the radius and the thin cross through the centre.
                if (std::fabs(r - 0.48f) < 0.009f || std::min(std::fabs(u), std::fabs(v)) < 0.007f) c = Lerp(c, Muted, 0.24f);
                const float angle = std::atan2(u, v) * Mathf::Rad2Deg;
                // Degrees to the nearest multiple of 45, in either direction: an angle of 50 gives
                // 5.
                const float fromTick = std::fabs(angle / 45.0f - std::round(angle / 45.0f)) * 45.0f;
                // Ticks reach 1.575 degrees to each side and only outside 0.84 of the radius;
                // beyond 0.966 the whole circle is drawn as the rim.
                if ((r > 0.84f && fromTick <= 0.035f * 45.0f) || r > 0.966f) c = Lerp(c, Muted, 0.6f);
                // Softens the outer edge: alpha climbs from 0 at 0.99 to its full value 1/n
                // further in, which is half a pixel.
                c.a *= Mathf::Clamp01((0.99f - r) * n);
            } else if (shape == 1) {
                // The smaller of two margins, positive only inside both edges. The first narrows
                // the arrow to a tip at v 0.92; the second cuts a notch into the tail, at v -0.4
                // in the middle and lower toward the wings.
                const float q = std::min((0.92f - v) * 0.45f - std::fabs(u), v + 0.62f * std::fabs(u) + 0.4f);
                if (q <= 0.0f) continue;
                // Near the edge, where q is small, the colour stays close to Ink, which gives the
                // arrow a dark outline; from 0.12 inward it is plain Ivory.
                c = Lerp(Ink, Ivory, Mathf::Smoothstep(Mathf::Clamp01(q / 0.12f)));
            } else {
                // Positive where |u| + |v| is below 0.94, which is a square standing on its
                // corner.
                const float q = 0.94f - std::fabs(u) - std::fabs(v);
                if (q <= 0.0f) continue;
                c = Lerp(Ink, SeaGlass, Mathf::Smoothstep(Mathf::Clamp01(q / 0.23f)));
            }
            picture->SetPixel(column, row, Engine::ToColor32(c));
        }
    }
    picture->Apply();
    return picture;
}

// ---- touch controls' look ------------------------------------------------------------------------------------

void PracticeFlight::TouchStick(const Layout& l) {
    const glm::vec2 stick = l.Stick();
    Disc(stick, 66, StickGlass);
    // The marks have y pointing up, hence the sign change for the HUD.
    for (const glm::vec2& mark : CompassMarks)
        Disc(stick + 60.0f * glm::vec2(mark.x, -mark.y), 1.6f, Color(0.98f, 0.96f, 0.86f, 0.65f));
    Disc(stick, 52, Color(0.89f, 0.9f, 0.81f, 0.13f));
    // The knob follows the finger, or the pad's left stick when no finger steers.
    glm::vec2 deflection = controls.Stick;
    // A pad pushed into a corner can exceed length 1: (1, 1) is shortened to about (0.71, 0.71).
    // Shorter deflections pass unchanged, so a centred stick is never normalized.
    if (!controls.Steering()) {
        const glm::vec2 pad = app->GetInput().PadStick();
        deflection = glm::vec2(pad.x, -pad.y);
        if (glm::length(deflection) > 1.0f) deflection = glm::normalize(deflection);
    }
    // At full deflection the knob's centre is 52 units out and its edge at 66, exactly the rim of
    // the outer disc.
    Disc(stick + 52.0f * deflection, 14, Color(0.99f, 0.96f, 0.86f, 0.9f));
}

void PracticeFlight::BoostControl(glm::vec2 centre) {
    const bool on = controls.Boost() || boosting;
    Engine::Gui::Context& ui = app->GetGui();
    Disc(centre, 39, Color(0.08f, 0.1f, 0.18f, 0.35f));
    Disc(centre, 37, Gold);
    Disc(centre, 35, on ? Gold : Glass);
    const Color chevron = on ? Navy : Gold;
    // Each chevron is two bars that meet at the pivot and slope down to either side, forming an
    // arrowhead that points up. The matrix is restored after each bar, or the second rotation
    // would only cancel the first.
    for (int k = 0; k < 2; ++k) {
        const glm::vec2 pivot(centre.x, centre.y - 24 + 6.0f * static_cast<float>(k));
        const glm::mat3 saved = ui.Matrix();
        ui.RotateAroundPivot(-29.0f, pivot);
        Plate(Rect{pivot.x - 10, pivot.y, 10, 2.5f}, chevron, 0);
        ui.SetMatrix(saved);
        ui.RotateAroundPivot(29.0f, pivot);
        Plate(Rect{pivot.x, pivot.y, 10, 2.5f}, chevron, 0);
        ui.SetMatrix(saved);
    }
    Caption(Rect{centre.x - 40, centre.y - 9, 80, 24}, on ? "가속 중" : "부스터", 15, on ? Navy : Snow);
    Caption(Rect{centre.x - 40, centre.y + 11, 80, 16}, on ? "BOOST" : "길게 누르기", 10, chevron);
}

void PracticeFlight::PaintButton(glm::vec2 centre) {
    const bool on = PaintHeld();
    Disc(centre, 36, Color(0.08f, 0.1f, 0.18f, 0.33f));
    Disc(centre, 34.5f, PaintPink);
    Disc(centre, 32.5f, on ? PaintPink : Glass);
    // Five overlapping discs grow from radius 1.6 to 5 while moving down 7 units, which together
    // form a drop with its tip up.
    for (int i = 0; i < 5; ++i)
        Disc({centre.x, centre.y - 21 + 1.75f * static_cast<float>(i)}, 1.6f + 0.85f * static_cast<float>(i),
             on ? Ink : PaintPink);
    Caption(Rect{centre.x - 30, centre.y - 7, 60, 18}, "물감", 13, on ? Ink : Ivory);
    HudText ammo;
    Caption(Rect{centre.x - 30, centre.y + 9, 60, 17}, ammo.Format("%d", Me().ammo), 13, on ? Ink : PaintPink);
}

void PracticeFlight::SkillButton(const Rect& box, Trick trick, const Color& colour) {
    const float left = dodge.Left(trick, match.Time);
    const bool active = dodge.Active == trick;
    // A running trick keeps its highlighted look even if its cooldown is already counting; the
    // seconds appear once it has ended.
    const bool cooling = left > 0.0f && !active;
    Plate(box, active ? colour : Glass, 18);
    HudText text;
    // Every trick other than Brake gets the fold label, so a button for a third trick needs its
    // own word here.
    if (cooling) text.Format("%s%d", trick == Trick::Brake ? "제동 " : "접기 ", CeilSeconds(left));
    else text.Append(TrickNames[static_cast<size_t>(trick)]);
    Caption(box, text, 13, active ? Navy : (cooling ? Muted : colour));
}

// Touch counts everywhere. The key and the pad button are read only without mobile controls, and
// only after the check that app exists.
bool PracticeFlight::PaintHeld() const {
    if (controls.Painting()) return true;
    if (mobileControls || app == nullptr) return false;
    Engine::Input& in = app->GetInput();
    return in.GetKey(Engine::Key::F) || in.GetPadButton(Engine::PadButton::A);
}

} // namespace Mavowing::Flight
