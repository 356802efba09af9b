#pragma once
// The paint a rival glider's paper has soaked up: a small top-view texture of the sheet. A hit lays
// a wet dab (a blot with a darker rim and a ragged edge, ringed by five satellites) that seeps
// outward in two more passes over the next fifth of a second. Ink 0 lives in the red channel, ink
// 1 in the blue one; the glider's shader reads the texture as "_Pigment".

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/scene/Color.h"

namespace Mavowing::Engine {
class Texture;
}

namespace Mavowing::Flight {

class PaperPaint {
public:
    static constexpr int Size = 192;      // texture width and height, pixels
    static constexpr float Span = 1.2f;   // model units covered along x and z

    struct WetDab {
        glm::vec2 center{0.0f}; // model x and z
        float radius = 0.0f;    // model units
        float seed = 0.0f;      // noise offset of the dab
        float age = 0.0f;       // s since the dab
        int hue = 0;            // ink 0 or 1
        int stage = 0;          // 0 done or empty, 1 wet, 2 spreading
    };

    PaperPaint();

    std::vector<Engine::Color32> pixels;     // Size x Size, row-major, row 0 first
    std::shared_ptr<Engine::Texture> texture; // "Absorbed pigment", the copy the shader shows
    int impressions = 0;                     // dabs since the last clear
    std::array<WetDab, 4> drying{};          // dabs still spreading, by impressions mod 4
    int uploads = 0;                         // uploads since construction (for the benchmark)

    void Clear();                            // no paint, nothing drying; uploads
    void Upload();                           // copies the pixels into the texture
    // Lays a dab at the paper point (x, z) with ink `hue`; true when the other ink was already there.
    bool Dab(float x, float y, float z, int hue);
    void Soak(float dt);                     // lets the drying dabs spread
    void Stamp(float x, float z, float radius, int hue, float seed, float load); // one blot, no upload
};

} // namespace Mavowing::Flight
