#pragma once
// Reads back what the GUI's last repaint said, from its record of drawn texts (`Context::Texts()`):
// a text found by what it reads exactly (so "A  ·  B" and "A · B" are told apart), with where it
// stands in screen pixels, its pixel size and its colour. The record's texts last until the next
// repaint; `KeepTexts` copies them for a test that steps on before it looks.

#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/gui/Context.h"

namespace Mavowing::Testing {

// One drawn text kept past the repaint that drew it.
struct KeptText {
    std::string text;
    Engine::Gui::Rect box;   // the label's or field's rectangle, screen pixels from the top left
    Engine::Gui::Rect block; // the text block inside it
    int size = 0;            // pixel size
    bool bold = false;
    Engine::Color color{1.0f};
};

inline KeptText Keep(const Engine::Gui::DrawnText& t) {
    return {std::string(t.text), t.box, t.block, t.size, t.bold, t.color};
}

// Every text of the last repaint, in drawing order.
inline std::vector<KeptText> KeepTexts(const Engine::Gui::Context& gui) {
    std::vector<KeptText> kept;
    for (const Engine::Gui::DrawnText& t : gui.Texts()) kept.push_back(Keep(t));
    return kept;
}

// The first of `texts` (the live record or a kept copy) that reads exactly `text`; null if none.
template <class Texts>
auto FindText(const Texts& texts, std::string_view text) -> decltype(&*texts.begin()) {
    for (const auto& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

// The first text of the last repaint that reads `text` at `pixels`, bold or not; null if none.
inline const Engine::Gui::DrawnText* FindText(const Engine::Gui::Context& gui, std::string_view text, int pixels,
                                              bool bold) {
    for (const Engine::Gui::DrawnText& t : gui.Texts())
        if (t.text == text && t.size == pixels && t.bold == bold) return &t;
    return nullptr;
}

// Some text of `texts` has `fragment` in it.
template <class Texts>
bool ShowsText(const Texts& texts, std::string_view fragment) {
    for (const auto& t : texts)
        if (std::string_view(t.text).find(fragment) != std::string_view::npos) return true;
    return false;
}

// Two text colours are the same, alpha included.
inline bool SameColour(const Engine::Color& a, const Engine::Color& b) { return glm::length(a - b) < 1e-3f; }

} // namespace Mavowing::Testing
