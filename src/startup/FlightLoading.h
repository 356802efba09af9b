#pragma once
// The launch link handed from the loading scene to the flight scene. The loading screen keeps an
// invite link that arrived while the flight scene was still being built; the controller takes it
// once at start (taking clears it, whether or not a link was there).

#include <string>

namespace Mavowing::Flight {

class FlightLoading {
public:
    FlightLoading() = delete;

    // Keeps a link for the flight scene (replaces one kept earlier).
    static void KeepLink(std::string link);
    // The kept link, or "" when none; clears it.
    static std::string TakePendingLink();
    // The link the application was launched with (the platform's deep links), or "".
    static std::string LaunchLink();

private:
    static std::string& Pending(); // the kept link, "" for none
};

} // namespace Mavowing::Flight
