/*
 * Turns quads into vertices, indices and batches that grow in step: an accepted quad appends four
 * vertices and six indices and adds six to the last command's count. ScaleUVs relies on that fixed
 * ratio to find a batch's vertices from its index range. Clip and blend are current state, copied
 * into a command when it opens, so they must be set before the quads they govern. AddRect goes
 * through AddQuad, which keeps the capacity check and the batching in one place.
 */
#include "engine/gui/DrawList.h"

#include <algorithm>

#include <glm/common.hpp>

#include "engine/log/Log.h"

namespace Mavowing::Engine::Gui {

DrawList::DrawList() {
    vertices_.reserve(MaxQuads * 4);
    indices_.reserve(MaxQuads * 6);
    commands_.reserve(MaxCommands);
}

void DrawList::Clear() {
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    clipped_ = false;
    clip_ = {};
    blend_ = Blend::Alpha;
    dropped_ = 0;
}

void DrawList::SetClip(const ClipRect& clip) {
    clipped_ = true;
    clip_ = {clip.x, clip.y, std::max(clip.width, 0.0f), std::max(clip.height, 0.0f)};
}

void DrawList::ClearClip() {
    clipped_ = false;
    clip_ = {};
}

bool DrawList::AddQuad(const Texture* texture, const glm::vec2 corners[4], const glm::vec2 uvs[4], Color8 color,
                       glm::vec2 halfSize, float radius) {
    // Does this quad continue the last batch?
    bool continues = false;
    if (!commands_.empty()) {
        const DrawCommand& last = commands_.back();
        continues = last.texture == texture && last.blend == blend_ && last.clipped == clipped_ &&
                    (!clipped_ || last.clip == clip_);
    }
    // A full command list refuses only quads that would open a batch; one that continues the last
    // batch is still taken while vertex room remains. Checking before anything is appended means a
    // refused quad leaves no empty command behind.
    const bool full = vertices_.size() + 4 > static_cast<size_t>(MaxQuads) * 4 ||
                      (!continues && commands_.size() >= static_cast<size_t>(MaxCommands));
    if (full) {
        ++dropped_;
        if (!warned_) {
            warned_ = true;
            Log::Warn("GUI draw list full (%d quads, %d batches): further quads of the frame are dropped",
                      MaxQuads, MaxCommands);
        }
        return false;
    }
    if (!continues) {
        DrawCommand command;
        command.texture = texture;
        command.clipped = clipped_;
        command.clip = clip_;
        command.blend = blend_;
        command.firstIndex = static_cast<std::uint32_t>(indices_.size());
        commands_.push_back(command);
    }

    // Raised to zero first because std::clamp needs an upper bound no lower than its lower one. A
    // 10 x 4 quad has half size (5, 2), so a radius of 3 becomes 2.
    halfSize = glm::max(halfSize, glm::vec2(0.0f));
    radius = std::clamp(radius, 0.0f, std::min(halfSize.x, halfSize.y));
    static constexpr float LocalSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Must be read before the pushes below. The last quad that fits starts at 65532, so base + 3
    // is 65535, the 16-bit maximum.
    const auto base = static_cast<std::uint16_t>(vertices_.size());
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.position = corners[i];
        v.uv = uvs[i];
        v.color = color;
        v.local = {LocalSign[i][0] * halfSize.x, LocalSign[i][1] * halfSize.y};
        v.halfSize = halfSize;
        v.radius = radius;
        vertices_.push_back(v);
    }
    const std::uint16_t quad[6] = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                                   base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3)};
    indices_.insert(indices_.end(), quad, quad + 6);
    commands_.back().indexCount += 6;
    return true;
}

void DrawList::ScaleUVs(const Texture* texture, glm::vec2 factor) {
    for (const DrawCommand& command : commands_) {
        if (command.texture != texture) continue;
        // A command's vertices are contiguous: its indices address 4 vertices per quad in order.
        const std::uint32_t firstVertex = command.firstIndex / 6 * 4;
        // With firstIndex 12 and indexCount 18, this covers vertices 8 to 19. Factors accumulate,
        // so apply each growth once.
        const std::uint32_t vertexCount = command.indexCount / 6 * 4;
        for (std::uint32_t i = firstVertex; i < firstVertex + vertexCount; ++i) vertices_[i].uv *= factor;
    }
}

bool DrawList::AddRect(const Texture* texture, float x, float y, float w, float h, glm::vec2 uv0, glm::vec2 uv1,
                       Color8 color, float radius) {
    const glm::vec2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const glm::vec2 uvs[4] = {uv0, {uv1.x, uv0.y}, uv1, {uv0.x, uv1.y}};
    return AddQuad(texture, corners, uvs, color, {w * 0.5f, h * 0.5f}, radius);
}

} // namespace Mavowing::Engine::Gui
