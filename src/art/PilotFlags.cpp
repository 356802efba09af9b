#include "art/PilotFlags.h"

#include <cmath>
#include <string>

#include "engine/assets/Assets.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Flight::PilotFlags {

namespace {

using Engine::Color32;

constexpr Color32 White{250, 248, 240, 255}, Red{205, 46, 58, 255}, Blue{0, 71, 160, 255}, Black{30, 30, 30, 255};
constexpr Color32 Navy{36, 45, 110, 255}, Gold{255, 204, 0, 255}, Green{0, 150, 57, 255}, Crimson{190, 20, 40, 255};

// The colour of a flag at (u, v), both 0..1 from the top left; aspect 3:2.
Color32 Pixel(std::string_view code, float u, float v) {
    const float x = (u - 0.5f) * 1.5f, y = v - 0.5f; // centred, in units of the height
    const float r = std::sqrt(x * x + y * y);
    if (code == "kr") {
        if (r < 0.25f) {
            // The circle: red above and blue below an S-shaped divide.
            const float s = y + 0.12f * std::sin(x / 0.25f * 3.14159265f);
            return s < 0.0f ? Red : Blue;
        }
        // Four trigrams of three bars near the corners, along the diagonals.
        const float ax = std::fabs(x), ay = std::fabs(y);
        const float along = (ax + ay) * 0.7071f, across = (ax - ay) * 0.7071f;
        if (along > 0.36f && along < 0.48f && std::fabs(across) < 0.09f) {
            const float band = std::fmod((along - 0.36f) / 0.04f, 1.0f);
            if (band < 0.6f) return Black;
        }
        return White;
    }
    if (code == "jp") return r < 0.3f ? Color32{188, 0, 45, 255} : White;
    if (code == "th") {
        if (v < 1.0f / 6 || v >= 5.0f / 6) return Crimson;
        if (v < 2.0f / 6 || v >= 4.0f / 6) return White;
        return Navy;
    }
    if (code == "fr") return u < 1.0f / 3 ? Blue : (u < 2.0f / 3 ? White : Red);
    if (code == "de") return v < 1.0f / 3 ? Black : (v < 2.0f / 3 ? Color32{221, 0, 0, 255} : Gold);
    if (code == "gb") {
        const float d1 = std::fabs(y - x * (2.0f / 3.0f)), d2 = std::fabs(y + x * (2.0f / 3.0f));
        if (std::fabs(x) < 0.1f || std::fabs(y) < 0.1f) return Crimson; // the red cross
        if (std::fabs(x) < 0.17f || std::fabs(y) < 0.17f) return White; // its white border
        if (std::min(d1, d2) < 0.05f) return Crimson;                     // the red saltire
        if (std::min(d1, d2) < 0.11f) return White;                       // its white border
        return Navy;
    }
    if (code == "us") {
        if (u < 0.4f && v < 7.0f / 13) {
            // The canton with rows of stars.
            const float sx = std::fmod(u * 6.0f / 0.4f, 1.0f), sy = std::fmod(v * 5.0f / (7.0f / 13), 1.0f);
            const float dx = sx - 0.5f, dy = sy - 0.5f;
            return dx * dx + dy * dy < 0.06f ? White : Navy;
        }
        return static_cast<int>(v * 13.0f) % 2 == 0 ? Crimson : White;
    }
    if (code == "br") {
        if (r < 0.2f) {
            return std::fabs(y + 0.03f - 0.25f * x) < 0.025f ? White : Navy; // the globe and its band
        }
        if (std::fabs(x) / 0.62f + std::fabs(y) / 0.41f < 1.0f) return Gold; // the diamond
        return Green;
    }
    return White;
}

constexpr const char* Codes[] = {"kr", "jp", "th", "fr", "gb", "us", "de", "br"};

} // namespace

std::shared_ptr<Engine::Texture> Make(std::string_view code) {
    auto flag = std::make_shared<Engine::Texture>(Width, Height);
    flag->name = "PilotFlags/" + std::string(code);
    flag->wrap = Engine::WrapMode::Clamp;
    flag->mipmaps = false;
    // Four samples per pixel smooth the discs and diagonals.
    for (int row = 0; row < Height; ++row)
        for (int column = 0; column < Width; ++column) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const float u = (static_cast<float>(column) + 0.25f + 0.5f * static_cast<float>(k % 2)) / Width;
                const float v = (static_cast<float>(row) + 0.25f + 0.5f * static_cast<float>(k / 2)) / Height;
                const Color32 c = Pixel(code, u, v);
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
            }
            flag->SetPixel(column, row,
                           Color32{static_cast<std::uint8_t>(sum[0] / 4), static_cast<std::uint8_t>(sum[1] / 4),
                                   static_cast<std::uint8_t>(sum[2] / 4), 255});
        }
    flag->Apply();
    return flag;
}

void Register(Engine::Assets& assets) {
    for (const char* code : Codes)
        assets.AddTextureFactory(std::string("PilotFlags/") + code, [code] { return Make(code); });
}

} // namespace Mavowing::Flight::PilotFlags
