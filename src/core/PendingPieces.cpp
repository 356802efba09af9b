// The calls that hold their place in the controller's order and are filled by later pieces of the
// game. Each says in one line which piece fills it; the few marked "real" already do their share.

#include "core/PracticeFlight.h"

namespace Mavowing::Flight {

// ---- profile -----------------------------------------------------------------------------------
void PracticeFlight::LoadOptions() {}                                   // the profile piece: nickname, levels, country
void PracticeFlight::ReadName() { typing = false; }                     // the profile piece: the on-screen name editor
void PracticeFlight::DesktopNameField() {}                              // the profile piece: the Options card's name field

// ---- ui ------------------------------------------------------------------------------------------
void PracticeFlight::SetupMenu() { LoadBest(); }                        // real: the best record; the menus piece adds its textures
void PracticeFlight::Back() {}                                          // the menus piece: Escape and the back key
void PracticeFlight::ReadMenuMouse() {}                                 // the UI actions piece: mouse presses
void PracticeFlight::Activate(int tap, int) { if (tap == Tap::Close) sheet = Tap::None; } // the UI actions piece: every other action
void PracticeFlight::ClearTouch() {                                     // real for stick, gesture and boost; the touch piece adds its fingers
    controls = FlightTouch{};
    dodge.ClearGesture();
    boosting = false;
}
void PracticeFlight::DrawMobileHud() {}                                 // the HUD piece: HUD, menus, cards and results
void PracticeFlight::PrepareResults() {}                                // the results piece: the results table

// ---- touch controls ----------------------------------------------------------------------------
void PracticeFlight::ReadFlightTouches() {}                             // the touch controls piece: stick, boost, paint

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
