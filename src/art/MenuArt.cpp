#include "art/MenuArt.h"

#include "engine/scene/Texture.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight::MenuArt {

std::shared_ptr<Engine::Texture> PlaneMark(const Engine::Color& paper, const Engine::Color& fold) {
    constexpr int Size = 128;
    auto picture = std::make_shared<Engine::Texture>(Size, Size, Engine::Color32{0, 0, 0, 0});
    picture->name = "Plane mark";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->mipmaps = false;
    const Engine::Color32 white = Engine::ToColor32(paper), blue = Engine::ToColor32(fold);
    for (int y = 0; y < Size; ++y) {       // y counts rows from the bottom
        const int row = Size - 1 - y;      // stored top row first
        const float a = 1.0f - static_cast<float>(y) / 127.0f;
        for (int x = 0; x < Size; ++x) {
            const float b = static_cast<float>(x) / 127.0f;
            const float c = 0.79f - 0.73f * b;
            bool set = false;
            Engine::Color32 colour{0, 0, 0, 0};
            if (a >= 0.42f - 0.36f * b && a <= 0.42f + 0.21f * b && a <= c) {
                colour = white, set = true; // the upper wing
            } else if (a > c && b > 0.37f && a < 1.26f - 1.2f * b) {
                colour = blue, set = true;  // the fold under it
            }
            if (a >= 1.04f - 0.98f * b && a < 0.15f + 1.39f * b && a < 2.32f - 2.26f * b) colour = white, set = true;
            if (set) picture->SetPixel(x, row, colour);
        }
    }
    picture->Apply();
    return picture;
}

std::shared_ptr<Engine::Texture> Wash() {
    constexpr int Size = 128;
    auto picture = std::make_shared<Engine::Texture>(Size, 1, Engine::Color32{0, 0, 0, 0});
    picture->name = "Hangar wash";
    picture->wrap = Engine::WrapMode::Clamp;
    picture->mipmaps = false;
    for (int x = 0; x < Size; ++x) {
        const float alpha = 0.65f * (1.0f - Mathf::Smoothstep(static_cast<float>(x) / 127.0f));
        picture->SetPixel(x, 0, Engine::ToColor32(Engine::Color(1.0f, 0.92f, 0.82f, alpha)));
    }
    picture->Apply();
    return picture;
}

} // namespace Mavowing::Flight::MenuArt
