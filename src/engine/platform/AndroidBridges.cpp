/*
 * Drives the phone's vibrator, touch feedback and first-frame notice by looking up Java methods on
 * the activity, and moves tasks onto the UI thread. Pulse, Tick and Send share one pattern: take
 * SDL's JNI environment, open a LocalFrame, then test for a Java exception after a lookup or call
 * before using what it returned. The task path is separate: Adopt ties a pipe to the UI thread's
 * looper, Post queues a task and writes a byte, and the looper then calls Ready, which empties the
 * queue. Adopt has to run before Post can accept anything.
 */
#include "engine/platform/AndroidBridges.h"

#if defined(__ANDROID__)

#include <SDL.h>
#include <SDL_system.h>
#include <android/looper.h>
#include <fcntl.h>
#include <jni.h>
#include <unistd.h>

#include "engine/log/Log.h"

namespace Mavowing::Engine {

namespace {

// One local reference frame per bridge call: everything made inside is released when it ends.
struct LocalFrame {
    JNIEnv* env;
    bool open;
    // PushLocalFrame answers 0 on success. On failure it leaves an OutOfMemoryError pending, which
    // is cleared here because the callers simply return when `open` is false.
    LocalFrame(JNIEnv* e, jint capacity) : env(e), open(e != nullptr && e->PushLocalFrame(capacity) == 0) {
        if (env != nullptr && !open) env->ExceptionClear();
    }
    ~LocalFrame() {
        // Pops only a frame that was really pushed; popping without one would release references
        // belonging to the caller. The null argument means no reference is carried out of the
        // frame.
        if (open) env->PopLocalFrame(nullptr);
    }
};

// When a Java exception is pending: clears it, puts its text into `message` and returns true.
bool TakeException(JNIEnv* env, std::string& message) {
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) return false;
    // JNI permits very few calls while an exception is pending, so it is cleared before toString
    // is looked up. The local reference `thrown` stays usable afterwards.
    env->ExceptionClear();
    // Fallback text, kept when toString cannot be found, throws or returns null.
    message = "a Java exception";
    jclass throwable = env->GetObjectClass(thrown);
    jmethodID describe = throwable ? env->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
    if (describe != nullptr && !env->ExceptionCheck()) {
        auto text = static_cast<jstring>(env->CallObjectMethod(thrown, describe));
        if (!env->ExceptionCheck() && text != nullptr) {
            if (const char* chars = env->GetStringUTFChars(text, nullptr)) {
                message = chars;
                env->ReleaseStringUTFChars(text, chars);
            }
        }
    }
    // Asking for the description can itself throw; that second exception is dropped so that the
    // caller can go on using JNI.
    env->ExceptionClear();
    return true;
}

} // namespace

PulseResult AndroidHaptics::Pulse(int milliseconds, int strength) {
    // LimitPulse changes both arguments in place: 8000 ms at strength 300 goes on as 5000 ms at
    // 255, while 0 ms ends here before Java is touched.
    if (!LimitPulse(milliseconds, strength)) return PulseResult::NotNow;
    auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
    LocalFrame frame(env, 16);
    if (!frame.open) return PulseResult::NotNow;
    auto activity = static_cast<jobject>(SDL_AndroidGetActivity()); // a local reference of this frame
    if (activity == nullptr) return PulseResult::NotNow;
    error.clear();
    // Run after each step that can throw: a failed lookup yields a null class or method id, which
    // must not reach the next JNI call.
    auto failed = [&] { return TakeException(env, error); };

    jclass activityClass = env->GetObjectClass(activity);
    jmethodID service = env->GetMethodID(activityClass, "getSystemService", "(Ljava/lang/String;)Ljava/lang/Object;");
    if (failed()) return PulseResult::Failed;
    jobject vibrator = env->CallObjectMethod(activity, service, env->NewStringUTF("vibrator"));
    if (failed()) return PulseResult::Failed;
    if (vibrator == nullptr) return PulseResult::NoVibrator;

    jclass vibratorClass = env->GetObjectClass(vibrator);
    jmethodID hasVibrator = env->GetMethodID(vibratorClass, "hasVibrator", "()Z");
    if (failed()) return PulseResult::Failed;
    const jboolean present = env->CallBooleanMethod(vibrator, hasVibrator);
    if (failed()) return PulseResult::Failed;
    if (!present) return PulseResult::NoVibrator;
    jmethodID hasAmplitude = env->GetMethodID(vibratorClass, "hasAmplitudeControl", "()Z");
    if (failed()) return PulseResult::Failed;
    const jboolean amplitudes = env->CallBooleanMethod(vibrator, hasAmplitude);
    if (failed()) return PulseResult::Failed;

    jclass effectClass = env->FindClass("android/os/VibrationEffect");
    if (failed()) return PulseResult::Failed;
    jmethodID oneShot = env->GetStaticMethodID(effectClass, "createOneShot", "(JI)Landroid/os/VibrationEffect;");
    if (failed()) return PulseResult::Failed;
    // The arguments pass through C varargs, which convert nothing, so the casts must match the
    // signature "(JI)": a 64-bit long, then an int. Strength 120 goes through as 120 with
    // amplitude control and as -1 without it.
    jobject effect = env->CallStaticObjectMethod(effectClass, oneShot, static_cast<jlong>(milliseconds),
                                                 static_cast<jint>(amplitudes ? strength : -1));
    if (failed()) return PulseResult::Failed;
    jmethodID vibrate = env->GetMethodID(vibratorClass, "vibrate", "(Landroid/os/VibrationEffect;)V");
    if (failed()) return PulseResult::Failed;
    env->CallVoidMethod(vibrator, vibrate, effect);
    if (failed()) return PulseResult::Failed;
    return PulseResult::Pulsed;
}

void AndroidHaptics::Tick(bool mixed) {
    auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
    LocalFrame frame(env, 8);
    if (!frame.open) return;
    auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
    if (activity == nullptr) return;
    // A local string instead of `error`, because ticks run on the UI thread while `error` is
    // written by pulses on the game thread.
    std::string ignored; // the tick's outcome is not reported
    jmethodID getWindow = env->GetMethodID(env->GetObjectClass(activity), "getWindow", "()Landroid/view/Window;");
    if (TakeException(env, ignored)) return;
    jobject window = env->CallObjectMethod(activity, getWindow);
    if (TakeException(env, ignored) || window == nullptr) return;
    jmethodID getDecor = env->GetMethodID(env->GetObjectClass(window), "getDecorView", "()Landroid/view/View;");
    if (TakeException(env, ignored)) return;
    jobject view = env->CallObjectMethod(window, getDecor);
    if (TakeException(env, ignored) || view == nullptr) return;
    jmethodID perform = env->GetMethodID(env->GetObjectClass(view), "performHapticFeedback", "(I)Z");
    if (TakeException(env, ignored)) return;
    // 4: the clock tick of an ordinary hit; 1: the virtual-key feel of a stronger one.
    env->CallBooleanMethod(view, perform, static_cast<jint>(mixed ? 1 : 4));
    // Called for its clearing alone: an exception left pending would surface in whatever Java or
    // JNI code runs next on this thread.
    TakeException(env, ignored);
}

void AndroidFirstFrame::Send() {
    auto* env = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
    LocalFrame frame(env, 4);
    if (!frame.open) return;
    auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
    if (activity == nullptr) return;
    std::string message;
    jmethodID rendered = env->GetMethodID(env->GetObjectClass(activity), "flightRendered", "()V");
    // A missing method and a method that throws both end at the warning below, with `message`
    // filled by whichever TakeException call returned true.
    if (!TakeException(env, message)) {
        env->CallVoidMethod(activity, rendered);
        if (!TakeException(env, message)) return;
    }
    Log::Warn("Platform: the host did not take the first-frame notice: %s", message.c_str());
}

// ---- the UI thread ------------------------------------------------------------------------------

AndroidUiThread& AndroidUiThread::Shared() {
    // Never deleted, so no destructor runs at exit while the looper or a poster might still use
    // the object.
    static AndroidUiThread* shared = new AndroidUiThread(); // lives for the whole process
    return *shared;
}

void AndroidUiThread::Adopt() {
    ALooper* looper = ALooper_forThread();
    if (looper == nullptr) return;
    int fds[2];
    // Both ends are non-blocking: a poster must not stall on a full pipe, and the read loop in
    // Ready relies on read failing once the pipe is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // ALooper_addFd answers 1 on success. On failure both ends are closed and `wakeWrite` keeps
    // its -1, so Post goes on refusing.
    if (ALooper_addFd(looper, fds[0], ALOOPER_POLL_CALLBACK, ALOOPER_EVENT_INPUT, &AndroidUiThread::Ready, nullptr) != 1) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    AndroidUiThread& self = Shared();
    // Post reads `wakeWrite` under the same lock, possibly from another thread.
    std::lock_guard<std::mutex> hold(self.lock);
    self.wakeWrite = fds[1];
}

bool AndroidUiThread::Post(Task task, void* context, std::uintptr_t argument) {
    if (task == nullptr) return false;
    std::lock_guard<std::mutex> hold(lock);
    // The pipe is tested first, so nothing is queued that could not be woken for. The push comes
    // before the write, so the task is already in the ring when Ready wakes.
    if (wakeWrite < 0 || !ring.Push({task, context, argument})) return false;
    const char one = 1;
    if (write(wakeWrite, &one, 1) < 0) {
        // A full pipe already holds a wake-up for the queued task.
    }
    return true;
}

int AndroidUiThread::Ready(int fd, int, void*) {
    char drained[64];
    // The bytes are drained before the ring is read. A task posted after the drain writes a new
    // byte and brings another call, so none is stranded; a wake-up that finds the ring empty is
    // harmless.
    while (read(fd, drained, sizeof drained) > 0) {
    }
    AndroidUiThread& self = Shared();
    PostedTask t;
    for (;;) {
        {
            // The lock covers only the pop. The task runs without it, so it may call Post itself
            // without deadlocking on this non-recursive mutex.
            std::lock_guard<std::mutex> hold(self.lock);
            if (!self.ring.Pop(t)) break;
        }
        t.task(t.context, t.argument);
    }
    // Returning 0 would make the looper drop the descriptor, and later posts would never run.
    return 1; // keep watching
}

} // namespace Mavowing::Engine

// The activity loads the game's library on its UI thread: that thread's looper runs the posted tasks.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM*, void*) {
    Mavowing::Engine::AndroidUiThread::Adopt();
    return JNI_VERSION_1_6;
}

#endif
