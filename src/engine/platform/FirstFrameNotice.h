#pragma once
// Tells the host, once, that the first frame is on screen (the loading screen has been drawn).

namespace Mavowing::Engine {

class FirstFrameNotice {
public:
    virtual ~FirstFrameNotice() = default;
    // The first call sends the notice; later calls do nothing.
    void Notify() {
        if (sent) return;
        sent = true;
        Send();
    }
    bool Sent() const { return sent; }

protected:
    virtual void Send() = 0;

private:
    bool sent = false; // Notify was called
};

// Counts what it sent: the null platform's, and the tests'.
class RecordingFirstFrame : public FirstFrameNotice {
public:
    int sends = 0; // notices sent (at most 1)

protected:
    void Send() override { ++sends; }
};

} // namespace Mavowing::Engine
