// The calls that hold their place in the controller's order and are filled by later pieces of the
// game. Each says in one line which piece fills it; the few marked "real" already do their share.

#include "core/PracticeFlight.h"

#include <algorithm>

namespace Mavowing::Flight {

// ---- rooms -------------------------------------------------------------------------------------
bool PracticeFlight::RoomUpdate() { return false; }                     // the rooms piece: lobby and online match
void PracticeFlight::RoomGui() {}                                       // the rooms piece: the room lobby screen
void PracticeFlight::OpenInvite(const std::string&) {}                  // the rooms piece: invite links
void PracticeFlight::ReleaseWire() { wire.reset(); }                    // the rooms piece: closes its connection first

// ---- profile -----------------------------------------------------------------------------------
void PracticeFlight::LoadOptions() {}                                   // the profile piece: nickname, levels, country
void PracticeFlight::ReadName() { typing = false; }                     // the profile piece: the on-screen name editor
void PracticeFlight::DesktopNameField() {}                              // the profile piece: the Options card's name field

// ---- what the interface draws and calls for other pieces -----------------------------------------
void PracticeFlight::IncomingDrops(const HudLayout&) {}                 // the impacts piece: incoming paint warnings
void PracticeFlight::IncomingHud(const HudLayout&) {}                   // the impacts piece: the incoming-hit layer
void PracticeFlight::TumbleHud(const HudLayout&) {}                     // the tumble piece: the respawn panel
void PracticeFlight::DodgeHud(const HudLayout& l) {                     // real for the two trick buttons; the trick HUD piece adds ring, banner, cooldown plates
    if (!CanDodge()) return;
    SkillButton(l.Brake(), Trick::Brake, Gold);
    SkillButton(l.Fold(), Trick::Fold, SeaGlass);
}
bool PracticeFlight::TryDodge(Trick move, int sign) {                   // real for the trick state; the tricks piece adds passes, cues and the online send
    return CanDodge() && dodge.Begin(move, match.Time, Run().Yaw(), sign);
}
void PracticeFlight::SaveOptions() {}                                   // the profile piece: nickname, levels and country into the store
void PracticeFlight::Adjust(int index) {                                // real for levels and the flag; the profile piece adds the editor, sample sound and buzz
    if (index == 1) {
        country = (country + 1) % 8;
        regions[0] = Countries[static_cast<size_t>(country)];
    } else if (index >= 2 && index <= 9) {
        int& level = levels[static_cast<size_t>((index - 2) / 2)];
        level = std::clamp(level + (index % 2 == 0 ? -1 : 1), 0, index / 2 == 3 ? 1 : 4);
    }
}
void PracticeFlight::OpenRoom() {}                                      // the rooms piece: the room panel

// ---- paint ---------------------------------------------------------------------------------------
void PracticeFlight::SetupPaint() { BuildGliders(); }                   // real: the seven gliders; the paint piece adds its pools first
void PracticeFlight::ResetPaint(bool) { for (int i = 0; i < Rivals; ++i) MoveGlider(i); } // real: the gliders' pose; the paint piece resets drops first
void PracticeFlight::UpdatePaint(float) { for (int i = 0; i < Rivals; ++i) MoveGlider(i); } // real: the gliders' pose; the paint piece steps drops and stains
void PracticeFlight::SetupIncoming() {}                                 // the impacts piece: incoming-paint sounds and texture
void PracticeFlight::ReceiveImpact(const glm::vec3&, const Engine::Color&, float, bool) {} // the impacts piece: hit feedback
void PracticeFlight::PoseImpact() {}                                    // the impacts piece: the knock on the glider

// ---- tricks --------------------------------------------------------------------------------------
void PracticeFlight::SetupDodge() {}                                    // the tricks piece: trick sound cues and lockCue
void PracticeFlight::ReadDodge(float) {}                                // the tricks piece: double taps, Q, E and flicks
void PracticeFlight::ResetDodge(bool newMatch) { dodge.Reset(newMatch); } // real: the trick state; the tricks piece adds its cues
void PracticeFlight::DodgePose() {}                                     // the trick pose piece: rolls and folds on the glider

// ---- rivals --------------------------------------------------------------------------------------
void PracticeFlight::Rival(PitMatch::Pilot&, float) {}                  // the rivals piece: steering, aiming, firing
void PracticeFlight::RivalPaint(float) {}                               // the rivals piece: pellets in flight and their hits

// ---- pit stations --------------------------------------------------------------------------------
void PracticeFlight::BuildPorts() {}                                    // the pit stations piece: stations, shields, crew, pellets' art

// ---- tumble ---------------------------------------------------------------------------------------
void PracticeFlight::SetupTumble() {}                                   // the tumble piece: torn-paper pieces
void PracticeFlight::StartTumble() {}                                   // the tumble piece: the shot-down fall
void PracticeFlight::ClearTumble() { tumbling = false; }                // real: the fall is off; the tumble piece hides its scraps
void PracticeFlight::TumblePose(float, bool) {}                         // the tumble piece: the falling glider and camera
bool PracticeFlight::TumbleBroken() const { return false; }             // the tumble piece: the glider has torn apart

// ---- sound ----------------------------------------------------------------------------------------
void PracticeFlight::SetupMusic() {}                                    // the sound piece: hangar and flight tracks
void PracticeFlight::PlayPigment(const Engine::AudioClip*, float, float, float) {} // the sound piece: effect voices
void PracticeFlight::MusicLevels() {}                                   // the sound piece: fades the two music tracks

} // namespace Mavowing::Flight
