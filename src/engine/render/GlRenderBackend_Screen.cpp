// The screen's own target: where screen cameras draw, and how it is put on the screen.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

GLuint GlRenderBackend::ScreenFramebuffer() {
    if (!smoothEdges && offscreenSamples < 2) return 0;
    const int samples = smoothEdges ? 1 : offscreenSamples;
    if (screenFbo != 0 && screenTargetWidth == width && screenTargetHeight == height && screenTargetSamples == samples)
        return screenFbo;
    // Made at the first frame and again only when the screen changes size or kind.
    if (screenColor == 0) glGenTextures(1, &screenColor);
    glBindTexture(GL_TEXTURE_2D, screenColor);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(FilterMode::Bilinear, WrapMode::Clamp, false);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (screenFbo == 0) glGenFramebuffers(1, &screenFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    if (samples == 1) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenColor, 0);
    } else {
        if (screenMsColor == 0) glGenRenderbuffers(1, &screenMsColor);
        glBindRenderbuffer(GL_RENDERBUFFER, screenMsColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenMsColor);
    }
    if (screenDepth == 0) glGenRenderbuffers(1, &screenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples == 1 ? 0 : samples, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, screenDepth);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete && samples > 1) {
        if (resolveFbo == 0) glGenFramebuffers(1, &resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenColor, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    }
    if (!complete) {
        Log::Warn("Renderer: the %dx%d screen target (%d sample(s)) could not be made; the screen cameras draw onto "
                  "the window",
                  width, height, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        smoothEdges = false;
        offscreenSamples = 1;
        return 0;
    }
    screenTargetWidth = width;
    screenTargetHeight = height;
    screenTargetSamples = samples;
    return screenFbo;
}

void GlRenderBackend::ResolveOntoScreen() {
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlRenderBackend::SmoothEdgesOntoScreen(FrameStats& stats) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    SetDepth(false, false);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    UseGlProgram(smoothProgram.Id());
    glUniform2f(smoothTexel, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    glUniform1i(smoothScene, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, screenColor);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++stats.drawCalls;
    stats.triangles += 1;
}

} // namespace Mavowing::Engine
