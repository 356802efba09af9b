#pragma once
// Colours of the scene: linear float RGBA for material properties, lights and clears, and packed
// 8-bit RGBA for mesh vertex colours and texture pixels.

#include <cstdint>

#include <glm/vec4.hpp>

namespace Mavowing::Engine {

// r, g, b, a in [0, 1] (values above 1 are allowed for intensities).
using Color = glm::vec4;

// An 8-bit RGBA colour laid out r, g, b, a in memory (one texel, one vertex colour).
struct Color32 {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    friend bool operator==(const Color32&, const Color32&) = default;
};

// Rounds each channel of a float colour (clamped to [0, 1]) to 8 bits.
inline Color32 ToColor32(const Color& c) {
    auto q = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
    };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

inline Color ToColor(Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

} // namespace Mavowing::Engine
