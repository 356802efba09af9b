#pragma once
// The phone's bridges to the host activity through SDL's Java environment (Android builds only):
//
//   AndroidHaptics      Pulse: the activity's "vibrator" system service, a one-shot
//                       VibrationEffect at the strength where the vibrator has amplitude control
//                       (-1, the platform's default, where it has not). No service or hasVibrator()
//                       false answers NoVibrator; a Java exception answers Failed with its message.
//                       Tick: the window's decor view performs a haptic feedback (the clock tick,
//                       or the virtual-key feel for a stronger tick); its outcome is not reported.
//   AndroidFirstFrame   calls the activity's "flightRendered()" once the first frame is on screen.
//
// Every local reference made on the way is released when a call ends (one local frame per call),
// and a pending Java exception is always cleared before returning. Main (game) thread only.
// The desktop fills the same interfaces with DesktopHaptics and DesktopFirstFrame.

#if defined(__ANDROID__)

#include <string>

#include "engine/platform/FirstFrameNotice.h"
#include "engine/platform/Haptics.h"

namespace Mavowing::Engine {

class AndroidHaptics : public Haptics {
public:
    PulseResult Pulse(int milliseconds, int strength) override;
    void Tick(bool mixed) override;
    const char* LastError() const override { return error.c_str(); }

private:
    std::string error; // the message of the last Java exception, "" when the last pulse worked
};

class AndroidFirstFrame : public FirstFrameNotice {
protected:
    void Send() override;
};

} // namespace Mavowing::Engine

#endif
