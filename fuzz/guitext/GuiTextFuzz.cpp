// The GUI's UTF-8 text layout fed arbitrary bytes: a label (measured and drawn, clipped or not,
// in any alignment) and a text field that is clicked, typed into and composed into. Checks:
// walking the bytes always covers them exactly, a field never holds more characters than its
// limit, and every vertex the layout writes is a finite number.
//
// Input: byte 0 size, byte 1 style flags, byte 2 the field's limit, then the label's text up to
// the first NUL byte, then the typed text (cut into events of at most one event's capacity).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/gui/Context.h"
#include "engine/text/Font.h"
#include "engine/text/Utf8.h"
#include "support/FuzzQuiet.h"

using namespace Mavowing::Engine;

namespace {

struct Fixture {
    Text::Font font;
    Gui::Context gui;
    Fixture() {
        Mavowing::Fuzz::QuietLog();
        if (!font.Load(std::string(MAVOWING_ASSET_DIR) + "/fonts/FlightHangul.ttf")) std::abort();
        gui.SetDefaultFont(&font);
        gui.GetScreen().SetSize(640, 360);
    }
};

void CheckWalk(std::string_view text) {
    size_t covered = 0, length = 0;
    int count = 0;
    for (size_t i = 0; i < text.size(); i += length, ++count) {
        Utf8::Decode(text, i, length);
        if (length < 1 || length > 4 || i + length > text.size()) std::abort();
        covered += length;
    }
    if (covered != text.size() || count != Utf8::Count(text)) std::abort();
    if (Utf8::Prefix(text, count) != text || Utf8::OffsetOf(text, count + 5) != text.size()) std::abort();
}

void CheckDraws(const Gui::DrawList& draws) {
    for (const Gui::Vertex& v : draws.Vertices())
        if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.uv.x) ||
            !std::isfinite(v.uv.y))
            std::abort();
    for (std::uint16_t index : draws.Indices())
        if (index >= draws.Vertices().size()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture f;
    if (size < 3) return 0;
    Gui::Style style;
    style.size = 1 + data[0] % 48;
    style.bold = data[1] & 1;
    style.clip = data[1] & 2;
    style.alignment = static_cast<Gui::Anchor>((data[1] >> 2) % 9);
    const int maxLength = data[2] % 40; // 0: no limit
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t split = rest.find('\0');
    const std::string_view label = rest.substr(0, split);
    const std::string_view typed = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    CheckWalk(label);
    CheckWalk(typed);

    std::string field;
    field.reserve(Gui::Context::MaxFieldText);
    const Gui::Rect fieldRect{20, 200, 300, 32};
    const auto pass = [&](const Gui::Event& event) {
        f.gui.BeginPass(event);
        if (f.gui.Repainting()) {
            f.gui.Label({10, 10, 200.0f + static_cast<float>(data[0]), 80}, label, style);
            f.gui.CalcSize(style, label);
        }
        f.gui.TextField(fieldRect, field, maxLength, style);
        f.gui.EndPass();
    };
    Gui::Event click;
    click.type = Gui::EventType::MouseDown;
    click.mousePosition = {30, 210};
    pass(click);
    click.type = Gui::EventType::MouseUp;
    pass(click);
    for (size_t at = 0; at < typed.size(); at += Gui::Event::MaxText - 1) {
        const std::string_view piece = typed.substr(at, Gui::Event::MaxText - 1);
        Gui::Event event;
        // Alternate committed and composed text, so both paths see every kind of byte.
        event.type = (at / (Gui::Event::MaxText - 1)) % 2 ? Gui::EventType::Composition : Gui::EventType::TextInput;
        piece.copy(event.text, piece.size());
        event.text[piece.size()] = '\0';
        event.compositionCursor = static_cast<int>(piece.size() % 7);
        pass(event);
        if (maxLength > 0 && Utf8::Count(field) > maxLength) std::abort();
    }
    pass(Gui::Event::Repaint({30, 210}));
    CheckDraws(f.gui.Draws());
    // End any composition so the next input starts clean.
    Gui::Event end;
    end.type = Gui::EventType::Composition;
    pass(end);
    return 0;
}
