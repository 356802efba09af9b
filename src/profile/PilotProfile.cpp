// The pilot profile kept on the device between runs: the nickname, the country flag and the four
// option levels, loaded at creation, stepped on the pilot settings card and saved when it closes;
// the nickname editors (the phone's on-screen keyboard and the desktop's text field); and the seat
// of a survival match under way, kept while it runs.

#include "core/PracticeFlight.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <locale.h>

#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/input/Input.h"
#include "engine/input/ScreenKeyboard.h"
#include "engine/log/Log.h"
#include "engine/scene/Material.h"
#include "engine/store/Preferences.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Flight {

namespace {

constexpr const char* NameKey = "Pilot.Name";
constexpr const char* RegionKey = "Pilot.Region";
constexpr const char* RenderScaleKey = "renderScale"; // "auto" or 0.5..1, beside the "quality" preference
constexpr std::array<const char*, 4> OptionKeys = {"Pilot.Option0", "Pilot.Option1", "Pilot.Option2",
                                                   "Pilot.Option3"};

int OptionTop(int index) { return index == 2 ? 1 : 4; } // vibration is off or on; the others 0..4

// The seat of a survival match under way, kept while it runs so that a game that crashed or was
// killed can go back to it. The token is a secret: it is never logged, and the store's file is
// written owner-readable only.
constexpr const char* SeatRoomKey = "Room.Seat.Room";
constexpr const char* SeatTokenKey = "Room.Seat.Token";
constexpr const char* SeatStartKey = "Room.Seat.StartKey";
constexpr const char* SeatRoundKey = "Room.Seat.Round";
constexpr size_t SeatTextLimit = 256; // bytes of a kept token or start key

bool RoomNumber(const std::string& text) {
    if (text.size() != 6 || text[0] < '1' || text[0] > '9') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A token or start key as the service hands them out: printable ASCII without spaces.
bool SeatText(const std::string& text, bool mayBeEmpty) {
    if (text.size() > SeatTextLimit || (text.empty() && !mayBeEmpty)) return false;
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// Letters and digits of the scripts a nickname is likely to use, for a system without a Unicode
// character table: Latin, Greek, Cyrillic, Thai, Hangul, kana and the common ideographs.
bool ListedLetterOrDigit(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    return (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) || (c >= 0x400 && c <= 0x481) ||
           (c >= 0x48A && c <= 0x52F) || (c >= 0xE01 && c <= 0xE30) || c == 0xE32 || c == 0xE33 ||
           (c >= 0xE40 && c <= 0xE46) || (c >= 0xE50 && c <= 0xE59) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x3131 && c <= 0x318E) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// A letter or digit in the Unicode sense, from the C library's UTF-8 character table when the
// system has one.
bool LetterOrDigit(char32_t c) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (unicode == locale_t(0) || sizeof(wchar_t) < 4) return ListedLetterOrDigit(c);
    return iswalnum_l(static_cast<wint_t>(c), unicode) != 0;
}

} // namespace

std::string PracticeFlight::CleanName(std::string_view raw) {
    std::string out;
    int kept = 0;
    for (size_t at = 0; at < raw.size() && kept < NameLength;) {
        size_t length = 1;
        const char32_t c = Engine::Utf8::Decode(raw, at, length);
        if (c != Engine::Utf8::Replacement && (c == U'_' || c == U'-' || LetterOrDigit(c))) {
            out.append(raw.substr(at, length));
            ++kept;
        }
        at += length;
    }
    return out;
}

void PracticeFlight::LoadOptions() {
    std::string name = CleanName(store->GetString(NameKey, DefaultName));
    callsigns[0] = name.empty() ? DefaultName : name;
    draftName.reserve(64); // the desktop field edits it in place without growing
    draftName = callsigns[0];
    country = std::clamp(store->GetInt(RegionKey, 0), 0, static_cast<int>(Countries.size()) - 1);
    regions[0] = Countries[country];
    for (int i = 0; i < 4; ++i) levels[i] = std::clamp(store->GetInt(OptionKeys[i], levels[i]), 0, OptionTop(i));

    // The render scale: --render-scale wins, else this preference, else auto.
    if (!app->Options().renderScaleGiven) {
        const std::string text = store->GetString(RenderScaleKey, "auto");
        float scale = 0.0f;
        if (Engine::ParseRenderScale(text, scale)) app->Quality().renderScale = scale;
        else Engine::Log::Warn("PracticeFlight: render scale \"%s\" is not auto nor 0.5 to 1; auto it is", text.c_str());
    }
}

void PracticeFlight::SaveOptions() {
    if (!mobileControls) {
        std::string name = CleanName(draftName);
        if (!name.empty()) callsigns[0] = std::move(name);
    }
    store->SetString(NameKey, callsigns[0]);
    store->SetInt(RegionKey, country);
    for (int i = 0; i < 4; ++i) store->SetInt(OptionKeys[i], levels[i]);
    store->Save();
}

void PracticeFlight::Adjust(int index) {
    if (index == 0) {
        EditPilot();
        return;
    }
    if (index == 1) {
        country = (country + 1) % static_cast<int>(Countries.size());
        regions[0] = Countries[country];
        flags[0] = assets->GetTexture(std::string("PilotFlags/") + regions[0]);
        if (const std::shared_ptr<Engine::Material>& pennant = pennants[static_cast<size_t>(skin) % pennants.size()])
            pennant->SetTexture("_MainTex", flags[0]);
        return;
    }
    if (index < 2 || index > 9) return;
    const int option = (index - 2) / 2;
    const int step = index % 2 == 0 ? -1 : 1;
    levels[option] = std::clamp(levels[option] + step, 0, OptionTop(option));
    if (option == 1) {
        RefreshVoiceGains();
        if (!Paused()) PlayPigment(clearCue.get(), 0.45f, 1.0f, 0.0f);
    } else if (option == 2 && vibrate()) {
        PulsePhone(28, 110);
    }
}

void PracticeFlight::EditPilot() {
    if (!mobileControls || app == nullptr) return;
    draftName = callsigns[0];
    Engine::ScreenKeyboard& platformKeyboard = app->GetInput().Keyboard();
    if (!platformKeyboard.Exists() || !platformKeyboard.Open(draftName, "닉네임", NameLength)) return;
    keyboard = &platformKeyboard;
    typing = true;
}

void PracticeFlight::ReadName() {
    if (keyboard == nullptr) {
        typing = false;
        return;
    }
    // What the font cannot draw never reaches the draft the card shows (no boxes).
    draftName.clear();
    const std::string& typed = keyboard->Text();
    size_t length = 1;
    for (size_t at = 0; at < typed.size(); at += length) {
        const char32_t c = Engine::Utf8::Decode(typed, at, length);
        if (!font.Loaded() || font.Draws(c)) draftName.append(typed, at, length);
    }
    if (!keyboard->Visible()) EndEdit(keyboard->GetStatus() == Engine::ScreenKeyboard::Status::Done);
}

void PracticeFlight::EndEdit(bool apply) {
    if (apply) {
        std::string name = CleanName(draftName);
        nameRefused = name.empty(); // the old one stays; the card says why
        if (!name.empty()) callsigns[0] = std::move(name);
    }
    if (keyboard != nullptr) keyboard->Close();
    keyboard = nullptr;
    typing = false;
}

void PracticeFlight::DesktopNameField() {
    if (app == nullptr) return;
    Engine::Gui::Context& gui = app->GetGui();
    // The settings card's nickname cell, from layout units to the screen's pixels.
    const Layout l = CurrentLayout();
    const Rect cell = OptionCell(l, 0);
    const glm::vec2 origin = l.Offset();
    const Rect field{origin.x + cell.x * l.scale, origin.y + cell.y * l.scale, cell.width * l.scale, cell.height * l.scale};
    Engine::Gui::Style style = gui.GetSkin().textField;
    style.font = &font;
    style.size = static_cast<int>(std::nearbyint(16.0f * l.scale)); // halves go to the even neighbour
    style.alignment = Engine::Gui::Anchor::MiddleCenter;
    const glm::mat3 held = gui.Matrix();
    gui.SetMatrix(glm::mat3(1.0f));
    gui.SetNextControlName(NameField);
    if (gui.TextField(field, draftName, NameLength, style)) nameRefused = false;
    gui.SetMatrix(held);
}

} // namespace Mavowing::Flight

namespace Mavowing::Flight {

void PracticeFlight::KeepSeat(const RoomAction& greeting) {
    if (!RoomNumber(greeting.room) || !SeatText(greeting.token, false) || !SeatText(greeting.startKey, true)) return;
    store->SetString(SeatRoomKey, greeting.room);
    store->SetString(SeatTokenKey, greeting.token);
    store->SetString(SeatStartKey, greeting.startKey);
    store->SetInt(SeatRoundKey, greeting.round);
    store->Save();
}

void PracticeFlight::ForgetSeat() {
    if (!store->HasKey(SeatRoomKey) && !store->HasKey(SeatTokenKey) && !store->HasKey(SeatStartKey) &&
        !store->HasKey(SeatRoundKey))
        return;
    for (const char* key : {SeatRoomKey, SeatTokenKey, SeatStartKey, SeatRoundKey}) store->DeleteKey(key);
    store->Save();
}

std::optional<PracticeFlight::KeptSeat> PracticeFlight::SeatKept() const {
    KeptSeat seat;
    seat.room = store->GetString(SeatRoomKey);
    seat.token = store->GetString(SeatTokenKey);
    seat.startKey = store->GetString(SeatStartKey);
    seat.round = store->GetInt(SeatRoundKey, -1);
    if (!RoomNumber(seat.room) || !SeatText(seat.token, false) || !SeatText(seat.startKey, true) || seat.round < 0)
        return std::nullopt;
    return seat;
}

} // namespace Mavowing::Flight
