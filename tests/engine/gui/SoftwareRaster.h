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

// PNG writing, private to each test file that includes this header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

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
            // Quad by quad, each pixel shaded once (from whichever of its two triangles holds it),
            // so translucent quads show no seam along their diagonal.
            for (std::uint32_t i = c.firstIndex; i + 6 <= c.firstIndex + c.indexCount; i += 6)
                Quad(&v[idx[i]], c, cx0, cy0, cx1, cy1);
        }
    }

    // Barycentric weights of p in triangle (a, b, c); false when p is outside.
    static bool Weights(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec3& w) {
        const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (std::fabs(area) < 1e-8f) return false;
        w.x = ((b.x - p.x) * (c.y - p.y) - (c.x - p.x) * (b.y - p.y)) / area;
        w.y = ((c.x - p.x) * (a.y - p.y) - (a.x - p.x) * (c.y - p.y)) / area;
        w.z = 1.0f - w.x - w.y;
        return w.x >= 0 && w.y >= 0 && w.z >= 0;
    }

    // q: the quad's four vertices (top-left, top-right, bottom-right, bottom-left).
    void Quad(const Vertex* q, const DrawCommand& cmd, int cx0, int cy0, int cx1, int cy1) {
        float minX = q[0].position.x, maxX = minX, minY = q[0].position.y, maxY = minY;
        for (int k = 1; k < 4; ++k) {
            minX = std::min(minX, q[k].position.x);
            maxX = std::max(maxX, q[k].position.x);
            minY = std::min(minY, q[k].position.y);
            maxY = std::max(maxY, q[k].position.y);
        }
        const int x0 = std::max(cx0, int(std::floor(minX))), x1 = std::min(cx1, int(std::ceil(maxX)));
        const int y0 = std::max(cy0, int(std::floor(minY))), y1 = std::min(cy1, int(std::ceil(maxY)));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const glm::vec2 p(x + 0.5f, y + 0.5f);
                glm::vec3 w;
                const Vertex *a = &q[0], *b = &q[1], *c = &q[2];
                if (!Weights(p, a->position, b->position, c->position, w)) {
                    b = &q[2];
                    c = &q[3];
                    if (!Weights(p, a->position, b->position, c->position, w)) continue;
                }
                const glm::vec2 uv = a->uv * w.x + b->uv * w.y + c->uv * w.z;
                const glm::vec2 local = a->local * w.x + b->local * w.y + c->local * w.z;
                const glm::vec2 e = glm::abs(local) - (a->halfSize - glm::vec2(a->radius));
                const float d = glm::length(glm::max(e, glm::vec2(0.0f))) + std::min(std::max(e.x, e.y), 0.0f) - a->radius;
                glm::vec4 col = Sample(cmd.texture, uv) * ToColor(a->color);
                col.a *= std::clamp(0.5f - d, 0.0f, 1.0f);
                glm::vec4& dst = pixels[size_t(y) * width + x];
                if (cmd.blend == Blend::Additive) dst += glm::vec4(glm::vec3(col) * col.a, 0.0f);
                else dst = glm::vec4(glm::vec3(col) * col.a + glm::vec3(dst) * (1.0f - col.a), col.a + dst.a * (1.0f - col.a));
            }
        }
    }

    bool WritePng(const std::string& path, int x0 = 0, int y0 = 0, int w = 0, int h = 0, int zoom = 1) const {
        if (w <= 0) {
            x0 = 0;
            y0 = 0;
            w = width;
            h = height;
        }
        std::vector<unsigned char> bytes(size_t(w) * h * zoom * zoom * 4);
        for (int y = 0; y < h * zoom; ++y) {
            for (int x = 0; x < w * zoom; ++x) {
                const Color32 c = ToColor32(glm::vec4(glm::vec3(At(x0 + x / zoom, y0 + y / zoom)), 1.0f));
                unsigned char* out = &bytes[(size_t(y) * w * zoom + x) * 4];
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                out[3] = 255;
            }
        }
        return stbi_write_png(path.c_str(), w * zoom, h * zoom, 4, bytes.data(), w * zoom * 4) != 0;
    }
};

} // namespace Mavowing::Engine::Gui
