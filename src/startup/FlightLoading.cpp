#include "startup/FlightLoading.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "art/FlightArt.h"
#include "art/FlightSounds.h"
#include "art/LoadingArt.h"
#include "art/PilotFlags.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "startup/FlightScene.h"

namespace Mavowing::Flight {

// ---- the kept link ----------------------------------------------------------------------------------

std::string& FlightLoading::Pending() {
    static std::string link;
    return link;
}

void FlightLoading::KeepLink(std::string link) { Pending() = std::move(link); }

std::string FlightLoading::TakePendingLink() {
    std::string link = std::move(Pending());
    Pending().clear();
    return link;
}

std::string FlightLoading::LaunchLink() {
    const Engine::DeepLinks* links = Engine::Platform::Current().deepLinks;
    return links != nullptr ? links->LaunchLink() : std::string();
}

// ---- the screen ---------------------------------------------------------------------------------------

FlightLoading::Geometry FlightLoading::Layout(float width, float height) {
    Geometry g;
    const float side = std::min(0.6f * width, 0.79f * height);
    g.logo = {(width - side) / 2.0f, 0.4f * height - side / 2.0f, side, side};
    const float bar = std::min(0.46f * width, 560.0f);
    g.bar = {(width - bar) / 2.0f, 0.84f * height, bar, 9.0f};
    g.text = {0.0f, 0.745f * height, width, 0.09f * height};
    g.textSize = static_cast<int>(std::nearbyint(0.04f * height)); // halves go to the even neighbour
    return g;
}

FlightLoading::FlightLoading(std::shared_ptr<Engine::Texture> panoramaPicture, std::shared_ptr<Engine::Texture> logoPicture,
                             Engine::Assets* registry)
    : panorama(std::move(panoramaPicture)), logo(std::move(logoPicture)),
      assets(registry ? registry : &Engine::Assets::Global()) {}

void FlightLoading::Awake() {
    KeepLink(LaunchLink());
    if (Engine::DeepLinks* links = Engine::Platform::Current().deepLinks)
        linkToken = links->Subscribe([](const std::string& link) { Remember(link); });
    if (assets->HasFont("FlightHangul")) font.Load(assets->GetFont("FlightHangul"));
    else font.Load(assets->BuiltinFont());
    Engine::Log::Info("MAVO_LOADING_SCREEN");
}

void FlightLoading::OnDestroy() {
    if (linkToken == 0) return;
    if (Engine::DeepLinks* links = Engine::Platform::Current().deepLinks) links->Unsubscribe(linkToken);
    linkToken = 0;
}

void FlightLoading::Update() {
    if (loadStarted) return;
    // The first Update runs before the first frame is drawn; the second comes after it.
    if (!drawnOnce) {
        drawnOnce = true;
        return;
    }
    if (Engine::FirstFrameNotice* notice = Engine::Platform::Current().firstFrame) notice->Notify();
    Engine::Application* app = Engine::Application::Current();
    if (app == nullptr) return;
    loadStarted = true;
    Engine::Assets* registry = assets;
    auto art = std::make_shared<FlightAssets>();
    auto painted = std::make_shared<bool>(false);
    // With a fixed step the load must take the same frames on every machine (a seed or a replay
    // names frames, and --quit-after counts game time): the controller is then added at once and
    // its first ask for each clip waits for the worker still composing it.
    const bool steady = app->Options().fixedStepHz > 0.0;
    app->LoadSceneInBackground("Flight", [registry, art, painted, steady](Engine::Scene& scene) {
        // The art first, while the sounds are still being composed on their threads; the
        // controller only once every clip is ready, so that none is missing when it asks.
        if (!*painted) {
            *art = MakeFlightAssets(scene, *registry);
            *painted = true;
            return 0.35f;
        }
        if (!steady && !FlightSoundsReady()) return 0.5f;
        AddFlightController(scene, *registry, *art);
        return 1.0f;
    });
}

void FlightLoading::OnGui() {
    Engine::Application* app = Engine::Application::Current();
    if (app == nullptr) return;
    Engine::Gui::Context& gui = app->GetGui();
    if (!gui.Repainting()) return;
    const float w = static_cast<float>(gui.GetScreen().Width()), h = static_cast<float>(gui.GetScreen().Height());
    const Geometry g = Layout(w, h);
    gui.DrawTexture({0.0f, 0.0f, w, h}, panorama.get(), Engine::Gui::ScaleMode::ScaleAndCrop);
    gui.DrawTexture(g.logo, logo.get(), Engine::Gui::ScaleMode::ScaleToFit);
    const float progress = loadStarted ? std::clamp(app->LoadProgress(), 0.0f, 1.0f) : 0.0f;
    gui.DrawTexture(g.bar, nullptr, Engine::Gui::ScaleMode::StretchToFill, Engine::Color(0.08f, 0.12f, 0.22f, 0.82f));
    if (progress > 0.0f) {
        Engine::Gui::Rect fill = g.bar;
        fill.width *= progress;
        gui.DrawTexture(fill, nullptr, Engine::Gui::ScaleMode::StretchToFill, Engine::Color(0.36f, 1.0f, 0.82f, 1.0f));
    }
    gui.SetColor(Engine::Color(1.0f));
    Engine::Gui::Style style = gui.GetSkin().label;
    style.font = &font;
    style.size = g.textSize;
    style.alignment = Engine::Gui::Anchor::MiddleCenter;
    style.textColor = Engine::Color(0.08f, 0.1f, 0.21f, 1.0f);
    gui.Label(g.text, Caption, style);
}

FlightLoading* BuildLoadingScene(Engine::Scene& scene, Engine::Assets& assets) {
    RegisterFlightSounds(assets);
    RegisterPilotFlags(assets);
    scene.name = "Loading";
    Engine::SceneObject* holder = scene.CreateObject("Loading screen");
    return scene.AddBehaviour<FlightLoading>(holder, MakeLoadingPanorama(), MakeLoadingLogo(), &assets);
}

} // namespace Mavowing::Flight
