#pragma once
// The immediate-mode GUI. Every frame the app runs one pass per input event and one Repaint pass;
// in each pass the game calls the same controls in the same order. Controls get their ids from
// that order; a control that takes the mouse-down becomes the hot control, and a button reports a
// click only when the mouse goes up over the control that took the press. Only the Repaint pass
// writes quads into the draw list, which the renderer then draws.
//
// Coordinates are GUI pixels from the top left of the screen, mapped through the GUI matrix
// (translate, scale, rotate about a point); the GUI colour tints everything drawn.
//
// Nothing allocates per frame: control names, the text of a field being drawn and the draw list
// live in fixed buffers; glyphs are cached in the atlas after first use.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "engine/gui/DrawList.h"
#include "engine/gui/Event.h"
#include "engine/gui/Rect.h"
#include "engine/gui/Screen.h"
#include "engine/gui/Style.h"
#include "engine/scene/Color.h"
#include "engine/text/GlyphAtlas.h"

namespace Mavowing::Engine::Gui {

// One text the repaint pass drew (a label or a text field's shown text), kept so tests and tools
// can read what the screen says and where. The text lives in the context's own store until the
// next repaint.
struct DrawnText {
    std::string_view text;                // UTF-8, as drawn (a password field's masks)
    Rect box;                             // the label's or field's rectangle, screen pixels
    Rect block;                           // where the text block itself sits, screen pixels
    int size = 0;                         // pixel size of the font asked for
    bool bold = false;
    Anchor alignment = Anchor::UpperLeft;
    Color color{1.0f};                    // text colour times the GUI colour
    bool scaled = false;                  // drawn under a scaling matrix: glyphs stretched off their raster
    bool field = false;                   // a text field's text
};

enum class ScaleMode : std::uint8_t {
    StretchToFill, // the whole texture over the whole rectangle
    ScaleToFit,    // the whole texture, as large as fits, centred; keeps its aspect
    ScaleAndCrop,  // fills the rectangle, keeps its aspect, crops the overflow evenly
};

class Context {
public:
    static constexpr int MaxNamedControls = 64;  // names registered in one pass
    static constexpr int MaxNameLength = 32;     // bytes of a control name, terminator included
    static constexpr int MaxFieldText = 512;     // bytes of a field's shown text (longer is cut)

    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Frame and passes.
    void BeginPass(const Event& event); // Repaint clears the draw list first
    void EndPass();
    Event& CurrentEvent() { return event_; }
    const Event& CurrentEvent() const { return event_; }
    bool Repainting() const { return event_.type == EventType::Repaint; }
    void SetTime(double seconds) { time_ = seconds; } // real time, for the caret's blink

    // Screen size and safe area.
    Screen& GetScreen() { return screen_; }
    const Screen& GetScreen() const { return screen_; }

    // Transform and colour; both reset to identity / white at the start of every pass.
    const glm::mat3& Matrix() const { return matrix_; }
    void SetMatrix(const glm::mat3& matrix) { matrix_ = matrix; }
    void Translate(glm::vec2 offset);                 // applied before the current matrix
    void ScaleAroundPivot(glm::vec2 scale, glm::vec2 pivot);
    void RotateAroundPivot(float degrees, glm::vec2 pivot); // clockwise on screen (y is down)
    const Color& GetColor() const { return color_; }
    void SetColor(const Color& color) { color_ = color; }
    // The mouse in the current matrix's frame (what controls test their rectangles against).
    glm::vec2 LocalMouse() const;

    // Textures. nullptr draws the white texture (a plate). radius is the corner radius in the
    // rectangle's units. imageAspect 0 takes the texture's own width / height.
    void DrawTexture(const Rect& rect, const Texture* texture, ScaleMode mode = ScaleMode::StretchToFill,
                     const Color& tint = Color(1.0f), float radius = 0.0f, float imageAspect = 0.0f);
    // texCoords: the sub-rectangle of the texture in UV units, (0, 0) its top left.
    void DrawTextureWithTexCoords(const Rect& rect, const Texture* texture, const Rect& texCoords,
                                  const Color& tint = Color(1.0f), float radius = 0.0f);

    // Text.
    Skin& GetSkin() { return skin_; }
    void SetDefaultFont(const Text::Font* font) { defaultFont_ = font; }
    void Label(const Rect& rect, std::string_view text, const Style& style);
    glm::vec2 CalcSize(const Style& style, std::string_view text); // width, height in pixels
    Text::GlyphAtlas& Atlas() { return atlas_; }

    // Controls.
    bool InvisibleButton(const Rect& rect); // true once: mouse went up over it after it took the press
    // Single-line fields. maxLength is in characters (code points), 0 = none. Returns true when the
    // text changed in this pass. Typed or pasted characters the style's font cannot draw are refused. The text is the caller's; reserve its capacity to stay allocation-free.
    bool TextField(const Rect& rect, std::string& text, int maxLength, const Style& style);
    bool PasswordField(const Rect& rect, std::string& text, int maxLength, const Style& style,
                       char32_t mask = U'*');

    // Keyboard focus by name: the name applies to the next control created in this pass.
    void SetNextControlName(std::string_view name);
    void FocusControl(std::string_view name); // "" drops the focus
    std::string_view GetNameOfFocusedControl() const; // "" when none or unnamed
    int HotControl() const { return hotControl_; }
    int KeyboardControl() const { return keyboardControl_; }

    // For the app: a text field has focus (start the platform's text input), and where it is in
    // screen pixels from the top left (for the IME's candidate window).
    bool WantsTextInput() const { return keyboardControl_ != 0 && fieldFocused_; }
    const Rect& TextInputRect() const { return textInputRect_; }
    // The IME text being composed into the focused field.
    std::string_view Composition() const { return {composition_.data(), compositionLength_}; }

    // Paste: Ctrl+V in a focused field inserts what the callback returns (the app's clipboard).
    void SetClipboardReader(std::function<std::string()> reader) { clipboard_ = std::move(reader); }

    DrawList& Draws() { return draws_; }
    const DrawList& Draws() const { return draws_; }
    // The texts of the last repaint pass, in drawing order (capacity fixed; the overflow is left out).
    static constexpr int MaxTexts = 512;
    static constexpr int MaxTextBytes = 32768;
    const std::vector<DrawnText>& Texts() const { return texts_; }

private:
    int NextControlId();
    glm::vec2 Apply(glm::vec2 p) const; // through the matrix
    void EmitQuad(const Rect& rect, const Texture* texture, glm::vec2 uv0, glm::vec2 uv1, const Color& tint,
                  float radius);
    void SyncAtlasGrowth();
    const Text::Font* FontOf(const Style& style) const { return style.font ? style.font : defaultFont_; }
    // Draws one run of text with its block's top-left at origin (local units). clipRect in local
    // units when clipping. Returns the pen's x after the run.
    float DrawRun(glm::vec2 origin, std::string_view text, const Style& style, const Color& color,
                  const Rect* clipRect);
    float RunWidth(const Style& style, std::string_view text);
    bool Field(const Rect& rect, std::string& text, int maxLength, const Style& style, char32_t mask);
    // Code points inserted; characters the font has no glyph for are refused (they would show as
    // a box), like control characters and malformed bytes.
    int Insert(std::string& text, std::string_view utf8, int maxLength, const Text::Font* font);
    // Notes a drawn text: rectangles in local units, turned into screen pixels here.
    void NoteText(std::string_view text, const Rect& box, const Rect& block, const Style& style, bool field);
    void ClearComposition() { compositionLength_ = 0; compositionCursor_ = 0; }

    struct Name {
        int id = 0;                          // control id in its pass
        std::array<char, MaxNameLength> text{}; // NUL-terminated
    };

    Event event_;                 // the current pass's event (Used once taken)
    EventType passType_ = EventType::Repaint; // the type the pass began with
    glm::mat3 matrix_{1.0f};      // GUI pixels from local units
    Color color_{1.0f};           // tint of everything drawn
    double time_ = 0;             // seconds, for the caret blink
    Screen screen_;
    DrawList draws_;
    Text::GlyphAtlas atlas_;
    int atlasGrowth_ = 0;         // atlas growth already applied to the draw list's UVs
    int atlasHeight_ = 0;         // the atlas height those UVs were made for
    const Text::Font* defaultFont_ = nullptr;
    Skin skin_;                   // default styles

    int nextId_ = 0;              // ids handed out in this pass; ids start at 1
    int hotControl_ = 0;          // the control that took the mouse-down, 0 = none
    int keyboardControl_ = 0;     // the control with keyboard focus, 0 = none
    bool fieldFocused_ = false;   // keyboardControl_ is a text field
    bool focusClaimed_ = false;   // a control took focus in this mouse-down pass
    bool keyboardSeen_ = false;   // the focused control ran in this pass

    std::array<char, MaxNameLength> nextName_{}; // name for the next control ("" = none)
    std::array<Name, MaxNamedControls> names_{};    // names of this pass
    int nameCount_ = 0;
    std::array<Name, MaxNamedControls> lastNames_{}; // names of the previous pass
    int lastNameCount_ = 0;
    std::array<char, MaxNameLength> focusRequest_{}; // name waiting to take focus
    bool focusRequested_ = false;

    // The focused field's editing state.
    int cursor_ = 0;                              // caret, in code points
    float scroll_ = 0;                            // pixels the text is shifted left to show the caret
    std::array<char, Event::MaxText> composition_{}; // IME text, UTF-8 (not NUL-terminated)
    size_t compositionLength_ = 0;                // bytes in composition_
    int compositionCursor_ = 0;                   // caret inside the composition, code points
    Rect textInputRect_;                          // focused field, screen pixels
    std::array<char, MaxFieldText> shown_{};      // the field's text as drawn (masked, composed)

    std::function<std::string()> clipboard_;      // the app's clipboard, may be empty

    std::vector<DrawnText> texts_;                // this repaint's texts; capacity MaxTexts
    std::vector<char> textStore_;                 // their bytes; capacity MaxTextBytes
};

} // namespace Mavowing::Engine::Gui
