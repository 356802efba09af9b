// What the fight puts on the HUD: the paint sight with its hit tag, the threat ring toward a rival
// that aims, the perfect-dodge banner and the trick's name, the trick buttons and cooldown plates,
// the arc and the drops toward where a hit came from, and the respawn panel while shot down.

#include <cmath>

#include <glm/mat3x3.hpp>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Color;

// Takes degrees relative to straight ahead, positive to the right, and expects them within -180 to
// 180. Behind starts past 140 on either side and ahead ends at 40, so 90 reads as right, -90 as
// left and exactly 140 still as right.
const char* PracticeFlight::ThreatSide(float angle) {
    if (std::fabs(angle) > 140.0f) return "뒤";
    if (std::fabs(angle) < 40.0f) return "앞";
    return angle > 0.0f ? "오른쪽" : "왼쪽";
}

// Rounds up, so 2.1 s left shows as 3, and the floor of 1 keeps the panel from reading 0 or less
// while the pilot still waits.
int PracticeFlight::RespawnSeconds(float sinceShotDown) {
    return std::max(1, static_cast<int>(std::ceil(PitMatch::RespawnDelay - sinceShotDown)));
}

// sightTarget counts rivals from 0 while the local pilot holds seat 0 of match.pilots, hence the +
// 1. A target that is out of the match's count or shot down gives -1, so callers may index the
// pilots whenever the result is above 0.
int PracticeFlight::AltitudeTarget() const {
    const int pilot = sightTarget + 1;
    if (sightTarget < 0 || pilot >= match.Count) return -1;
    return match.pilots[static_cast<size_t>(pilot)].Alive() ? pilot : -1;
}

float PracticeFlight::SightSize() const {
    const float base = mobileControls ? 62.0f : 84.0f;
    if (!VisibleImpact()) return base;
    // The sight jumps to 1.03 of its size at a hit and settles to 0.9 within 0.14 s.
    const float g = Mathf::Smoothstep(Mathf::Clamp01((HitFlashDuration - hitFlash) / 0.14f));
    return base * (0.9f * g + 1.03f * (1.0f - g));
}

bool PracticeFlight::TrickBannerShown() const {
    const float t = match.Time;
    return dodge.Active != Trick::None || t < warningUntil || t - dodge.PerfectAt < 1.05f;
}

glm::vec2 PracticeFlight::SightSpot(const Layout& l, glm::vec2 at) const {
    // While the threat word, the trick's name or the perfect-dodge banner shows under the rank, the
    // sight's square stays below them (y 106) wherever it would cross their band.
    if (!TrickBannerShown()) return at;
    const float half = SightSize() / 2;
    if (at.x + half > l.w / 2 - 94 && at.x - half < l.w / 2 + 94) at.y = std::max(at.y, 106 + half);
    return at;
}

void PracticeFlight::Aim(float x, float y, float width, float height) {
    if (!app->GetGui().Repainting() || !paintSight) return;
    const bool impact = VisibleImpact();
    const float size = SightSize();
    const int cell = impact ? 2 : (sightTarget >= 0 ? 1 : 0);
    app->GetGui().DrawTextureWithTexCoords(Layout::Around(x, y, size / 2), paintSight.get(),
                                           Rect{static_cast<float>(cell) / 3.0f, 0.0f, 1.0f / 3.0f, 1.0f});
    const bool mixed = mixTagTime > 0.0f;
    if (!impact && !mixed) return;
    const float tagW = mixed ? 51.0f : 38.0f, tagH = 16.0f;
    float top = y + 0.23f * size + 4;
    if (top + tagH > height) top = y - 0.23f * size - 4 - tagH;
    const Rect tag{std::clamp(x - tagW / 2, 0.0f, width - tagW), std::clamp(top, 0.0f, height - tagH), tagW, tagH};
    Plate(tag, Glass, 8);
    Caption(tag, mixed ? "색 혼합" : "명중", 10, mixed ? MixLetter : Ivory);
}

void PracticeFlight::DodgeHud(const Layout& l) {
    if (!CanDodge()) return;
    const glm::vec2 c(l.w / 2, l.h / 2);
    const float T = match.Time;
    Engine::Gui::Context& ui = app->GetGui();

    // 1. The threat ring toward the rival that aims, and which way to evade.
    if (T < warningUntil && lastThreat > 0 && T - dodge.PerfectAt > 0.42f) {
        // The ring holds back for 0.42 s after a perfect dodge, and lastThreat must be above 0,
        // which rules out both -1 (nobody) and the local pilot's seat.
        const Color colour = urgent ? Color(1.0f, 0.18f, 0.15f, 1.0f) : Gold;
        const glm::mat3 saved = ui.Matrix();
        ui.RotateAroundPivot(warningAngle, c);
        if (impactArc) ui.DrawTexture(Layout::Around(c.x, c.y, 0.32f * l.h), impactArc.get(),
                                      Engine::Gui::ScaleMode::StretchToFill, colour);
        // Restored before the plate is drawn, otherwise the text would turn with the ring.
        ui.SetMatrix(saved);
        // IncomingHud puts its damage tag on this same strip at the top centre, so the warning
        // text waits until the hit cue has ended.
        if (ImpactAge() > CueDuration) {
            HudText text;
            text.Format("%s%s", ThreatSide(warningAngle), urgent ? "  ·  회피!" : "  ·  조준 중");
            const Rect plate{c.x - 59, 49, 118, 24};
            Plate(plate, urgent ? Color(0.61f, 0.06f, 0.11f, 0.95f) : Glass, 12);
            Caption(plate, text, 13, urgent ? Snow : Gold);
        }
    }

    // 2. The perfect-dodge banner, or the running trick's name.
    if (T - dodge.PerfectAt < 1.05f) {
        const Rect banner{c.x - 91, 77, 182, 26};
        Plate(banner, Navy, 13);
        Caption(banner, "PERFECT DODGE!", 16, SeaGlass);
    } else if (dodge.Active != Trick::None) {
        // During spawn protection the badge moves up, away from the protection count at y 99. It
        // stays at 77 while a hit cue runs, because the damage tag reaches down to 73 and would
        // cover a badge at 61.
        const bool high = T < Me().until && ImpactAge() > CueDuration;
        Badge(Rect{c.x - 47, high ? 61.0f : 77.0f, 94, 21}, TrickNames[static_cast<size_t>(dodge.Active)], SeaGlass, 13);
    }

    // 3. The two trick buttons.
    SkillButton(l.Brake(), Trick::Brake, Gold);
    SkillButton(l.Fold(), Trick::Fold, SeaGlass);

    // 4. Cooldown plates of the gesture tricks.
    const Trick plates[3] = {Trick::Roll, Trick::Reverse, Trick::Dive};
    // Same order as the plates array; the two are read with one index.
    const char* names[3] = {"롤", "반전", "강하"};
    for (int i = 0; i < 3; ++i) {
        // The three plates span x 14 to 167. FlagTag keeps the strip from x 12 to 168 and from l.h
        // - 155 to l.h - 130 free of name tags, so moving these plates means moving that zone too.
        const Rect plate{14 + 52.0f * static_cast<float>(i), l.h - 153, 49, 21};
        Plate(plate, Glass, 9);
        const float left = dodge.Left(plates[i], T);
        HudText text;
        if (left > 0.0f) text.Format("%s %d", names[i], static_cast<int>(std::ceil(left)));
        else text.Append(names[i]);
        Caption(plate, text, 11, left > 0.0f ? Muted : SeaGlass);
    }
}

void PracticeFlight::IncomingHud(const Layout& l) {
    const float a = ImpactAge();
    if (!(a >= 0.0f && a < CueDuration)) return;
    Engine::Gui::Context& ui = app->GetGui();
    // Full strength for the first 0.24 s, then a smooth fade that reaches 0 at 0.64 s.
    // IncomingDrops repeats this curve and the next one, so the arc and the drops move together.
    const float k = 1.0f - Mathf::Smoothstep(Mathf::Clamp01((a - 0.24f) / 0.4f));
    const float t = Mathf::Clamp01(a / 0.22f);
    const glm::vec2 C(l.w / 2, l.h / 2);

    // 1.-2. The arc, turned so that its up points at the source.
    const glm::mat3 saved = ui.Matrix();
    // impactDirection is in HUD axes with y down: a source straight up, (0, -1), gives 0 degrees
    // and one to the right, (1, 0), gives 90.
    ui.RotateAroundPivot(std::atan2(impactDirection.x, -impactDirection.y) * Mathf::Rad2Deg, C);
    const float u = (0.239f + 0.026f * t) * l.h;
    if (impactArc) {
        // A dark copy 1.7 units larger goes first and shows as an outline around the red arc.
        ui.DrawTexture(Layout::Around(C.x, C.y, u + 1.7f), impactArc.get(), Engine::Gui::ScaleMode::StretchToFill,
                       Color(0.23f, 0.052f, 0.073f, 0.75f * k));
        ui.DrawTexture(Layout::Around(C.x, C.y, u), impactArc.get(), Engine::Gui::ScaleMode::StretchToFill,
                       Color(1.0f, 0.19f, 0.21f, k));
    }
    ui.SetMatrix(saved);

    // 3. The damage tag, fading with the arc.
    const Color tint = ui.GetColor();
    // The GUI tint carries the fade for the plate, the dye disc and the text together; it must be
    // put back afterwards or later drawing would fade as well.
    ui.SetColor(Color(1.0f, 1.0f, 1.0f, k));
    const Rect plate{C.x - 51, 50 - 3 * t, 102, 23};
    Plate(plate, Color(0.31f, 0.052f, 0.095f, 0.92f), 11);
    Disc({plate.x + 12, plate.y + 11.5f}, 4.4f, impactDye);
    Caption(Rect{plate.x + 5, plate.y, plate.width, plate.height}, impactText.data(), 13, Ivory);
    ui.SetColor(tint);
}

void PracticeFlight::IncomingDrops(const Layout& l) {
    const float a = ImpactAge();
    if (!(a >= 0.0f && a < CueDuration)) return;
    const float k = 1.0f - Mathf::Smoothstep(Mathf::Clamp01((a - 0.24f) / 0.4f));
    const float t = Mathf::Clamp01(a / 0.22f);
    const glm::vec2 C(l.w / 2, l.h / 2);
    // The nearer edge decides the exit point: with C = (400, 200) and n = (1, 0) the smaller of
    // 400 / 1 and 200 / 0.001 is 400, so E = (800, 200). The 0.001 floor avoids a division by
    // zero.
    const glm::vec2 n = impactDirection;
    // Where the direction toward the source leaves the screen.
    const glm::vec2 E = C + n * std::min(C.x / std::max(std::fabs(n.x), 0.001f), C.y / std::max(std::fabs(n.y), 0.001f));
    for (int i = -4; i <= 4; ++i) {
        const float fi = static_cast<float>(i);
        // A fixed scatter from the index, not a random draw, so each drop keeps its place and size
        // from frame to frame.
        const float s = std::sin(2.67f * fi + 0.37f);
        // Drops spread along the edge from 10 to 17 units apart while sliding inward, by at most
        // 47 units when s is near 1.
        const float along = (7 * t + 10) * fi;
        const float inward = 21 * t * (s + 1) + 5;
        const glm::vec2 at = E + along * glm::vec2(-n.y, n.x) - inward * n;
        // The middle drop is the large one at 23 units, the others lie between 1.2 and 8; they
        // shrink to 0.68 of that over 0.22 s, scaled by the strength of the hit.
        const float r = (1 - 0.32f * t) * (i == 0 ? 23.0f : 4.6f + 3.4f * s) * impactForce;
        Disc(at, r + 1.2f, Color(0.1f, 0.08f, 0.13f, 0.48f * k));
        Disc(at, r, Color(impactDye.r, impactDye.g, impactDye.b, 0.91f * k));
        if (r > 5.0f) Disc(at + glm::vec2(-0.27f, -0.32f) * r, 0.19f * r, Color(1, 1, 1, 0.68f * k));
    }
}

void PracticeFlight::TumbleHud(const Layout& l) {
    // A survival match has no respawn to count down to, so only the end of the flight is
    // announced.
    if (match.Survival) {
        Badge(Rect{l.w / 2 - 70, l.h - 62, 140, 32}, "비행 종료", Ivory, 16);
        return;
    }
    const float T = TumbleTime();
    const Rect plate{l.w / 2 - 92, l.h - 65, 184, 46};
    Plate(plate, Glass, 18);
    HudText text;
    Caption(Rect{plate.x, plate.y + 3, 184, 25}, text.Format("재출격까지   %d초", RespawnSeconds(T)), 16, Ivory);
    Meter(plate.x + 20, plate.y + 31, 144, T / PitMatch::RespawnDelay, SeaGlass);
}

} // namespace Mavowing::Flight
