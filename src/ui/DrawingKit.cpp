// The drawing kit every screen is built from: rounded plates and discs on the one white texture,
// the paper card, crisp text at the physical pixel grid with a cache of styles, badges, meters,
// the match clock text, statistics columns and the floating name tags over pilots and stations.

#include <cmath>

#include <glm/mat3x3.hpp>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/scene/Camera.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Color;
using Engine::Gui::Anchor;
using Engine::Gui::ScaleMode;

namespace {
// Round to the nearest whole number, halves to the even neighbour.
float RoundEven(float v) { return std::nearbyint(v); }
} // namespace

PracticeFlight::Layout PracticeFlight::CurrentLayout() const { return Layout(app->GetGui().GetScreen()); }

void PracticeFlight::Plate(const Rect& r, const Color& colour, float radius) {
    app->GetGui().DrawTexture(r, nullptr, ScaleMode::StretchToFill, colour, radius);
}

void PracticeFlight::Fill(float x, float y, float w, float h, const Color& colour) {
    Engine::Gui::Context& ui = app->GetGui();
    const Color saved = ui.GetColor();
    ui.SetColor(colour);
    ui.DrawTexture(Rect{x, y, w, h}, nullptr);
    ui.SetColor(saved);
}

void PracticeFlight::Disc(glm::vec2 centre, float radius, const Color& colour) {
    Plate(Layout::Around(centre.x, centre.y, radius), colour, radius);
}

void PracticeFlight::Shade(const Layout& l) { FillScreen(l, Color(0.08f, 0.08f, 0.19f, 0.5f)); }

void PracticeFlight::FillScreen(const Layout& l, const Color& colour) {
    const Rect screen{-l.safe.x / l.scale, (l.safe.y + l.safe.height - l.screenHeight) / l.scale,
                      l.screenWidth / l.scale, l.screenHeight / l.scale};
    Plate(screen, colour, 0.0f);
}

void PracticeFlight::Paper(const Rect& r) {
    Plate(Layout::Down(Layout::Pad(r, 2), 5), Color(0.1f, 0.08f, 0.23f, 0.26f), 24);
    Plate(Layout::Pad(r, 2), Navy, 23);
    Plate(r, Snow, 21);
}

const Engine::Gui::Style& PracticeFlight::TextStyle(int size, bool bold, int align) {
    const int key = (bold ? 1 : 0) * 10 + size * 40 + align;
    auto found = styles.find(key);
    if (found != styles.end()) return found->second;
    Engine::Gui::Style style = app->GetGui().GetSkin().label;
    style.font = font.Loaded() ? &font : nullptr;
    style.size = size;
    style.bold = bold;
    style.alignment = static_cast<Anchor>(std::clamp(align, 0, 8));
    style.padding = 0.0f;
    style.clip = true;
    style.background = Color(0, 0, 0, 0);
    return styles.emplace(key, style).first->second;
}

void PracticeFlight::Label(const Rect& r, std::string_view text, float size, const Color& colour, bool bold,
                           int align) {
    Engine::Gui::Context& ui = app->GetGui();
    const glm::mat3 saved = ui.Matrix();
    const float sx = saved[0][0], sy = saved[1][1], ox = saved[2][0], oy = saved[2][1];
    const int pixels = std::max(1, static_cast<int>(RoundEven(sx * size)));
    Engine::Gui::Style style = TextStyle(pixels, bold, align); // a copy: the colour is per label
    style.textColor = colour;
    ui.SetMatrix(glm::mat3(1.0f));
    ui.Label(Rect{RoundEven(sx * r.x + ox), RoundEven(sy * r.y + oy), sx * r.width, sy * r.height}, text, style);
    ui.SetMatrix(saved);
}

void PracticeFlight::Caption(const Rect& r, std::string_view text, float size, const Color& colour) {
    Label(r, text, size, colour, true, static_cast<int>(Anchor::MiddleCenter));
}

void PracticeFlight::Badge(const Rect& r, std::string_view text, const Color& colour, float size) {
    Plate(r, Glass, 13);
    Caption(r, text, size, colour);
}

void PracticeFlight::Meter(float x, float y, float w, float value, const Color& colour) {
    Plate(Rect{x, y, w, 7}, Color(1, 1, 1, 0.21f), 4);
    if (value > 0.0f) Plate(Rect{x, y, std::max(4.0f, Mathf::Clamp01(value) * w), 7}, colour, 4);
}

HudText PracticeFlight::ClockValue(float seconds) {
    const long t = std::max(0L, static_cast<long>(RoundEven(seconds * 10.0f)));
    HudText text;
    text.Format("%02ld:%02ld.%ld", t / 600, (t / 10) % 60, t % 10);
    return text;
}

void PracticeFlight::Stat(const Rect& panel, int index, std::string_view label, std::string_view value) {
    const float x = panel.x + 18 + 106.0f * static_cast<float>(index);
    Caption(Rect{x, panel.y + 96, 106, 21}, label, 12, Ink);
    Caption(Rect{x, panel.y + 115, 106, 33}, value, 18, Navy);
    if (index >= 1) Fill(x, panel.y + 105, 1, 35, Muted);
}

void PracticeFlight::Picture(const Rect& r, const Engine::Texture* picture, const Color& tint) {
    if (picture == nullptr) return;
    app->GetGui().DrawTexture(r, picture, ScaleMode::ScaleToFit, tint);
}

const Engine::Texture* PracticeFlight::Flag(int seat) {
    if (seat < 0 || seat >= PitMatch::Seats) return nullptr;
    if (flags[seat]) return flags[seat].get();
    // Without the pit stations' flag textures, the registry's flag pictures by country code.
    HudText name;
    name.Format("PilotFlags/%s", regions[seat].c_str());
    if (!assets->HasTexture(name.View())) return nullptr;
    return assets->GetTexture(name.View()).get();
}

void PracticeFlight::FlagTag(const Layout& l, const glm::vec3& world, int id, std::string_view text, bool station) {
    if (cam == nullptr) return;
    // 1. Projection, and the depth window of each kind of tag.
    const glm::vec3 s = cam->WorldToScreenPoint(world);
    if (s.z < 3.0f || s.z > (station ? 470.0f : 186.0f)) return;
    // 2. The tag's rectangle.
    const glm::vec2 q = l.ToHud(s.x, s.y);
    const Rect r{q.x - 47, q.y - 25, 94, 22};
    // 3. Only on the free part of the screen, never over the HUD.
    if (r.x < 6 || r.y < 52 || r.Right() > l.w - 6 || r.y > l.h - 108) return;
    if (r.x < 140 && r.y < 138) return; // the radar corner
    if (Layout::Overlaps(r, l.Brake()) || Layout::Overlaps(r, l.Fold())) return;
    if (r.x < 168 && r.Right() > 12 && r.y < l.h - 130 && r.Bottom() > l.h - 155) return; // speed, altitude
    const float t = match.Time;
    if (TrickBannerShown() && r.Bottom() > 48 && r.Right() > l.w / 2 - 94 && r.x < l.w / 2 + 94 && r.y < 106) return;
    if (r.y < 106 && r.Right() > l.w - 180) return; // the clock and pause corner
    // Nor over the launch badges under the rank ("GO!" and the spawn protection's count).
    if (t < 0.82f && Layout::Overlaps(r, Rect{l.w / 2 - 44, 58, 88, 36})) return;
    if (t < Me().until && Layout::Overlaps(r, Rect{l.w / 2 - 56, 99, 112, 24})) return;
    const Rect padded = Layout::Pad(r, 2);
    if (AltitudeTarget() > 0 && Layout::Overlaps(padded, l.TargetAltitude())) return;
    for (int i = 0; i < usedBadges; ++i)
        if (Layout::Overlaps(padded, badgePositions[static_cast<size_t>(i)])) return;
    // 4. First come, first placed.
    if (usedBadges < static_cast<int>(badgePositions.size())) badgePositions[static_cast<size_t>(usedBadges++)] = r;
    Plate(r, Glass, 10);
    // A pilot's tag flies its pilot's flag; a station's the flag on that station's banner.
    Picture(Rect{r.x + 6, r.y + 5, 18, 12}, Flag(id), Color(1.0f));
    Caption(Rect{r.x + 24, r.y, 68, 22}, text, 11, station ? Gold : Snow);
    if (!station && id >= 0 && id < PitMatch::Seats)
        Meter(r.x + 7, r.y + 20, 80, match.pilots[static_cast<size_t>(id)].damage / PitMatch::Limit, Tint(id));
}

} // namespace Mavowing::Flight
