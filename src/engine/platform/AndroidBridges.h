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
//   AndroidUiThread     runs posted tasks on the activity's UI thread: a fixed ring and a pipe whose
//                       read end is watched by the UI thread's looper, taken when the library is
//                       loaded (the activity loads it on its UI thread). Before that, or when the
//                       pipe cannot be made, posts are refused.
//
// Every local reference made on the way is released when a call ends (one local frame per call),
// and a pending Java exception is always cleared before returning. Pulse and the first-frame call
// run on the game thread; Tick runs on the UI thread (posted there by the game).
// The desktop fills the same interfaces with DesktopHaptics and DesktopFirstFrame.

#if defined(__ANDROID__)

#include <mutex>
#include <string>

#include "engine/platform/FirstFrameNotice.h"
#include "engine/platform/Haptics.h"
#include "engine/platform/TaskPoster.h"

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

class AndroidUiThread : public TaskPoster {
public:
    // Takes the calling thread's looper as the UI thread's; called once, on that thread.
    static void Adopt();
    static AndroidUiThread& Shared();
    bool Post(Task task, void* context, std::uintptr_t argument) override;

private:
    static int Ready(int fd, int events, void* data); // the looper's callback, on the UI thread
    std::mutex lock;
    TaskRing ring;  // guarded by `lock`
    int wakeWrite = -1; // the pipe's write end, -1 until adopted
};

} // namespace Mavowing::Engine

#endif
