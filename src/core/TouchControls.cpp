// Touch play, each frame: every finger is hit-tested against the HUD and the menus first; a finger
// on a HUD button or a menu presses it on release (the trick buttons act at once), and a finger on
// the stick, the boost or the paint button flies while the pilot can fly. The back key steps back.

#include <glm/geometric.hpp>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/input/Input.h"

namespace Mavowing::Flight {

void PracticeFlight::ReadFlightTouches() {
    Engine::Input& in = app->GetInput();
    const Layout l = CurrentLayout();
    const glm::vec2 stick = l.Stick(), boost = l.Boost(), paint = l.Paint();
    const bool canFly = countdown <= 0.0f && Me().CanFly() && !Paused() && Run().State() == FlightRun::Flying;
    controlsBefore = controls;

    for (const Engine::Touch& touch : in.Touches()) {
        const glm::vec2 q = l.ToHud(touch.position.x, touch.position.y);
        const Press press = Hit(l, q.x, q.y);
        const std::int64_t id = touch.id;
        switch (touch.phase) {
        case Engine::TouchPhase::Began:
            if (press.action == Tap::Brake || press.action == Tap::Fold) {
                Activate(press.action, -1);
            } else if (press.action != Tap::None) {
                if (menuFinger < 0) {
                    menuFinger = id;
                    pendingTap = press.action;
                    pendingColor = press.index;
                }
            } else if (canFly) {
                const bool onControl = FlightTouch::HitsStick(q, stick) ||
                                       glm::length(q - boost) <= FlightTouch::BoostRadius ||
                                       glm::length(q - paint) <= FlightTouch::PaintButtonRadius;
                if (onControl) {
                    controls.Begin(id, q, stick, boost, paint);
                } else if (!controls.Painting() && !l.RadarBounds().Contains(q) && !l.Clock().Contains(q)) {
                    // A tap on a rival glider paints it directly.
                    int target = -1;
                    glm::vec3 spot(0.0f);
                    if (PickPaper(touch.position.x, touch.position.y, l.scale, target, spot))
                        controls.BeginPaint(id, target, spot);
                }
            }
            break;
        case Engine::TouchPhase::Moved:
        case Engine::TouchPhase::Stationary: controls.Move(id, q, stick); break;
        case Engine::TouchPhase::Ended: controls.End(id, false); break;
        case Engine::TouchPhase::Cancelled:
            if (controls.OwnsPaint(id)) tapQueued = false;
            controls.End(id, true);
            break;
        }
        const bool ended = touch.phase == Engine::TouchPhase::Ended || touch.phase == Engine::TouchPhase::Cancelled;
        if (ended && menuFinger >= 0 && id == menuFinger) {
            const bool fire = touch.phase == Engine::TouchPhase::Ended && press.action == pendingTap &&
                              press.index == pendingColor;
            menuFinger = -1;
            pendingTap = Tap::None;
            if (fire) {
                Activate(press.action, press.index);
                break; // the action may change the screen: no further touches this frame
            }
        }
    }
    if (in.GetKeyDown(Engine::Key::Escape)) Back();
}

} // namespace Mavowing::Flight
