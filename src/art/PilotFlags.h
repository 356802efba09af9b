#pragma once
// The country flags of the pilot profile, painted by code and registered as "PilotFlags/" + code.

#include <array>

namespace Mavowing::Engine {
class Assets;
}

namespace Mavowing::Flight {

// The codes the flags are painted for (the profile's countries).
inline constexpr std::array<const char*, 8> PilotFlagCodes = {"kr", "jp", "th", "fr", "gb", "us", "de", "br"};

// Registers a factory for each flag that is not registered yet.
void RegisterPilotFlags(Engine::Assets& assets);

} // namespace Mavowing::Flight
