#include "startup/FlightLoading.h"

#include <utility>

#include "engine/platform/Platform.h"

namespace Mavowing::Flight {

std::string& FlightLoading::Pending() {
    static std::string link;
    return link;
}

void FlightLoading::KeepLink(std::string link) { Pending() = std::move(link); }

std::string FlightLoading::TakePendingLink() {
    std::string link = std::move(Pending());
    Pending().clear();
    return link;
}

std::string FlightLoading::LaunchLink() {
    const Engine::DeepLinks* links = Engine::Platform::Current().deepLinks;
    return links != nullptr ? links->LaunchLink() : std::string();
}

} // namespace Mavowing::Flight
