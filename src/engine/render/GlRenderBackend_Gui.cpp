// The GUI draw list over the screen.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

void GlRenderBackend::DrawGui(const Gui::DrawList& gui, FrameStats& stats) {
    if (gui.Commands().empty() || gui.Vertices().empty()) return;
    GpuProgram* textured = UseProgram(guiShader);
    if (textured == nullptr) return;
    // Batches without a texture take the program that samples none (the same colours).
    GpuProgram* plain = guiPlainShader && plainGuiBatches ? UseProgram(guiPlainShader) : nullptr;
    if (plain == nullptr) plain = textured;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    SetDepth(false, false);
    SetCull(static_cast<int>(CullMode::Off), false);
    for (GpuProgram* p : {plain, textured}) {
        UseGlProgram(p->program.Id());
        if (p->screenParams >= 0)
            glUniform4f(p->screenParams, static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
                        1.0f / static_cast<float>(height));
        p->stamp = 0; // its screen uniform is not the view's
    }

    glBindVertexArray(guiVao);
    // Orphan and refill: the driver may still read last frame's contents. The new storage is as
    // large as the largest list so far (a software renderer allocates and touches all of it each
    // frame, so the full draw list's 2.6 MiB would cost more than the few quads drawn).
    const auto& vertices = gui.Vertices();
    const auto& indices = gui.Indices();
    const int quads = static_cast<int>(std::max((vertices.size() + 3) / 4, (indices.size() + 5) / 6));
    while (guiQuadCapacity < quads && guiQuadCapacity < Gui::DrawList::MaxQuads)
        guiQuadCapacity = std::min(guiQuadCapacity * 2, static_cast<int>(Gui::DrawList::MaxQuads));
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(guiQuadCapacity) * 4 * sizeof(Gui::Vertex), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(Gui::Vertex)), vertices.data());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(guiQuadCapacity) * 6 * sizeof(std::uint16_t), nullptr,
                 GL_STREAM_DRAW);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
                    indices.data());

    bool scissor = false;
    for (const Gui::DrawCommand& cmd : gui.Commands()) {
        if (cmd.indexCount == 0) continue;
        if (cmd.clipped) {
            // Top-left pixels to GL's bottom-left window coordinates.
            const int x0 = static_cast<int>(std::floor(cmd.clip.x));
            const int y0 = static_cast<int>(std::floor(cmd.clip.y));
            const int x1 = static_cast<int>(std::ceil(cmd.clip.x + cmd.clip.width));
            const int y1 = static_cast<int>(std::ceil(cmd.clip.y + cmd.clip.height));
            if (x1 <= x0 || y1 <= y0) continue; // nothing inside the clip
            if (!scissor) {
                glEnable(GL_SCISSOR_TEST);
                scissor = true;
            }
            glScissor(x0, height - y1, x1 - x0, y1 - y0);
        } else if (scissor) {
            glDisable(GL_SCISSOR_TEST);
            scissor = false;
        }
        SetBlend(static_cast<int>(cmd.blend == Gui::Blend::Additive ? BlendMode::Additive : BlendMode::Alpha));
        GpuProgram* p = cmd.texture != nullptr ? textured : plain;
        UseGlProgram(p->program.Id());
        if (p->textureUnit >= 0) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(p->textureUnit));
            glBindTexture(GL_TEXTURE_2D, UseTexture(cmd.texture, nullptr));
            glActiveTexture(GL_TEXTURE0);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(static_cast<size_t>(cmd.firstIndex) * sizeof(std::uint16_t)));
        ++stats.drawCalls;
        ++stats.guiDrawCalls;
        stats.triangles += cmd.indexCount / 3;
    }
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

} // namespace Mavowing::Engine
