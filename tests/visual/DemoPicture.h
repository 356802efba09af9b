#pragma once
// Reading a screenshot and checking the engine demo's picture: the rounded plate, the dark glyphs
// of its label, the sun's shadow, the trail and the mirror.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/demo/EngineDemo.h"

namespace Mavowing::Engine::Visual {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // rows from the top

    bool Load(const std::string& path); // a PNG file
    const std::uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    float Luma(int x, int y) const; // 0..255
    float MeanLuma(float cx, float cy, int radius) const; // over a square around the point
};

// Everything wrong with the picture, one line each; empty when it shows what it should. Without
// `gui` only the scene is checked (a frame rendered without the GUI pass).
std::vector<std::string> CheckDemoPicture(const Image& image, const EngineDemoProbes& probes, bool gui = true);

} // namespace Mavowing::Engine::Visual
