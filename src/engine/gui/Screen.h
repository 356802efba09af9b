#pragma once
// The screen the GUI draws on: its size in pixels and its safe area, the part not covered by
// notches, rounded corners or system bars. The safe area comes from a DisplayInsets source: the
// desktop has none (the whole window is safe); Android installs one that reads the display cutout.

namespace Mavowing::Engine::Gui {

struct Insets {
    float left = 0, top = 0, right = 0, bottom = 0; // pixels covered at each edge, >= 0
};

class DisplayInsets {
public:
    virtual ~DisplayInsets() = default;
    virtual Insets Current() const = 0; // the insets now (they change with rotation)
};

// A rectangle with its origin at the bottom left of the screen, in pixels (the layout code's frame).
struct SafeRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class Screen {
public:
    void SetSize(int widthPixels, int heightPixels);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // nullptr: no insets (the desktop). Not owned.
    void SetInsetSource(const DisplayInsets* source) { insets_ = source; }

    // The safe area in pixels, origin bottom-left; the whole screen without an inset source.
    // Insets larger than the screen leave an empty area, never a negative one.
    SafeRect SafeArea() const;

private:
    int width_ = 1280;                      // pixels, >= 1
    int height_ = 720;                      // pixels, >= 1
    const DisplayInsets* insets_ = nullptr; // not owned
};

} // namespace Mavowing::Engine::Gui
