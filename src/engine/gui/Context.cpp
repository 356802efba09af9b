/*
 * Runs an immediate-mode GUI in passes: BeginPass takes one event, the caller then issues its
 * controls and drawing calls, and EndPass settles focus and the pressed control. Drawing calls do
 * their work in a Repaint pass, putting quads into draws_ and a record of the drawn text into
 * texts_, while input passes let controls react to the event. A control is known by its call order
 * within the pass, so callers must issue the same controls in the same order in successive passes
 * for hotControl_ and keyboardControl_ to keep meaning the same control. matrix_ and color_ apply
 * to what is drawn after they are set, and the glyph atlas is shared by measuring and drawing.
 */
#include "engine/gui/Context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/gui/TextLimit.h"
#include "engine/text/Utf8.h"

namespace Mavowing::Engine::Gui {
namespace {

// glm stores columns, so m[2] is the third column, which is added to a point whose third component
// is 1. Points must therefore be passed as (x, y, 1), as Apply and LocalMouse do.
glm::mat3 TranslationMatrix(glm::vec2 t) {
    glm::mat3 m(1.0f);
    m[2] = glm::vec3(t, 1.0f);
    return m;
}

// Horizontal and vertical placement of an anchor: 0 = left / top, 0.5 = centre, 1 = right / bottom.
float AnchorX(Anchor a) { return static_cast<float>(static_cast<int>(a) % 3) * 0.5f; }
// Depends on Anchor listing its values row by row, three to a row. The value 5 gives column 5 % 3
// = 2, so AnchorX is 1, and row 5 / 3 = 1, so AnchorY is 0.5.
float AnchorY(Anchor a) { return static_cast<float>(static_cast<int>(a) / 3) * 0.5f; }

// Covers tab and line breaks as well as delete (0x7F), so pasting "a\nb" into a field inserts
// "ab".
bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// The padding is limited to half of each side, so a small rectangle shrinks to its centre line and
// never turns inside out: width 12 with padding 10 gives px = 6 and width 0.
Rect Inset(const Rect& r, float padding) {
    const float px = std::min(padding, r.width * 0.5f), py = std::min(padding, r.height * 0.5f);
    return {r.x + px, r.y + py, r.width - 2 * px, r.height - 2 * py};
}

// A name longer than MaxNameLength - 1 bytes is cut. Requested and assigned names both go through
// here, so they are cut alike and still match, but two names that differ only past the cut count
// as the same.
void CopyName(std::array<char, Context::MaxNameLength>& out, std::string_view name) {
    const size_t n = std::min(name.size(), out.size() - 1);
    std::memcpy(out.data(), name.data(), n);
    out[n] = '\0';
}

// Appends utf8 to a fixed buffer (cut at a code point boundary when full); returns the new length.
size_t Append(char* buffer, size_t length, size_t capacity, std::string_view utf8) {
    // Needs length <= capacity, or the unsigned subtraction wraps to a huge number. Callers keep
    // this by passing back the length returned by the previous call.
    const std::string_view fits = utf8.substr(0, std::min(utf8.size(), capacity - length));
    size_t n = fits.size();
    // Never cut a code point in half: back up to a lead byte.
    if (n < utf8.size())
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    // The buffer gets no terminator; callers build a string_view from the returned length.
    std::memcpy(buffer + length, utf8.data(), n);
    return length + n;
}

} // namespace

// Input positions count y upwards from the bottom while the GUI counts downwards from the top, so
// y is flipped here: with a screen 600 high, input y 10 becomes 590.
Event Event::FromInput(const InputEvent& input, float screenHeight) {
    Event e;
    switch (input.type) {
    case InputEventType::MouseDown: e.type = EventType::MouseDown; break;
    case InputEventType::MouseUp: e.type = EventType::MouseUp; break;
    case InputEventType::MouseMove: e.type = EventType::MouseMove; break;
    case InputEventType::MouseDrag: e.type = EventType::MouseDrag; break;
    case InputEventType::KeyDown: e.type = EventType::KeyDown; break;
    case InputEventType::KeyUp: e.type = EventType::KeyUp; break;
    case InputEventType::TextInput: e.type = EventType::TextInput; break;
    case InputEventType::Composition: e.type = EventType::Composition; break;
    }
    e.mousePosition = {input.position.x, screenHeight - input.position.y};
    e.button = input.button;
    e.key = input.key;
    e.modifiers = input.modifiers;
    e.repeat = input.repeat;
    e.compositionCursor = input.compositionCursor;
    std::memcpy(e.text, input.text, sizeof(e.text));
    // Field reads this text as a C string, so the last byte is forced to zero even when the input
    // filled the whole array.
    e.text[MaxText - 1] = '\0';
    return e;
}

Event Event::Repaint(glm::vec2 mouseGui) {
    Event e;
    e.type = EventType::Repaint;
    e.mousePosition = mouseGui;
    return e;
}

// A size of zero or less becomes one pixel, so the stored sizes are at least 1.
void Screen::SetSize(int widthPixels, int heightPixels) {
    width_ = std::max(widthPixels, 1);
    height_ = std::max(heightPixels, 1);
}

// The result's y is the bottom inset, so it is measured upwards from the bottom edge, unlike GUI
// coordinates. On a 1000 x 500 screen with a top inset of 50 and a bottom inset of 20, y is 20 and
// the height 430. Negative insets count as zero, and insets larger than the screen give an empty
// area at its edge.
SafeRect Screen::SafeArea() const {
    const Insets in = insets_ ? insets_->Current() : Insets{};
    const float left = std::max(in.left, 0.0f), right = std::max(in.right, 0.0f);
    const float top = std::max(in.top, 0.0f), bottom = std::max(in.bottom, 0.0f);
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    SafeRect r;
    r.x = std::min(left, w);
    r.y = std::min(bottom, h);
    r.width = std::max(w - left - right, 0.0f);
    r.height = std::max(h - top - bottom, 0.0f);
    return r;
}

Context::Context() {
    // SyncAtlasGrowth compares the atlas with these two values to find out whether quads already
    // written need new texture coordinates, so they must describe the atlas those quads were made
    // for.
    atlasGrowth_ = atlas_.Growth();
    atlasHeight_ = atlas_.Height();
    texts_.reserve(MaxTexts);
    textStore_.reserve(MaxTextBytes);
}

// Keeps a record of drawn text with its place on screen. Once either the entry or the byte limit
// is reached, further text is still drawn by the caller but not recorded.
void Context::NoteText(std::string_view text, const Rect& box, const Rect& block, const Style& style, bool field) {
    if (text.empty() || texts_.size() >= static_cast<size_t>(MaxTexts) ||
        textStore_.size() + text.size() > static_cast<size_t>(MaxTextBytes))
        return;
    // Maps two opposite corners through matrix_; the minimum and the absolute difference keep the
    // size positive when a negative scale swaps them.
    const auto toScreen = [this](const Rect& r) {
        const glm::vec2 a = Apply({r.x, r.y}), b = Apply({r.Right(), r.Bottom()});
        return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    };
    // The store never grows past its reserve, so the views stay valid until the next repaint.
    const size_t at = textStore_.size();
    textStore_.insert(textStore_.end(), text.begin(), text.end());
    DrawnText t;
    t.text = std::string_view(textStore_.data() + at, text.size());
    t.box = toScreen(box);
    t.block = toScreen(block);
    t.size = style.size;
    t.bold = style.bold;
    t.alignment = style.alignment;
    t.color = style.textColor * color_;
    // The lengths of the first two columns are the scales along x and y. A rotation leaves them at
    // 1, so text that is only rotated is not marked as scaled.
    const float sx = glm::length(glm::vec2(matrix_[0])), sy = glm::length(glm::vec2(matrix_[1]));
    t.scaled = std::fabs(sx - 1.0f) > 1e-4f || std::fabs(sy - 1.0f) > 1e-4f;
    t.field = field;
    texts_.push_back(t);
}

// ---------------------------------------------------------------------------------------------
// Passes

void Context::BeginPass(const Event& event) {
    // event_ may be used up by a control during the pass, so the type is kept separately in
    // passType_ for EndPass and for the repaint work below.
    event_ = event;
    passType_ = event.type;
    matrix_ = glm::mat3(1.0f);
    color_ = Color(1.0f);
    // Numbering starts again in each pass, which is what gives a control the same id in the press,
    // release and repaint passes.
    nextId_ = 0;
    nextName_[0] = '\0';
    // The names of the pass just ended move to lastNames_, so FocusControl and
    // GetNameOfFocusedControl can answer before this pass has reached the control. The copy is
    // skipped when both tables are empty.
    if (nameCount_ > 0 || lastNameCount_ > 0) {
        lastNames_ = names_;
        lastNameCount_ = nameCount_;
    }
    nameCount_ = 0;
    focusClaimed_ = false;
    keyboardSeen_ = false;
    if (passType_ == EventType::Repaint) {
        // The reset has to happen here, before new quads are made, because existing quads hold
        // texture coordinates into the old atlas and are dropped by the Clear below. The growth
        // and height are read afterwards so they describe the atlas as this frame starts with it.
        if (atlas_.Full()) atlas_.Reset(); // the last frame ran out of glyph space: start afresh
        draws_.Clear();
        texts_.clear();
        textStore_.clear();
        atlasGrowth_ = atlas_.Growth();
        atlasHeight_ = atlas_.Height();
    }
}

// Must follow the last control of the pass: its decisions rest on focusClaimed_ and keyboardSeen_,
// which BeginPass cleared and the controls set as they ran.
void Context::EndPass() {
    // A press that no text field took moves the keyboard focus away from the fields.
    if (passType_ == EventType::MouseDown && !focusClaimed_ && fieldFocused_) {
        keyboardControl_ = 0;
        fieldFocused_ = false;
        ClearComposition();
    }
    // The mouse went up: whatever took the press lets go, even if it is no longer drawn.
    if (passType_ == EventType::MouseUp) hotControl_ = 0;
    // The focused control was not drawn this frame: it is gone, and so is the focus.
    if (passType_ == EventType::Repaint && keyboardControl_ != 0 && !keyboardSeen_) {
        keyboardControl_ = 0;
        fieldFocused_ = false;
        ClearComposition();
    }
    // A name that no control took is dropped, so it cannot stick to the first control of the next
    // pass.
    nextName_[0] = '\0';
}

// Hands out the next number, starting at 1, so that 0 can mean no control in hotControl_ and
// keyboardControl_. It also uses up the pending name and fulfils a waiting focus request. Each
// control must call it once in every pass, whatever the event, or the ids of the controls after it
// shift.
int Context::NextControlId() {
    const int id = ++nextId_;
    if (nextName_[0] != '\0') {
        // Names past MaxNamedControls are not remembered, but the focus request below is still
        // checked against them.
        if (nameCount_ < MaxNamedControls) {
            names_[nameCount_].id = id;
            names_[nameCount_].text = nextName_;
            ++nameCount_;
        }
        if (focusRequested_ && std::strcmp(focusRequest_.data(), nextName_.data()) == 0) {
            focusRequested_ = false;
            keyboardControl_ = id;
            fieldFocused_ = false; // a field sets it when it runs
            // INT_MAX stands for the end because the text length is not known here; Field and
            // Insert clamp cursor_ to the real count before using it.
            cursor_ = INT_MAX;     // caret at the end
            scroll_ = 0;
            ClearComposition();
        }
        nextName_[0] = '\0';
    }
    // Tested after the focus request, so a control that has just received the focus counts as seen
    // and EndPass does not take the focus away again.
    if (id == keyboardControl_) keyboardSeen_ = true;
    return id;
}

// Applies to the next control only; NextControlId clears the name once it has used it.
void Context::SetNextControlName(std::string_view name) { CopyName(nextName_, name); }

// An empty name takes the focus away and cancels a waiting request. Otherwise the known names are
// searched first. When none matches, the current control keeps the focus until NextControlId meets
// the wanted name.
void Context::FocusControl(std::string_view name) {
    ClearComposition();
    scroll_ = 0;
    if (name.empty()) {
        keyboardControl_ = 0;
        fieldFocused_ = false;
        focusRequested_ = false;
        return;
    }
    std::array<char, MaxNameLength> wanted{};
    CopyName(wanted, name);
    // A control of that name seen in this or the last pass takes focus now; otherwise the first
    // control created with that name does.
    for (const auto* table : {&names_, &lastNames_}) {
        const int count = table == &names_ ? nameCount_ : lastNameCount_;
        for (int i = 0; i < count; ++i) {
            if (std::strcmp((*table)[i].text.data(), wanted.data()) == 0) {
                // An id found in lastNames_ comes from the previous pass, so it names the right
                // control only while the order of the controls is unchanged.
                keyboardControl_ = (*table)[i].id;
                cursor_ = INT_MAX;
                focusRequested_ = false;
                return;
            }
        }
    }
    focusRequest_ = wanted;
    focusRequested_ = true;
}

// The returned view points into the name tables, so it must be used or copied before a later pass
// overwrites them. It is empty when nothing has the focus or the focused control has no recorded
// name.
std::string_view Context::GetNameOfFocusedControl() const {
    if (keyboardControl_ == 0) return {};
    for (int i = 0; i < nameCount_; ++i)
        if (names_[i].id == keyboardControl_) return names_[i].text.data();
    for (int i = 0; i < lastNameCount_; ++i)
        if (lastNames_[i].id == keyboardControl_) return lastNames_[i].text.data();
    return {};
}

// ---------------------------------------------------------------------------------------------
// Transform

glm::vec2 Context::Apply(glm::vec2 p) const { return glm::vec2(matrix_ * glm::vec3(p, 1.0f)); }

// Takes the mouse back through the current transform, so controls can compare it with their
// untransformed rectangles. After Translate({100, 50}), a mouse at (130, 60) is at (30, 10)
// locally. matrix_ must be invertible, so neither scale may be zero.
glm::vec2 Context::LocalMouse() const {
    return glm::vec2(glm::inverse(matrix_) * glm::vec3(event_.mousePosition, 1.0f));
}

// The new matrix is multiplied on the right, so it acts on points before the earlier ones do and
// its offset is in the current local units: after a scale of 2, a translation by 10 moves things
// 20 pixels.
void Context::Translate(glm::vec2 offset) { matrix_ = matrix_ * TranslationMatrix(offset); }

// Read from right to left: move the pivot to the origin, scale, move back. With scale 2 and pivot
// (10, 10), the point (15, 10) goes to (5, 0), then (10, 0), then (20, 10), while the pivot itself
// stays put.
void Context::ScaleAroundPivot(glm::vec2 scale, glm::vec2 pivot) {
    glm::mat3 s(1.0f);
    s[0][0] = scale.x;
    s[1][1] = scale.y;
    matrix_ = matrix_ * TranslationMatrix(pivot) * s * TranslationMatrix(-pivot);
}

// Uses the same move, turn, move back order as scaling. With 90 degrees around the origin, c is
// about 0 and s is 1, so (1, 0) lands at (0, 1), which is straight down on screen.
void Context::RotateAroundPivot(float degrees, glm::vec2 pivot) {
    const float a = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(a), s = std::sin(a);
    glm::mat3 r(1.0f);
    r[0] = glm::vec3(c, s, 0.0f);  // x axis turns towards +y (down): clockwise on screen
    r[1] = glm::vec3(-s, c, 0.0f);
    matrix_ = matrix_ * TranslationMatrix(pivot) * r * TranslationMatrix(-pivot);
}

// ---------------------------------------------------------------------------------------------
// Textures

void Context::EmitQuad(const Rect& rect, const Texture* texture, glm::vec2 uv0, glm::vec2 uv1, const Color& tint,
                       float radius) {
    // Empty rectangles leave here, so the quads handed to the renderer have a positive local width
    // and height.
    if (rect.width <= 0.0f || rect.height <= 0.0f) return;
    // The alpha test comes after both colours are multiplied and converted, so a fully faded
    // color_ saves the quad altogether.
    const Color32 color = ToColor32(tint * color_);
    if (color.a == 0) return;
    const glm::vec2 corners[4] = {Apply({rect.x, rect.y}), Apply({rect.Right(), rect.y}),
                                  Apply({rect.Right(), rect.Bottom()}), Apply({rect.x, rect.Bottom()})};
    // Listed in the same order as the corners: top left, top right, bottom right, bottom left.
    // Changing one array without the other would twist the picture.
    const glm::vec2 uvs[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
    const float sx = glm::length(glm::vec2(matrix_[0])); // pixels per local unit along x
    const float sy = glm::length(glm::vec2(matrix_[1]));
    // The half size and radius are in pixels, as the corners are. With scales 2 and 3, a 100 x 20
    // rectangle with radius 4 passes half size {100, 30} and radius 8; taking the smaller scale
    // keeps the corner from outgrowing the less enlarged side.
    draws_.AddQuad(texture, corners, uvs, color, {rect.width * 0.5f * sx, rect.height * 0.5f * sy},
                   std::max(radius, 0.0f) * std::min(sx, sy));
}

void Context::DrawTexture(const Rect& rect, const Texture* texture, ScaleMode mode, const Color& tint, float radius,
                          float imageAspect) {
    if (!Repainting() || rect.width <= 0.0f || rect.height <= 0.0f) return;
    // A positive imageAspect overrides the texture's own proportions. With neither an aspect nor a
    // texture the rectangle's own is used, so fitting and cropping change nothing.
    const float rectAspect = rect.width / rect.height;
    float aspect = imageAspect;
    if (aspect <= 0.0f)
        aspect = texture ? static_cast<float>(texture->Width()) / static_cast<float>(texture->Height()) : rectAspect;
    Rect r = rect;
    glm::vec2 uv0(0.0f), uv1(1.0f);
    if (mode == ScaleMode::ScaleToFit) {
        // Fitting shrinks the rectangle and centres it. A square picture in a 200 x 100 rectangle
        // has rectAspect 2 > 1, so the width becomes 100 and x moves by 50.
        if (rectAspect > aspect) {
            r.width = rect.height * aspect;
            r.x += (rect.width - r.width) * 0.5f;
        } else {
            r.height = rect.width / aspect;
            r.y += (rect.height - r.height) * 0.5f;
        }
    } else if (mode == ScaleMode::ScaleAndCrop) {
        if (rectAspect > aspect) { // rectangle wider than the picture: crop top and bottom
            // Cropping keeps the rectangle and narrows the texture coordinates. A square picture
            // in a 200 x 100 rectangle shows 1 / 2 of its height, from v = 0.25 to 0.75.
            const float shown = aspect / rectAspect;
            uv0.y = (1.0f - shown) * 0.5f;
            uv1.y = uv0.y + shown;
        } else {
            const float shown = rectAspect / aspect;
            uv0.x = (1.0f - shown) * 0.5f;
            uv1.x = uv0.x + shown;
        }
    }
    EmitQuad(r, texture, uv0, uv1, tint, radius);
}

void Context::DrawTextureWithTexCoords(const Rect& rect, const Texture* texture, const Rect& texCoords,
                                       const Color& tint, float radius) {
    if (!Repainting()) return;
    // The coordinates go through as given: values outside 0 to 1 are not clamped, and a negative
    // width or height in texCoords mirrors the picture.
    EmitQuad(rect, texture, {texCoords.x, texCoords.y}, {texCoords.Right(), texCoords.Bottom()}, tint, radius);
}

// ---------------------------------------------------------------------------------------------
// Text

void Context::SyncAtlasGrowth() {
    if (atlas_.Growth() == atlasGrowth_) return;
    // A glyph keeps its pixel row when the atlas gets taller, so its v shrinks by old height / new
    // height: growing from 512 to 1024 turns v = 0.5 into 0.25. The width is fixed, so u stays as
    // it is.
    const float factor = static_cast<float>(atlasHeight_) / static_cast<float>(atlas_.Height());
    draws_.ScaleUVs(&atlas_.AtlasTexture(), {1.0f, factor});
    atlasGrowth_ = atlas_.Growth();
    atlasHeight_ = atlas_.Height();
}

// Follows the same glyph, kerning and advance steps as DrawRun, so the measured width equals the
// distance the pen travels there. Alignment, carets and hit tests rely on the two staying in step.
float Context::RunWidth(const Style& style, std::string_view text) {
    const Text::Font* font = FontOf(style);
    if (!font) return 0.0f;
    float width = 0.0f;
    size_t length = 0;
    const Text::Glyph* previous = nullptr;
    for (size_t i = 0; i < text.size(); i += length) {
        const char32_t cp = Utf8::Decode(text, i, length);
        const Text::Glyph* g = atlas_.Find(*font, style.size, style.bold, cp);
        // A character without a glyph takes no width, and the glyphs on either side of it are
        // kerned as neighbours.
        if (!g) continue;
        if (previous) width += atlas_.Kerning(*font, style.size, style.bold, *previous, *g);
        width += g->advance;
        previous = g;
    }
    return width;
}

// Draws one line whose top left is origin and returns where the pen ends, in local units. Glyph
// positions come from the baseline, which lies the font's ascender below origin.y. Line breaks are
// not handled here; Label splits the text first.
float Context::DrawRun(glm::vec2 origin, std::string_view text, const Style& style, const Color& color,
                       const Rect* clipRect) {
    const Text::Font* font = FontOf(style);
    if (!font || text.empty()) return origin.x;
    // Render every glyph of the run first, so the atlas grows (if it must) before any quad of the
    // run is written.
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += length) atlas_.Find(*font, style.size, style.bold, Utf8::Decode(text, i, length));
    SyncAtlasGrowth();

    const Text::LineMetrics metrics = atlas_.Metrics(*font, style.size, style.bold);
    const bool axisAligned = matrix_[0][1] == 0.0f && matrix_[1][0] == 0.0f;
    glm::vec2 baseline(origin.x, origin.y + metrics.ascender);
    if (axisAligned && matrix_[0][0] == 1.0f && matrix_[1][1] == 1.0f) {
        // Unscaled: put the baseline on the pixel grid so glyphs map texel to pixel.
        const glm::vec2 screen = Apply(baseline);
        // The matrix has scale 1 and no rotation here, so a shift in pixels is the same shift in
        // local units. A baseline at y = 31.7 on screen moves down by 0.3 to 32.
        baseline += glm::vec2(std::round(screen.x), std::round(screen.y)) - screen;
    }

    // Rotated text cannot be cut quad by quad; the renderer's scissor does it (bounding box).
    const bool scissor = clipRect && !axisAligned;
    const bool hadClip = draws_.Clipped();
    const ClipRect oldClip = draws_.Clip();
    if (scissor) {
        const glm::vec2 c[4] = {Apply({clipRect->x, clipRect->y}), Apply({clipRect->Right(), clipRect->y}),
                                Apply({clipRect->Right(), clipRect->Bottom()}), Apply({clipRect->x, clipRect->Bottom()})};
        glm::vec2 lo = c[0], hi = c[0];
        for (const glm::vec2& p : c) { lo = glm::min(lo, p); hi = glm::max(hi, p); }
        // The box is cut down to the clip already in force, so drawing text inside a clipped area
        // cannot widen that area. The old clip is put back after the run.
        if (hadClip) {
            lo = glm::max(lo, glm::vec2(oldClip.x, oldClip.y));
            hi = glm::min(hi, glm::vec2(oldClip.x + oldClip.width, oldClip.y + oldClip.height));
        }
        draws_.SetClip({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
    }

    const Texture* atlasTexture = &atlas_.AtlasTexture();
    const float invW = 1.0f / static_cast<float>(Text::GlyphAtlas::Width);
    // Must be read after the glyph loading loop and SyncAtlasGrowth above; a height taken earlier
    // would give wrong v coordinates if the run made the atlas grow.
    const float invH = 1.0f / static_cast<float>(atlas_.Height());
    float pen = baseline.x;
    const Text::Glyph* previous = nullptr;
    for (size_t i = 0; i < text.size(); i += length) {
        const char32_t cp = Utf8::Decode(text, i, length);
        const Text::Glyph* g = atlas_.Find(*font, style.size, style.bold, cp);
        if (!g) continue;
        if (previous) pen += atlas_.Kerning(*font, style.size, style.bold, *previous, *g);
        previous = g;
        // Glyphs without a picture, such as a space, emit no quad but still advance the pen.
        if (g->width > 0) {
            // top is the distance from the baseline up to the glyph's upper edge, hence the
            // subtraction in a space where y grows downwards.
            Rect q{pen + g->left, baseline.y - g->top, static_cast<float>(g->width), static_cast<float>(g->height)};
            glm::vec2 uv0(g->x * invW, g->y * invH);
            glm::vec2 uv1((g->x + g->width) * invW, (g->y + g->height) * invH);
            bool visible = true;
            if (clipRect && !scissor) { // cut the quad and its uvs at the clip rectangle
                const float x0 = std::max(q.x, clipRect->x), x1 = std::min(q.Right(), clipRect->Right());
                const float y0 = std::max(q.y, clipRect->y), y1 = std::min(q.Bottom(), clipRect->Bottom());
                if (x1 <= x0 || y1 <= y0) {
                    visible = false;
                } else {
                    // Texture units per local unit. For a quad from x = 95 to 105 with the clip
                    // ending at 100, x1 is 100 and newUv1.x lies half way between the old u
                    // values, so the glyph is cut and not squeezed.
                    const glm::vec2 du = (uv1 - uv0) / glm::vec2(q.width, q.height);
                    const glm::vec2 newUv0 = uv0 + du * glm::vec2(x0 - q.x, y0 - q.y);
                    const glm::vec2 newUv1 = uv0 + du * glm::vec2(x1 - q.x, y1 - q.y);
                    q = {x0, y0, x1 - x0, y1 - y0};
                    uv0 = newUv0;
                    uv1 = newUv1;
                }
            }
            if (visible) EmitQuad(q, atlasTexture, uv0, uv1, color, 0.0f);
        }
        pen += g->advance;
    }

    if (scissor) {
        if (hadClip) draws_.SetClip(oldClip);
        else draws_.ClearClip();
    }
    // The shift that put the baseline on the pixel grid is left out of the result, so it does not
    // add up when runs are placed one after another.
    return origin.x + (pen - baseline.x);
}

// The width is that of the widest line, and the height counts line breaks plus one: an empty text
// is one line high and "a\n" two.
glm::vec2 Context::CalcSize(const Style& style, std::string_view text) {
    const Text::Font* font = FontOf(style);
    if (!font) return glm::vec2(0.0f);
    const Text::LineMetrics metrics = atlas_.Metrics(*font, style.size, style.bold);
    float width = 0.0f;
    int lines = 1;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        width = std::max(width, RunWidth(style, text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
        ++lines;
    }
    return {width, metrics.lineHeight * static_cast<float>(lines)};
}

void Context::Label(const Rect& box, std::string_view text, const Style& style) {
    if (!Repainting()) return;
    // Drawn before the test for empty text, so a label without text can serve as a plain plate.
    if (style.background.a > 0.0f)
        EmitQuad(box, nullptr, glm::vec2(0.0f), glm::vec2(1.0f), style.background, style.backgroundRadius);
    if (text.empty()) return;
    const Rect rect = Inset(box, style.padding);
    const Text::Font* font = FontOf(style);
    if (!font) return;
    const Text::LineMetrics metrics = atlas_.Metrics(*font, style.size, style.bold);
    const glm::vec2 block = CalcSize(style, text);
    const float ax = AnchorX(style.alignment), ay = AnchorY(style.alignment);
    // The whole block is placed vertically once, while each line gets its own horizontal position
    // below. A block larger than the rectangle makes the difference negative, so centred text
    // sticks out equally on both sides.
    float top = rect.y + (rect.height - block.y) * ay;
    NoteText(text, box, Rect{rect.x + (rect.width - block.x) * ax, top, block.x, block.y}, style, false);
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        const float left = rect.x + (rect.width - RunWidth(style, line)) * ax;
        DrawRun({left, top}, line, style, style.textColor, style.clip ? &rect : nullptr);
        if (end == std::string_view::npos) break;
        start = end + 1;
        top += metrics.lineHeight;
    }
}

// ---------------------------------------------------------------------------------------------
// Controls

bool Context::InvisibleButton(const Rect& rect) {
    // Taken before looking at the event, so the button uses up one id in every kind of pass.
    const int id = NextControlId();
    switch (event_.type) {
    case EventType::MouseDown:
        if (event_.button == MouseButton::Left && rect.Contains(LocalMouse())) {
            hotControl_ = id;
            event_.Use();
        }
        return false;
    case EventType::MouseDrag:
        // The drag belongs to the button that took the press, even when the mouse has left its
        // rectangle.
        if (hotControl_ == id) event_.Use();
        return false;
    case EventType::MouseUp:
        if (event_.button == MouseButton::Left && hotControl_ == id) {
            hotControl_ = 0;
            event_.Use();
            // Releasing outside the rectangle still lets go and uses the event, but does not count
            // as a click, so the user can back out by sliding off.
            return rect.Contains(LocalMouse());
        }
        return false;
    default:
        return false;
    }
}

bool Context::TextField(const Rect& rect, std::string& text, int maxLength, const Style& style) {
    return Field(rect, text, maxLength, style, 0);
}

bool Context::PasswordField(const Rect& rect, std::string& text, int maxLength, const Style& style, char32_t mask) {
    return Field(rect, text, maxLength, style, mask ? mask : U'*');
}

// Inserts at the caret, moves the caret behind what went in and returns the number of code points
// added. cursor_ and maxLength count code points while at and syllableAt are byte offsets; both
// kinds must move together. A maxLength of 0 or less means no limit.
int Context::Insert(std::string& text, std::string_view utf8, int maxLength, const Text::Font* font) {
    int count = Utf8::Count(text);
    cursor_ = std::clamp(cursor_, 0, count);
    size_t at = Utf8::OffsetOf(text, cursor_);
    int inserted = 0;
    size_t length = 0;
    // Where the syllable being inserted began (text offset, caret and count then), so a syllable
    // that does not fit whole is taken back whole.
    size_t syllableAt = at;
    int syllableCursor = cursor_, syllableInserted = 0;
    for (size_t i = 0; i < utf8.size() && i < static_cast<size_t>(MaxFieldText); i += length) {
        const char32_t cp = Utf8::Decode(utf8, i, length);
        if (IsControl(cp) || TextLimit::Malformed(cp, length)) continue; // one line, well-formed only
        // Without a loaded font nothing is filtered, so text can be entered before its glyphs can
        // be checked.
        if (font != nullptr && font->Loaded() && !font->Draws(cp)) continue; // no box for a missing glyph
        if (maxLength > 0 && count >= maxLength) {
            // With room for one code point and a syllable made of two, the first goes in, the
            // second finds the field full and the first is erased again, so 0 is returned. When
            // syllableAt equals at, nothing of the syllable was added by this call and the
            // existing text stays untouched.
            if (TextLimit::ContinuesSyllable(cp) && syllableAt < at) {
                text.erase(syllableAt, at - syllableAt);
                cursor_ = syllableCursor;
                inserted = syllableInserted;
            }
            break;
        }
        if (!TextLimit::ContinuesSyllable(cp)) {
            syllableAt = at;
            syllableCursor = cursor_;
            syllableInserted = inserted;
        }
        char bytes[4];
        const int n = Utf8::Encode(cp, bytes);
        text.insert(at, bytes, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        ++count;
        ++cursor_;
        ++inserted;
    }
    return inserted;
}

// Shared by text and password fields; a mask of 0 shows the text itself. It tidies the string,
// works out the caret and layout, then handles the one event. The result is true when the string
// changed, which can happen in any pass if outside text had to be cleaned or cut.
bool Context::Field(const Rect& box, std::string& text, int maxLength, const Style& style, char32_t mask) {
    const int id = NextControlId();
    const Rect rect = Inset(box, style.padding); // where the text goes
    // Text set from outside: malformed bytes go, and a limit cuts by code points, whole syllables.
    bool changed = TextLimit::Clean(text);
    if (maxLength > 0 && Utf8::Count(text) > maxLength) {
        text.resize(TextLimit::CutOffset(text, maxLength));
        changed = true;
    }
    // Counted after the cleaning and cutting above, because the caret limits and the key handling
    // below depend on it.
    const int count = Utf8::Count(text);
    const bool focused = keyboardControl_ == id;
    const Text::Font* font = FontOf(style);

    // The text as shown, without the composition: the characters or their masks.
    char maskBytes[4];
    const int maskLength = mask ? Utf8::Encode(mask, maskBytes) : 0;
    // Fills shown_ from its start and returns the length in bytes. A password gets one mask per
    // code point, so caret positions mean the same in the shown and the real text.
    const auto shownPrefix = [&](int characters, size_t& length) {
        length = 0;
        if (!mask) return length = Append(shown_.data(), 0, shown_.size(), Utf8::Prefix(text, characters));
        for (int i = 0; i < characters; ++i)
            length = Append(shown_.data(), length, shown_.size(), std::string_view(maskBytes, maskLength));
        return length;
    };
    // Where the text block starts, in local units, given its width and the caret's offset in it.
    const Text::LineMetrics metrics = font ? atlas_.Metrics(*font, style.size, style.bold) : Text::LineMetrics{};
    const auto textLeft = [&](float width, float caret, bool scroll) {
        if (width <= rect.width) {
            if (scroll) scroll_ = 0;
            return rect.x + (rect.width - width) * AnchorX(style.alignment);
        }
        // A field without focus shows its beginning. A click uses the scroll left by the last
        // repaint, so it is matched against the text as the user saw it.
        float offset = focused ? scroll_ : 0.0f;
        if (scroll) {
            const float margin = std::min(2.0f, rect.width * 0.5f);
            // Scrolls just enough to bring the caret into view. With a field 100 wide, text 150
            // wide and the caret at 150, the margin is 2, so 150 > 98 moves the offset to 52,
            // which is also the largest the clamp allows. The margin leaves room for the caret
            // itself.
            if (caret - offset > rect.width - margin) offset = caret - rect.width + margin;
            if (caret - offset < 0.0f) offset = caret;
            offset = std::clamp(offset, 0.0f, width - rect.width + margin);
            scroll_ = offset;
        }
        return rect.x - offset;
    };
    const float top = rect.y + (rect.height - metrics.lineHeight) * AnchorY(style.alignment);

    if (focused) {
        fieldFocused_ = true;
        // Must come before the event is handled: cursor_ may be INT_MAX after a focus request, or
        // past the end after outside code shortened the text.
        cursor_ = std::clamp(cursor_, 0, count);
        const glm::vec2 a = Apply({box.x, box.y}), b = Apply({box.Right(), box.Bottom()});
        textInputRect_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }

    switch (event_.type) {
    case EventType::MouseDown: {
        const glm::vec2 mouse = LocalMouse();
        if (event_.button != MouseButton::Left || !box.Contains(mouse)) break;
        if (!focused) {
            keyboardControl_ = id;
            fieldFocused_ = true;
            ClearComposition();
            scroll_ = 0;
        }
        // Tells EndPass that this press belongs to a field. A press with another button breaks out
        // above without setting it, so the focus is dropped at the end of the pass.
        focusClaimed_ = true;
        // Caret at the character boundary nearest the click.
        size_t length = 0;
        shownPrefix(count, length);
        const std::string_view shown(shown_.data(), length);
        const float left = textLeft(RunWidth(style, shown), 0.0f, false);
        float pen = left;
        int caret = 0;
        size_t step = 0;
        const Text::Glyph* previous = nullptr;
        for (size_t i = 0; i < shown.size(); i += step) {
            const char32_t cp = Utf8::Decode(shown, i, step);
            const Text::Glyph* g = font ? atlas_.Find(*font, style.size, style.bold, cp) : nullptr;
            // A character without a glyph adds no width but still counts as a caret step, keeping
            // caret in code points.
            float advance = g ? g->advance : 0.0f;
            if (g && previous) advance += atlas_.Kerning(*font, style.size, style.bold, *previous, *g);
            if (g) previous = g;
            // The middle of each glyph decides. With glyphs 10 wide starting at 50, a click at 64
            // passes the first (55) and stops before the second (65), so the caret is 1.
            if (mouse.x < pen + advance * 0.5f) break;
            pen += advance;
            ++caret;
        }
        cursor_ = caret;
        event_.Use();
        break;
    }
    case EventType::KeyDown: {
        if (!focused) break;
        if (compositionLength_ > 0) break; // the IME is editing its syllable
        const size_t at = Utf8::OffsetOf(text, cursor_);
        // Editing keys count as used even when they have nothing to do, such as Backspace at the
        // start, so they do not trigger anything else while the field has the focus.
        bool used = true;
        switch (event_.key) {
        case Key::Backspace:
            if (cursor_ > 0) {
                // Both ends are byte offsets of neighbouring code points, so a character of
                // several bytes goes as a whole.
                const size_t from = Utf8::OffsetOf(text, cursor_ - 1);
                text.erase(from, at - from);
                --cursor_;
                changed = true;
            }
            break;
        case Key::Delete:
            if (cursor_ < count) {
                text.erase(at, Utf8::OffsetOf(text, cursor_ + 1) - at);
                changed = true;
            }
            break;
        case Key::Left: cursor_ = std::max(cursor_ - 1, 0); break;
        case Key::Right: cursor_ = std::min(cursor_ + 1, count); break;
        case Key::Home: cursor_ = 0; break;
        case Key::End: cursor_ = count; break;
        case Key::V:
            if ((event_.modifiers & ModCtrl) && clipboard_) {
                const std::string pasted = clipboard_();
                // Insert stands first because || would skip it if changed were already true, and
                // the paste would be lost.
                changed = Insert(text, pasted, maxLength, font) > 0 || changed;
            } else {
                used = false; // a plain V arrives as text input
            }
            break;
        default: used = false; break;
        }
        if (used) event_.Use();
        break;
    }
    case EventType::TextInput:
        if (!focused) break;
        // The committed text replaces the one being composed; leaving the composition in place
        // would show the syllable twice.
        ClearComposition();
        changed = Insert(text, event_.text, maxLength, font) > 0 || changed;
        event_.Use();
        break;
    case EventType::Composition: {
        if (!focused) break;
        const std::string_view composing(event_.text);
        // Show the syllable only while it can still be committed within the limit.
        if (composing.empty() || (maxLength > 0 && count >= maxLength)) {
            ClearComposition();
        } else {
            // The composition is kept apart from text and does not set changed; the string is
            // altered only when TextInput delivers the result.
            compositionLength_ = Append(composition_.data(), 0, composition_.size(), composing);
            // Clamped against what was actually stored, since Append may have cut a long
            // composition.
            compositionCursor_ = std::clamp(event_.compositionCursor, 0, Utf8::Count(Composition()));
        }
        event_.Use();
        break;
    }
    case EventType::Repaint: {
        if (style.background.a > 0.0f)
            EmitQuad(box, nullptr, glm::vec2(0.0f), glm::vec2(1.0f), style.background, style.backgroundRadius);
        if (!font) break;
        // Shown text: before the caret, the composition (masked in a password field), after it.
        const int caretChars = focused ? cursor_ : count;
        size_t length = 0;
        shownPrefix(caretChars, length);
        const size_t compositionStart = length;
        if (focused && compositionLength_ > 0) {
            if (mask) {
                const int n = Utf8::Count(Composition());
                for (int i = 0; i < n; ++i)
                    length = Append(shown_.data(), length, shown_.size(), std::string_view(maskBytes, maskLength));
            } else {
                length = Append(shown_.data(), length, shown_.size(), Composition());
            }
        }
        // The two marks are byte offsets into shown_. With the caret in the middle of "abcd" and
        // "x" being composed, shown_ holds "abxcd", the start is 2 and the end is 3.
        const size_t compositionEnd = length;
        if (mask) {
            for (int i = caretChars; i < count; ++i)
                length = Append(shown_.data(), length, shown_.size(), std::string_view(maskBytes, maskLength));
        } else {
            length = Append(shown_.data(), length, shown_.size(),
                            std::string_view(text).substr(Utf8::OffsetOf(text, caretChars)));
        }
        const std::string_view shown(shown_.data(), length);
        const std::string_view beforeComposition = shown.substr(0, compositionStart);
        const std::string_view composition = shown.substr(compositionStart, compositionEnd - compositionStart);
        const float compositionX = RunWidth(style, beforeComposition);
        const float compositionW = RunWidth(style, composition);
        // The caret follows the IME's own cursor inside the composition, so scrolling keeps that
        // spot in view even while the caret is hidden.
        const float caretX =
            compositionX + RunWidth(style, composition.substr(0, Utf8::OffsetOf(composition, compositionCursor_)));
        const float shownWidth = RunWidth(style, shown);
        // Only the focused field may change scroll_, because the fields share this one value.
        const float left = textLeft(shownWidth, focused ? caretX : 0.0f, focused);
        // Records the text as shown, so a password field passes on its masks and not the password.
        NoteText(shown, box, Rect{left, top, shownWidth, metrics.lineHeight}, style, true);
        DrawRun({left, top}, shown, style, style.textColor, &rect);
        if (focused) {
            const float pixel = 1.0f / std::max(glm::length(glm::vec2(matrix_[0])), 1e-3f); // one pixel, local units
            // Grows with the text but is never thinner than a pixel: at scale 1, size 32 gives 2
            // pixels, while size 12 would give 0.75 and gets 1.
            const float thickness = std::max(pixel, static_cast<float>(style.size) / 16.0f * pixel);
            if (compositionLength_ > 0 && compositionW > 0.0f) { // underline what the IME is composing
                const Rect line{left + compositionX, top + metrics.ascender + std::max(metrics.descender * 0.5f, 2.0f * pixel),
                                compositionW, thickness};
                EmitQuad(line, nullptr, glm::vec2(0.0f), glm::vec2(1.0f), style.textColor, 0.0f);
            }
            // While the IME composes, its underline marks the place; the caret returns on commit.
            const bool blinkOn = compositionLength_ == 0 && std::fmod(time_, 1.0) < 0.6;
            const float x = left + caretX;
            // The caret quad is not cut at the field's edge as the text is, so it is left out when
            // it lies beyond the edge by more than its own thickness.
            if (blinkOn && x >= rect.x - thickness && x <= rect.Right() + thickness) {
                EmitQuad({x, top, thickness, metrics.lineHeight}, nullptr, glm::vec2(0.0f), glm::vec2(1.0f),
                         style.textColor, 0.0f);
            }
        }
        break;
    }
    default:
        break;
    }
    return changed;
}

} // namespace Mavowing::Engine::Gui
