// The screen's own target: where screen cameras draw, and how it is put on the screen.
#include "engine/render/GlRenderBackend_Internal.h"

namespace Mavowing::Engine {

using namespace Gl;
using namespace GlRender;

int GlRenderBackend::ScreenTargetSamples() const {
    if (smoothEdges) return 1;
    if (offscreenSamples > 1) return offscreenSamples;
    if (drawScale < 1.0f && scaleProgram.Valid())
        return highLevel ? std::clamp(quality.msaaSamples, 1, maxSamples) : 1; // the window's samples do not reach it
    return 0;
}

// A screen-sized colour texture, made on first use and given new storage at w x h, sampled
// bilinearly and clamped, as every pass that reads one back expects.
void GlRenderBackend::SizeColorTexture(GLuint& texture, int w, int h) {
    if (texture == 0) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(FilterMode::Bilinear, WrapMode::Clamp, false);
    glBindTexture(GL_TEXTURE_2D, 0);
}

GLuint GlRenderBackend::ScreenFramebuffer() {
    const int samples = ScreenTargetSamples();
    if (samples == 0) return 0;
    const int w = sceneWidth, h = sceneHeight;
    if (screenFbo != 0 && screenTargetWidth == w && screenTargetHeight == h && screenTargetSamples == samples)
        return screenFbo;
    // Made at the first frame and again only when the screen or the render scale changes its size,
    // or the quality its kind; the storage of the old size is given back as the new one is made.
    SizeColorTexture(screenColor, w, h);
    if (screenFbo == 0) glGenFramebuffers(1, &screenFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFbo);
    if (samples == 1) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenColor, 0);
        if (screenMsColor != 0) {
            glDeleteRenderbuffers(1, &screenMsColor); // a multisampled target of before is not kept
            screenMsColor = 0;
        }
    } else {
        if (screenMsColor == 0) glGenRenderbuffers(1, &screenMsColor);
        glBindRenderbuffer(GL_RENDERBUFFER, screenMsColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screenMsColor);
    }
    if (screenDepth == 0) glGenRenderbuffers(1, &screenDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, screenDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples == 1 ? 0 : samples, GL_DEPTH_COMPONENT24, w, h);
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
                  w, h, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        smoothEdges = false;
        offscreenSamples = 1;
        scaleProgram.Release(); // no scaled target either: every pixel from now on
        return 0;
    }
    screenTargetWidth = w;
    screenTargetHeight = h;
    screenTargetSamples = samples;
    return screenFbo;
}

void GlRenderBackend::ResolveOntoScreen(FrameStats& stats) {
    glDisable(GL_SCISSOR_TEST);
    const int w = screenTargetWidth, h = screenTargetHeight;
    GLuint from = screenFbo;
    if (screenTargetSamples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        from = resolveFbo;
    }
    if (w != width || h != height) {
        ScaleOntoScreen(screenColor, stats);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// One triangle that covers the viewport, reading `texture` on unit 0 through the program in use.
void GlRenderBackend::DrawScreenTriangle(GLuint texture, FrameStats& stats) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++stats.drawCalls;
    stats.triangles += 1;
}

void GlRenderBackend::ScaleOntoScreen(GLuint texture, FrameStats& stats) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    SetDepth(false, false);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    UseGlProgram(scaleProgram.Id());
    glUniform1i(scaleScene, 0);
    DrawScreenTriangle(texture, stats);
}

bool GlRenderBackend::MakeSmoothTarget() {
    const int w = screenTargetWidth, h = screenTargetHeight;
    if (smoothFbo != 0 && smoothWidth == w && smoothHeight == h) return true;
    SizeColorTexture(smoothColor, w, h);
    if (smoothFbo == 0) glGenFramebuffers(1, &smoothFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, smoothFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, smoothColor, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        Log::Warn("Renderer: the %dx%d smoothing target could not be made; the scene is scaled up unsmoothed", w, h);
        return false;
    }
    smoothWidth = w;
    smoothHeight = h;
    return true;
}

void GlRenderBackend::SmoothEdgesOntoScreen(FrameStats& stats) {
    // At a render scale below 1 the edges are smoothed at the scene's own pixels, then scaled up.
    const bool scaled = screenTargetWidth != width || screenTargetHeight != height;
    if (scaled && !MakeSmoothTarget()) {
        ScaleOntoScreen(screenColor, stats);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, scaled ? smoothFbo : 0);
    glViewport(0, 0, scaled ? screenTargetWidth : width, scaled ? screenTargetHeight : height);
    glDisable(GL_SCISSOR_TEST);
    SetDepth(false, false);
    SetBlend(static_cast<int>(BlendMode::Off));
    SetCull(static_cast<int>(CullMode::Off), false);
    UseGlProgram(smoothProgram.Id());
    glUniform2f(smoothTexel, 1.0f / static_cast<float>(screenTargetWidth), 1.0f / static_cast<float>(screenTargetHeight));
    glUniform1i(smoothScene, 0);
    DrawScreenTriangle(screenColor, stats);
    if (scaled) ScaleOntoScreen(smoothColor, stats);
}

} // namespace Mavowing::Engine
