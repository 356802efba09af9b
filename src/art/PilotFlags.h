#pragma once
// The pilots' flag pictures, 48 x 32, registered as "PilotFlags/" + country code for the eight
// countries a pilot can fly for (kr, jp, th, fr, gb, us, de, br). GUI pictures: top row first.

#include <memory>
#include <string_view>

namespace Mavowing::Engine {
class Assets;
class Texture;
} // namespace Mavowing::Engine

namespace Mavowing::Flight::PilotFlags {

constexpr int Width = 48, Height = 32;

// The flag of a country code; an unknown code gives a plain paper-white flag.
std::shared_ptr<Engine::Texture> Make(std::string_view code);
// Registers a factory for each of the eight flags (made on first request).
void Register(Engine::Assets& assets);

} // namespace Mavowing::Flight::PilotFlags
