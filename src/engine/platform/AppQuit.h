#pragma once
// Asking the application to quit (the hangar's quit dialog). The request is remembered; the app ends
// at the end of its current frame.

namespace Mavowing::Engine {

class AppQuit {
public:
    virtual ~AppQuit() = default;
    // Asks once; later calls change nothing.
    void RequestQuit() {
        if (requested) return;
        requested = true;
        Deliver();
    }
    bool QuitRequested() const { return requested; }

protected:
    virtual void Deliver() = 0; // tells the platform, once

private:
    bool requested = false; // RequestQuit was called
};

// Only remembers the request: the null platform's, and the tests'.
class RecordingQuit : public AppQuit {
public:
    int delivered = 0; // times the platform was told

protected:
    void Deliver() override { ++delivered; }
};

} // namespace Mavowing::Engine
