#pragma once
// Composites a GUI draw list on the CPU the way the renderer's GUI shader does: textured, tinted
// triangles, corners rounded from each vertex's quad frame (local position, half size, radius) with
// a one-pixel edge fade, straight alpha blending, scissor per command. Tests read pixels from it
// and write PNGs of it to look at.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/gui/DrawList.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine::Gui {

struct SoftwareRaster {
    int width, height;
    std::vector<glm::vec4> pixels; // linear 0..1 RGBA, row 0 at the top

    SoftwareRaster(int w, int h, glm::vec4 background) : width(w), height(h), pixels(size_t(w) * h, background) {}

    glm::vec4 At(int x, int y) const { return pixels[size_t(y) * width + x]; }

    static glm::vec4 Sample(const Texture* t, glm::vec2 uv) {
        if (!t) return glm::vec4(1.0f);
        return t->Sample(uv.x, uv.y);
    }

    void Draw(const DrawList& list) {
        const auto& v = list.Vertices();
        const auto& idx = list.Indices();
        for (const DrawCommand& c : list.Commands()) {
            int cx0 = 0, cy0 = 0, cx1 = width, cy1 = height;
            if (c.clipped) {
                cx0 = std::max(0, int(std::floor(c.clip.x)));
                cy0 = std::max(0, int(std::floor(c.clip.y)));
                cx1 = std::min(width, int(std::ceil(c.clip.x + c.clip.width)));
                cy1 = std::min(height, int(std::ceil(c.clip.y + c.clip.height)));
            }
            for (std::uint32_t i = c.firstIndex; i + 2 < c.firstIndex + c.indexCount; i += 3)
                Triangle(v[idx[i]], v[idx[i + 1]], v[idx[i + 2]], c, cx0, cy0, cx1, cy1);
        }
    }

    void Triangle(const Vertex& a, const Vertex& b, const Vertex& c, const DrawCommand& cmd, int cx0, int cy0, int cx1,
                  int cy1) {
        const glm::vec2 p0 = a.position, p1 = b.position, p2 = c.position;
        const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        if (std::fabs(area) < 1e-8f) return;
        const int x0 = std::max(cx0, int(std::floor(std::min({p0.x, p1.x, p2.x}))));
        const int x1 = std::min(cx1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))));
        const int y0 = std::max(cy0, int(std::floor(std::min({p0.y, p1.y, p2.y}))));
        const int y1 = std::min(cy1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const glm::vec2 p(x + 0.5f, y + 0.5f);
                const float w0 = ((p1.x - p.x) * (p2.y - p.y) - (p2.x - p.x) * (p1.y - p.y)) / area;
                const float w1 = ((p2.x - p.x) * (p0.y - p.y) - (p0.x - p.x) * (p2.y - p.y)) / area;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const glm::vec2 uv = a.uv * w0 + b.uv * w1 + c.uv * w2;
                const glm::vec2 local = a.local * w0 + b.local * w1 + c.local * w2;
                const glm::vec2 q = glm::abs(local) - (a.halfSize - glm::vec2(a.radius));
                const float d = glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - a.radius;
                const float edge = std::clamp(0.5f - d, 0.0f, 1.0f);
                glm::vec4 col = Sample(cmd.texture, uv) * ToColor(a.color);
                col.a *= edge;
                glm::vec4& dst = pixels[size_t(y) * width + x];
                if (cmd.blend == Blend::Additive) dst += glm::vec4(glm::vec3(col) * col.a, 0.0f);
                else dst = glm::vec4(glm::vec3(col) * col.a + glm::vec3(dst) * (1.0f - col.a), col.a + dst.a * (1.0f - col.a));
            }
        }
    }

    // The whole picture, or the w x h pixels at (x0, y0) magnified zoom times.
    bool WritePng(const std::string& path, int x0 = 0, int y0 = 0, int w = 0, int h = 0, int zoom = 1) const;
};

} // namespace Mavowing::Engine::Gui
