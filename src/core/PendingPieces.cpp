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

// ---- what the interface calls for other pieces ------------------------------------------------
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

// ---- pit stations --------------------------------------------------------------------------------
void PracticeFlight::BuildPorts() { BuildSeatPaints(); }               // real: seat paints and pellets' art; the pit stations piece adds stations, shields and crew

// ---- sound ----------------------------------------------------------------------------------------
void PracticeFlight::SetupMusic() {}                                    // the sound piece: hangar and flight tracks
void PracticeFlight::PlayPigment(const Engine::AudioClip*, float, float, float) {} // the sound piece: effect voices
void PracticeFlight::MusicLevels() {}                                   // the sound piece: fades the two music tracks

} // namespace Mavowing::Flight
