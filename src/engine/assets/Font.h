#pragma once
// A font asset: the TrueType file the GUI's text layer loads (it rasterises glyphs on demand).

#include <string>

namespace Mavowing::Engine {

struct Font {
    std::string name;     // asset name, e.g. "FlightHangul"
    std::string path;     // TrueType file on disk (regular weight)
    std::string boldPath; // bold weight; empty = synthesise from the regular face
};

} // namespace Mavowing::Engine
