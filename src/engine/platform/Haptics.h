#pragma once
// Vibration pulses and light haptic ticks. Nothing in the game depends on them: every call returns
// quietly, whatever the device can do.
//
// Pulse(milliseconds, strength) runs the vibration motor once: `strength` is the amplitude 1..255
// where the device supports amplitudes. Tick(mixed) asks for a light key-press feel (`mixed` picks
// the stronger kind); its outcome is not reported.

#include <cstdint>
#include <vector>

namespace Mavowing::Engine {

enum class PulseResult : std::uint8_t {
    Pulsed,     // the motor ran
    NotNow,     // nothing to drive at the moment (desktop: no controller with rumble); try again later
    NoVibrator, // this device has shown it cannot vibrate; no later pulse will work
    Failed,     // the platform call failed; LastError() says why
};

class Haptics {
public:
    static constexpr int MaxPulseMilliseconds = 5000; // longer pulses are cut to this

    virtual ~Haptics() = default;
    // `milliseconds` is limited to 1..MaxPulseMilliseconds and `strength` to 1..255; a pulse of 0 ms or
    // less does nothing (NotNow).
    virtual PulseResult Pulse(int milliseconds, int strength) = 0;
    virtual void Tick(bool mixed) = 0;
    // Why the last pulse Failed: a short message, empty when it did not.
    virtual const char* LastError() const { return ""; }
};

// Records pulses and ticks and answers with a chosen result: the null platform's, and the tests'.
class RecordingHaptics : public Haptics {
public:
    struct Call {
        int milliseconds; // as limited
        int strength;     // as limited
    };
    PulseResult Pulse(int milliseconds, int strength) override;
    void Tick(bool mixed) override { (mixed ? mixedTicks : ticks) += 1; }
    const char* LastError() const override { return answer == PulseResult::Failed ? error : ""; }

    PulseResult answer = PulseResult::Pulsed; // what every pulse returns
    const char* error = "bridge call failed"; // the message of a Failed answer
    std::vector<Call> pulses;                 // every pulse asked for, in order
    int ticks = 0;                            // ordinary ticks
    int mixedTicks = 0;                       // stronger ticks
};

// Applies the limits of Pulse: false when nothing should run.
inline bool LimitPulse(int& milliseconds, int& strength) {
    if (milliseconds <= 0) return false;
    if (milliseconds > Haptics::MaxPulseMilliseconds) milliseconds = Haptics::MaxPulseMilliseconds;
    strength = strength < 1 ? 1 : (strength > 255 ? 255 : strength);
    return true;
}

inline PulseResult RecordingHaptics::Pulse(int milliseconds, int strength) {
    if (!LimitPulse(milliseconds, strength)) return PulseResult::NotNow;
    pulses.push_back({milliseconds, strength});
    return answer;
}

} // namespace Mavowing::Engine
