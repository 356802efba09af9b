// The calls that hold their place in the controller's order and are filled by later pieces of the
// game. Each says in one line which piece fills it; the few marked "real" already do their share.

#include "core/PracticeFlight.h"

namespace Mavowing::Flight {

// ---- rooms -------------------------------------------------------------------------------------
bool PracticeFlight::RoomUpdate() { return false; }                     // the rooms piece: lobby and online match
void PracticeFlight::RoomGui() {}                                       // the rooms piece: the room lobby screen
void PracticeFlight::OpenInvite(const std::string&) {}                  // the rooms piece: invite links
void PracticeFlight::ReleaseWire() { wire.reset(); }                    // the rooms piece: closes its connection first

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

} // namespace Mavowing::Flight
