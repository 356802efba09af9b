#pragma once
// The game's sound, made by code: the two music tracks and every effect clip, registered in the
// asset registry by name.
//
// Making all of it takes a few tenths of a second, so RegisterFlightSounds starts the work on
// worker threads (one per music track, one for the effects) and registers a clip factory for every
// name at once. The factory runs on the first request of its name on the main thread and waits for
// its worker only if that worker has not finished yet, so a clip is never missing when the flight
// scene asks for it, and the start of the game is never held up by the composing.
//
// Levels: every clip peaks at or below -1 dBFS; both tracks are brought to the same RMS
// (MusicRms); every effect is brought to EffectRms (the warning bell, which also plays at its
// quietest volume, to AlertRms), so that even at the lowest volume the game plays it with, an
// effect stands at least 6 dB above the music as it plays in flight (MusicRms x 0.52). Peaks that
// would pass the ceiling are soft-limited.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/synth/SoundBuffer.h"

namespace Mavowing::Engine {
class Assets;
}

namespace Mavowing::Flight {

namespace FlightSounds {

// Clip names.
constexpr std::string_view HangarMusic = "MavoHangar";
constexpr std::string_view FlightMusic = "MavoFlight";
constexpr std::array<std::string_view, 9> Effects = {
    "PaintPump", "PaperTap", "PigmentMix", "IncomingSplat", "WingCrunch",
    "PaperFall", "PaperRush", "PerfectFlight", "LockBell"};

constexpr int MusicRate = 32000;   // frames per second of the two tracks (stereo)
constexpr int EffectRate = 44100;  // frames per second of the effects (mono)
constexpr float Ceiling = 0.85f;   // peak of every clip: about -1.4 dBFS
constexpr float MusicRms = 0.0708f; // -23 dBFS
constexpr float EffectRms = 0.178f; // -15 dBFS
constexpr float AlertRms = 0.211f;  // -13.5 dBFS

// One note of a composed track, for looking at the score.
struct Note {
    double start = 0;  // seconds into the track
    double length = 0; // seconds held
    int pitch = 60;    // MIDI note number
    float velocity = 1; // 0..1
    int voice = 0;     // the part that plays it (see Part)
};
enum Part : int { Lead = 0, Harmony = 1, Bass = 2, Arpeggio = 3, Drums = 4 };

struct Score {
    double length = 0;      // seconds: one loop of the track
    double barLength = 0;   // seconds per bar
    int bars = 0;
    std::vector<Note> notes; // every note of every part, in start order per part
};

// The compositions (deterministic: the same notes on every run).
Score HangarScore();
Score FlightScore();

// The tracks rendered from the scores: stereo, MusicRate, exactly one loop long; the tails of the
// last notes are wrapped onto the start, so the loop has no seam.
Engine::Synth::SoundBuffer RenderMusic(const Score& score, bool lively);

// One effect by name (mono, EffectRate, levelled); an empty buffer for an unknown name.
Engine::Synth::SoundBuffer MakeEffect(std::string_view name);

// Brings a sound to `rms`, then soft-limits it until its peak sits at or below Ceiling.
void Level(Engine::Synth::SoundBuffer& sound, float rms);

} // namespace FlightSounds

// Starts making every clip on worker threads and registers a factory for each name (replacing
// earlier registrations). Safe to call more than once; each call makes its own set.
void RegisterFlightSounds(Engine::Assets& assets);

// True once the work of the last RegisterFlightSounds has finished (or when none was started): the
// loading screen waits for it before it builds the flight scene.
bool FlightSoundsReady();

// Makes every clip now on the calling thread, for tests and benchmarks: the two tracks first.
std::vector<std::shared_ptr<Engine::AudioClip>> MakeFlightSounds();

} // namespace Mavowing::Flight
