#pragma once
// Every switch of the game itself (beyond the engine's, see engine/app/CommandLine.h), in one
// table: the app lists them in its usage and warns about any other switch it is given. A piece
// that reads a new switch adds its line here.

namespace Mavowing::Flight {

struct GameSwitch {
    const char* name; // as typed, e.g. "-mavo-course-preview"; "--name=" for one that takes a value
    const char* help; // one line for --help
    const char* value = nullptr; // what a switch that takes a value wants, e.g. "FILE"
};

namespace Switches {
inline constexpr const char* CoursePreview = "-mavo-course-preview";
inline constexpr const char* DevOverlay = "-mavo-dev-overlay";
inline constexpr const char* EngineDemo = "--engine-demo";
inline constexpr const char* Seed = "--seed=";     // takes a value
inline constexpr const char* Record = "--record="; // takes a value
inline constexpr const char* Replay = "--replay="; // takes a value
} // namespace Switches

inline constexpr GameSwitch GameSwitchTable[] = {
    {Switches::CoursePreview, "hands-off course preview: launches itself after 4.5 s"},
    {Switches::DevOverlay, "start with the developer overlay shown (F3)"},
    {Switches::EngineDemo, "show the engine demo scene instead of the game"},
    {Switches::Seed, "seed every random draw of the match (same seed and keys, same match)", "N"},
    {Switches::Record, "write the seed, the fixed step and every key event by frame", "FILE"},
    {Switches::Replay, "play a recorded match back at its own fixed step", "FILE"},
    {"--room-host=", "the room service, host[:port] (else MAVOWING_ROOM_HOST, else the build's)", "HOST"},
    {"-mavo-room-script=", "play the room steps of a file, as the online tests do", "FILE"},
    {"--quality=", "low, medium, high or auto: edge smoothing and shadow detail (also the \"quality\" preference)", "LEVEL"},
    {"--touch", "the phone's touch layout and texts, the mouse acting as one finger"},
};

} // namespace Mavowing::Flight
