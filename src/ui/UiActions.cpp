// Every press of the HUD and the menus goes through one hit test (the same rectangles the screens
// draw) and one dispatcher of UI actions. The mouse presses on release over the same action, the
// Escape / back key steps back, and a game controller or the arrow keys and Tab move a focus over
// the screen's buttons.

#include <cmath>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/store/Preferences.h"

namespace Mavowing::Flight {

using Engine::Input;
using Engine::Key;
using Engine::PadButton;

// The order of the tests decides which button wins: an open card first, then the finished screen,
// the pause menu, the flight HUD and last the start screen, each block returning before the next
// is reached. x and y are in HUD units, as Layout::ToHud gives them. Apart from the option cells,
// which get their index from OptionHit, a press carries index -1.
PracticeFlight::Press PracticeFlight::Hit(const Layout& l, float x, float y) {
    const glm::vec2 p(x, y);
    // Cards first: a card covers everything under it.
    if (sheet == Tap::Guide) {
        if (l.GuideClose().Contains(p)) return {Tap::Close, -1};
        if (l.More().Contains(p)) return {Tap::More, -1};
        return {};
    }
    if (sheet == Tap::Options) return OptionHit(l, x, y);
    if (sheet == Tap::Quit) {
        if (l.CancelQuit().Contains(p)) return {Tap::Close, -1};
        if (l.ConfirmQuit().Contains(p)) return {Tap::ConfirmQuit, -1};
        return {};
    }
    const FlightRun::Phase phase = Run().State();
    if (phase == FlightRun::Finished) return {ResultHit(l, x, y), -1};
    // Settings is shared by the pause menu and the start screen, so it is tested once here, ahead
    // of the block for paused runs, which returns for every point.
    if ((Paused() || phase == FlightRun::Ready) && l.Settings().Contains(p)) return {Tap::Options, -1};
    if (Paused()) {
        if (l.Resume().Contains(p)) return {Tap::Resume, -1};
        if (l.Hangar().Contains(p)) return {Tap::Hangar, -1};
        // Retry is reported as Start, so it takes the same ResetRun(true) path as the start
        // button.
        if (l.Retry().Contains(p)) return {Tap::Start, -1};
        return {};
    }
    if (phase == FlightRun::Flying) {
        if (l.Pause().Contains(p)) return {Tap::Pause, -1};
        if (CanDodge()) {
            if (l.Brake().Contains(p)) return {Tap::Brake, -1};
            if (l.Fold().Contains(p)) return {Tap::Fold, -1};
        }
        if (countdown <= 0.0f && l.Pit().Contains(p)) {
            const PitMatch::Pilot& me = Me();
            if (me.state == PitMatch::Parked) return {Tap::Pit, -1};
            // The nearest open port: the one the pit action lands at.
            const int port = match.Nearest(me, true);
            // An airborne pilot gets the pit button only once more than 1.25 of match time has
            // passed since `entered`. Nearest can give a negative port, so the check on port has
            // to come before CanLand uses it.
            if (match.Time - me.entered > 1.25f && port >= 0 && match.CanLand(me, port)) return {Tap::Pit, -1};
        }
        return {};
    }
    if (l.Quit().Contains(p)) return {Tap::Quit, -1};
    if (l.Friends().Contains(p)) return {Tap::Friends, -1};
    if (l.Start().Contains(p)) return {Tap::Start, -1};
    if (l.Guide().Contains(p)) return {Tap::Guide, -1};
    return {};
}

void PracticeFlight::Activate(int tap, int argument) {
    if (tap == Tap::Brake || tap == Tap::Fold) {
        TryDodge(tap == Tap::Brake ? Trick::Brake : Trick::Fold, 1);
        return;
    }
    if (tap == Tap::More) {
        reverseHelp = !reverseHelp;
        return;
    }
    reverseHelp = false;
    ClearTouch();
    switch (tap) {
    case Tap::Start: ResetRun(true); break;
    case Tap::Pause:
        if (Online()) roomExit = true;
        else SetPaused(true);
        break;
    case Tap::Resume: SetPaused(false); break;
    case Tap::Hangar: ResetRun(false); break;
    case Tap::Guide: sheet = Tap::Guide; break;
    case Tap::Close:
        if (sheet == Tap::Options) {
            // An empty nickname is not saved over the old one: the card stays and says so.
            if (!mobileControls && CleanName(draftName).empty()) {
                nameRefused = true;
                break;
            }
            SaveOptions();
        }
        nameRefused = false;
        sheet = Tap::None;
        break;
    case Tap::Pit: PitAction(); break;
    case Tap::Options:
        draftName = callsigns[0];
        nameRefused = false;
        sheet = Tap::Options;
        break;
    case Tap::Adjust: Adjust(argument); break;
    case Tap::Friends: OpenRoom(); break;
    case Tap::Quit: sheet = Tap::Quit; break;
    case Tap::ConfirmQuit:
        if (!store->Save()) Engine::Log::Warn("Quit: the preferences could not be written");
        if (Engine::Platform::Current().quit != nullptr) Engine::Platform::Current().quit->RequestQuit();
        if (app != nullptr) app->Quit(0);
        break;
    default: break;
    }
}

// The hit test runs on each call, but an action fires only on release, when the action and index
// match those stored at the press. Pressing Start and sliding to Guide before letting go does
// nothing.
void PracticeFlight::ReadMenuMouse() {
    Input& in = app->GetInput();
    const Layout l = CurrentLayout();
    const glm::vec2 mouse = in.MousePosition();
    const glm::vec2 q = l.ToHud(mouse.x, mouse.y);
    const Press press = Hit(l, q.x, q.y);
    if (in.GetMouseButtonDown(Engine::MouseButton::Left)) {
        pendingTap = press.action;
        pendingColor = press.index;
    }
    if (in.GetMouseButtonUp(Engine::MouseButton::Left)) {
        // The index has to match as well, because option cells share the action Adjust and differ
        // only by index. pendingColor holds that index, whatever the action.
        const bool same = press.action == pendingTap && press.index == pendingColor;
        pendingTap = Tap::None;
        if (same) Activate(press.action, press.index);
    }
}

void PracticeFlight::Back() {
    if (sheet != Tap::None) {
        // Stepping back out of the settings with the nickname emptied keeps the old one.
        if (sheet == Tap::Options && CleanName(draftName).empty()) draftName = callsigns[0];
        Activate(Tap::Close, -1);
        return;
    }
    switch (Run().State()) {
    case FlightRun::Finished: ResetRun(false); break;
    case FlightRun::Flying:
        ClearTouch();
        SetPaused(!Paused());
        break;
    default: break;
    }
}

// Drops every half-finished input, so a finger, gesture or boost begun on one screen does not
// carry on into the next.
void PracticeFlight::ClearTouch() {
    controls.Clear();
    dodge.ClearGesture();
    tapQueued = false;
    menuFinger = -1;
    pendingTap = Tap::None;
    boosting = false;
}

// ---- the game controller ---------------------------------------------------------------------------------

int PracticeFlight::PadActions(const Layout& l, std::array<Press, 12>& out, std::array<Rect, 12>& where) {
    int n = 0;
    const auto add = [&](int action, int index, const Rect& r) {
        // Further entries would be dropped silently. The longest list, the options, has 11 entries
        // (0 to 10) and fits the 12 slots.
        if (n >= static_cast<int>(out.size())) return;
        out[static_cast<size_t>(n)] = {action, index};
        where[static_cast<size_t>(n)] = r;
        ++n;
    };
    const FlightRun::Phase phase = Run().State();
    if (sheet == Tap::Guide) {
        add(Tap::Close, -1, l.GuideClose());
        add(Tap::More, -1, l.More());
    } else if (sheet == Tap::Options) {
        for (int i = 0; i <= 10; ++i) add(i == 10 ? Tap::Close : Tap::Adjust, i, OptionCell(l, i));
    } else if (sheet == Tap::Quit) {
        add(Tap::Close, -1, l.CancelQuit());
        add(Tap::ConfirmQuit, -1, l.ConfirmQuit());
    } else if (phase == FlightRun::Finished) {
        add(Tap::Start, -1, ResultButton(l, 2));
        add(Tap::Hangar, -1, ResultButton(l, 0));
        add(Tap::Guide, -1, ResultButton(l, 1));
    } else if (phase == FlightRun::Ready) {
        add(Tap::Start, -1, l.Start());
        add(Tap::Friends, -1, l.Friends());
        add(Tap::Guide, -1, l.Guide());
        add(Tap::Options, -1, l.Settings());
        add(Tap::Quit, -1, l.Quit());
    } else if (Paused()) {
        add(Tap::Resume, -1, l.Resume());
        add(Tap::Hangar, -1, l.Hangar());
        add(Tap::Start, -1, l.Retry());
        add(Tap::Options, -1, l.Settings());
    }
    return n;
}

bool PracticeFlight::ReadPad() {
    Input& in = app->GetInput();
    padLast = in.LastDevice() == Engine::InputDevice::Pad;
    const Layout l = CurrentLayout();
    std::array<Press, 12> actions{};
    std::array<Rect, 12> where{};
    const int count = PadActions(l, actions, where);

    // A new screen starts with its first button in focus, and unwalked by the keys.
    const int screen = sheet != Tap::None ? sheet : 100 + static_cast<int>(Run().State()) * 2 + (Paused() ? 1 : 0);
    if (screen != padFocusSheet) {
        padFocusSheet = screen;
        padFocus = count > 0 ? 0 : -1;
        keysWalked = false;
    }
    if (count == 0) padFocus = -1;
    if (in.GetMouseButtonDown(Engine::MouseButton::Left)) keysWalked = false; // the pointer took over

    // Start pauses and resumes, and closes a card; B steps back out of menus.
    const bool flying = Run().State() == FlightRun::Flying && !Paused() && sheet == Tap::None;
    if (in.GetPadButtonDown(PadButton::Start) || (!flying && in.GetPadButtonDown(PadButton::B))) {
        Back();
        return false;
    }
    if (count > 0) {
        // The D-pad (or a throw of the stick) walks the buttons; A presses the focused one. The
        // arrows and Tab (Shift+Tab back) walk the same ring; left and right stay with the caret
        // while the nickname field is typed in, and so do Return and Space.
        Engine::Gui::Context& gui = app->GetGui();
        const bool typingInField = gui.WantsTextInput();
        const bool shift = (in.Modifiers() & Engine::ModShift) != 0;
        const bool tab = in.GetKeyDown(Key::Tab);
        const bool keyNext = (tab && !shift) || in.GetKeyDown(Key::Down) || (!typingInField && in.GetKeyDown(Key::Right));
        const bool keyBack = (tab && shift) || in.GetKeyDown(Key::Up) || (!typingInField && in.GetKeyDown(Key::Left));
        const bool next = keyNext || in.GetPadButtonDown(PadButton::DpadDown) || in.GetPadButtonDown(PadButton::DpadRight);
        const bool back = keyBack || in.GetPadButtonDown(PadButton::DpadUp) || in.GetPadButtonDown(PadButton::DpadLeft);
        if (keyNext || keyBack) keysWalked = true;
        if (padFocus < 0) padFocus = 0;
        if (next) padFocus = (padFocus + 1) % count;
        if (back) padFocus = (padFocus + count - 1) % count;
        padFocusRect = where[static_cast<size_t>(padFocus)];
        const Press focused = actions[static_cast<size_t>(padFocus)];
        // On the desktop the nickname cell is a text field: walking onto it types into it.
        if (next || back) {
            const bool nameCell = sheet == Tap::Options && focused.action == Tap::Adjust && focused.index == 0;
            if (nameCell && !mobileControls) gui.FocusControl(NameField);
            else if (typingInField) gui.FocusControl("");
        }
        const bool keyPress = keysWalked && !typingInField && !next && !back &&
                              (in.GetKeyDown(Key::Return) || in.GetKeyDown(Key::KeypadEnter) || in.GetKeyDown(Key::Space));
        if (in.GetPadButtonDown(PadButton::A) || keyPress) Activate(focused.action, focused.index);
        return keyPress;
    }
    // In flight: X and Y start the brake and the fold, B lands or takes off.
    if (!flying) return false;
    if (in.GetPadButtonDown(PadButton::X)) TryDodge(Trick::Brake, 1);
    if (in.GetPadButtonDown(PadButton::Y)) TryDodge(Trick::Fold, 1);
    if (in.GetPadButtonDown(PadButton::B) && countdown <= 0.0f) PitAction();
    return false;
}

} // namespace Mavowing::Flight
