#pragma once
// The loading screen: the first scene of the app. It paints a full-screen valley, the title emblem,
// a progress bar and "비행 준비 중", tells the host once that the first frame is on screen, and
// then builds the flight scene in the background, which replaces it when complete. Before it
// builds the flight scene it waits for the music and effects being composed on worker threads, so
// that every clip is there when the controller loads it.
//
// It also keeps the link the app was opened with, or the last deep link received while loading,
// so that the controller can open a room invite once it exists (the link outlives this scene).

#include <memory>
#include <string>

#include "engine/gui/Rect.h"
#include "engine/scene/Behaviour.h"
#include "engine/text/Font.h"

namespace Mavowing::Engine {
class Assets;
class Scene;
class Texture;
} // namespace Mavowing::Engine

namespace Mavowing::Flight {

class FlightLoading final : public Engine::Behaviour {
public:
    static constexpr const char* Caption = "비행 준비 중";

    // Where the pieces of the screen go on a W x H screen (GUI pixels from the top left).
    struct Geometry {
        Engine::Gui::Rect logo;  // the emblem's square
        Engine::Gui::Rect bar;   // the progress bar's full extent
        Engine::Gui::Rect text;  // the caption's rectangle
        int textSize = 0;        // the caption's pixel size
    };
    static Geometry Layout(float width, float height);

    // `assets` gives the interface font (null: the process's registry).
    FlightLoading(std::shared_ptr<Engine::Texture> panorama, std::shared_ptr<Engine::Texture> logo,
                  Engine::Assets* assets = nullptr);

    void Awake() override;     // keeps the launch link, listens for deep links, says it is up
    void Update() override;    // after the first drawn frame: the first-frame notice and the load
    void OnGui() override;     // the picture, emblem, bar and caption (repaint only)
    void OnDestroy() override; // stops listening for deep links

    // A deep link arrived while loading: it replaces the kept one.
    static void Remember(const std::string& link) { KeepLink(link); }
    // Keeps a link for the flight scene (replaces one kept earlier).
    static void KeepLink(std::string link);
    // The kept link, or "" when none; clears it.
    static std::string TakePendingLink();
    // The kept link without taking it.
    static const std::string& PendingLink() { return Pending(); }
    // The link the application was launched with (the platform's deep links), or "".
    static std::string LaunchLink();

    bool LoadStarted() const { return loadStarted; }

private:
    static std::string& Pending(); // the kept link, "" for none

    std::shared_ptr<Engine::Texture> panorama; // full-screen background
    std::shared_ptr<Engine::Texture> logo;     // the title emblem
    Engine::Text::Font font;                   // the caption's font
    Engine::Assets* assets = nullptr;
    int linkToken = 0;        // deep-link subscription, 0 when none
    bool drawnOnce = false;   // the first frame has been drawn
    bool loadStarted = false; // the flight scene's load is under way
};

// Makes the loading scene in `scene`: starts composing the game's sounds, paints the two pictures
// and adds the object "Loading screen" with FlightLoading.
FlightLoading* BuildLoadingScene(Engine::Scene& scene, Engine::Assets& assets);

} // namespace Mavowing::Flight
