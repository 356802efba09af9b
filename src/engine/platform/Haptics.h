#pragma once
// Vibration pulses and light haptic ticks. Nothing in the game depends on them: every call returns
// quietly, whatever the device can do.
//
// Pulse(milliseconds, strength) runs the vibration motor once: `strength` is the amplitude 1..255
// where the device supports amplitudes; it runs on the game thread. Tick(mixed) asks for a light
// key-press feel (`mixed` picks the stronger kind); its outcome is not reported. The game never
// calls Tick itself: it posts PostTick through the platform's task poster, so the tick runs on the
// interface thread (where the phone wants its window touched) and the game never waits for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <thread>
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
    void Tick(bool mixed) override {
        const int n = ticks + mixedTicks;
        if (n < static_cast<int>(tickThreads.size())) tickThreads[static_cast<std::size_t>(n)] = std::this_thread::get_id();
        (mixed ? mixedTicks : ticks) += 1;
    }
    const char* LastError() const override { return answer == PulseResult::Failed ? error : ""; }

    PulseResult answer = PulseResult::Pulsed; // what every pulse returns
    const char* error = "bridge call failed"; // the message of a Failed answer
    std::vector<Call> pulses;                 // every pulse asked for, in order
    int ticks = 0;                            // ordinary ticks
    int mixedTicks = 0;                       // stronger ticks
    // The thread each of the first ticks ran on, in order (a fixed array: a tick allocates nothing,
    // as the ticks run while allocation-counting tests measure the frame loop).
    std::array<std::thread::id, 64> tickThreads{};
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

// The task that a posted tick runs: `context` is the Haptics, `argument` 1 for a mixed tick.
inline void RunTick(void* context, std::uintptr_t argument) {
    static_cast<Haptics*>(context)->Tick(argument != 0);
}

} // namespace Mavowing::Engine
