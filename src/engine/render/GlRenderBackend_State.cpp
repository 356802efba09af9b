// The GL state cache: blend, cull, depth and program set only when they change.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

// ---- state cache --------------------------------------------------------------------------------

void GlRenderBackend::SetBlend(int mode) {
    // The cached mode stands in for GL's own state, so blending changed by a direct GL call leaves
    // blendState stale and the next request for the same mode is skipped.
    if (mode == blendState) return;
    blendState = mode;
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Off:
        glDisable(GL_BLEND);
        return;
    case BlendMode::Alpha:
        // Alpha adds with GL_ONE so that coverage builds up: 0.5 drawn over 0.5 leaves 0.5 + 0.5 *
        // 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Premultiplied:
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        // The zero and one factors leave the target's alpha as it was.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
    glEnable(GL_BLEND);
}

void GlRenderBackend::SetCull(int mode, bool inverted) {
    // Mode and winding share one key, so mode 1 gives 2 or, inverted, 3; a flip of the winding
    // alone still reaches GL.
    const int state = mode * 2 + (inverted ? 1 : 0);
    if (state == cullState) return;
    cullState = state;
    // Triangles facing the camera wind clockwise on screen; a mirror's reflection turns them over.
    glFrontFace(inverted ? GL_CCW : GL_CW);
    switch (static_cast<CullMode>(mode)) {
    case CullMode::Back:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    case CullMode::Front:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case CullMode::Off:
        glDisable(GL_CULL_FACE);
        break;
    }
}

void GlRenderBackend::SetDepth(bool test, bool write) {
    if (depthTestState != (test ? 1 : 0)) {
        depthTestState = test ? 1 : 0;
        if (test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (depthWriteState != (write ? 1 : 0)) {
        depthWriteState = write ? 1 : 0;
        // The mask also gates depth clears, so RenderShadowMap turns writing on before its
        // glClear.
        glDepthMask(write ? GL_TRUE : GL_FALSE);
    }
}

// glUniform calls act on the current program, so this comes before them.
void GlRenderBackend::UseGlProgram(GLuint id) {
    if (id == programState) return;
    programState = id;
    glUseProgram(id);
}

void GlRenderBackend::ApplyShaderState(const Shader& shader) {
    SetBlend(static_cast<int>(shader.blend));
    SetCull(static_cast<int>(shader.cull), view.invertCulling);
    // The test stays on even for DepthTest::Always, because GL writes no depth while it is
    // disabled; GL_ALWAYS passes every fragment instead.
    SetDepth(true, shader.depthWrite);
    SetDepthFunc(shader.depthTest == DepthTest::Always ? GL_ALWAYS : GL_LEQUAL);
}

void GlRenderBackend::SetDepthFunc(GLenum func) {
    if (static_cast<GLint>(func) == depthFuncState) return;
    depthFuncState = static_cast<GLint>(func);
    glDepthFunc(func);
}

} // namespace Mavowing::Engine
