#include <cmath>

#include <gtest/gtest.h>

#include "engine/render/ShadowFit.h"
#include "engine/scene/Transform.h"

namespace Mavowing::Engine {
namespace {

ShadowView ChaseView() {
    ShadowView v;
    v.cameraPosition = {12.0f, 40.0f, -30.0f};
    v.cameraRotation = Transform::Euler(15.0f, 62.0f, 0.0f);
    v.fieldOfView = 54.0f;
    v.aspect = 19.5f / 9.0f;
    v.nearPlane = 0.32f;
    v.shadowDistance = 175.0f;
    v.sunDirection = glm::normalize(glm::vec3(0.69f, -0.62f, 0.36f));
    v.resolution = 4096;
    return v;
}

glm::vec3 ToShadowClip(const ShadowFit& fit, const glm::vec3& world) {
    const glm::vec4 c = fit.viewProjection * glm::vec4(world, 1.0f);
    return glm::vec3(c) / c.w;
}

bool InsideClip(const glm::vec3& c) {
    return std::fabs(c.x) <= 1.0f && std::fabs(c.y) <= 1.0f && std::fabs(c.z) <= 1.0f;
}

// Every corner of the view out to the shadow distance lands inside the shadow map's volume.
TEST(FitShadow, HoldsTheWholeViewOutToTheShadowDistance) {
    const ShadowView v = ChaseView();
    const ShadowFit fit = FitShadow(v);
    const float tanV = std::tan(glm::radians(v.fieldOfView) * 0.5f), tanH = tanV * v.aspect;
    for (float depth : {v.nearPlane, v.shadowDistance})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const glm::vec3 local(sx * tanH * depth, sy * tanV * depth, depth);
                const glm::vec3 world = v.cameraPosition + v.cameraRotation * local;
                EXPECT_TRUE(InsideClip(ToShadowClip(fit, world))) << "corner at depth " << depth;
            }
    EXPECT_NEAR(fit.texelSize, 2.0f * fit.radius / 4096.0f, 1e-6f);
}

// A hill between the sun and the view still casts into the map.
TEST(FitShadow, ReachesBackTowardTheSunForCasters) {
    const ShadowView v = ChaseView();
    const ShadowFit fit = FitShadow(v);
    const glm::vec3 caster = fit.center - v.sunDirection * (fit.radius * 1.9f);
    EXPECT_TRUE(InsideClip(ToShadowClip(fit, caster)));
    const glm::vec3 tooFar = fit.center - v.sunDirection * (fit.radius * 2.2f);
    EXPECT_FALSE(InsideClip(ToShadowClip(fit, tooFar)));
}

// As the camera moves a little, a fixed point of the world moves across the map by whole texels
// only, so shadow edges do not crawl.
TEST(FitShadow, MovesInWholeTexelsAsTheCameraMoves) {
    ShadowView v = ChaseView();
    const glm::vec3 point(40.0f, 3.0f, 20.0f);
    const ShadowFit first = FitShadow(v);
    const glm::vec3 a = ToShadowClip(first, point);
    for (const glm::vec3 step : {glm::vec3(0.013f, 0.0f, 0.0f), glm::vec3(0.31f, 0.07f, -0.52f), glm::vec3(2.9f, 0.0f, 1.7f)}) {
        v.cameraPosition += step;
        const ShadowFit moved = FitShadow(v);
        ASSERT_FLOAT_EQ(moved.radius, first.radius);
        const glm::vec3 b = ToShadowClip(moved, point);
        const float texelsX = (b.x - a.x) * 0.5f * 4096.0f, texelsY = (b.y - a.y) * 0.5f * 4096.0f;
        EXPECT_NEAR(texelsX, std::round(texelsX), 0.02f) << "step " << step.x;
        EXPECT_NEAR(texelsY, std::round(texelsY), 0.02f) << "step " << step.x;
    }
}

// Straight down (noon) needs another up vector; the fit still holds the view.
TEST(FitShadow, SunOverheadStillFits) {
    ShadowView v = ChaseView();
    v.sunDirection = {0.0f, -1.0f, 0.0f};
    const ShadowFit fit = FitShadow(v);
    const glm::vec3 ahead = v.cameraPosition + v.cameraRotation * glm::vec3(0, 0, 100);
    const glm::vec3 c = ToShadowClip(fit, ahead);
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    EXPECT_TRUE(InsideClip(c));
}


// With a margin the volume stays put while the camera drifts and turns a little, and it still
// holds every corner of each drifted view; a larger move takes a new volume.
TEST(FitShadow, WithAMarginKeepsItsVolumeWhileTheViewStaysInside) {
    ShadowView v = ChaseView();
    v.margin = 40.0f;
    const ShadowFit first = FitShadow(v);
    EXPECT_GT(first.radius, FitShadow(ChaseView()).radius + 39.0f);
    const float tanV = std::tan(glm::radians(v.fieldOfView) * 0.5f), tanH = tanV * v.aspect;
    int kept = 0;
    struct Drift {
        glm::vec3 move;
        float yaw;
    };
    for (const Drift& d : {Drift{{0.0f, 0.0f, 0.0f}, 0.0f}, Drift{{0.4f, 0.0f, 0.3f}, 0.0f}, Drift{{0.0f, 0.2f, 0.0f}, 0.5f},
                           Drift{{-0.3f, 0.0f, 0.6f}, -0.4f}, Drift{{8.0f, 3.0f, -6.0f}, 4.0f}}) {
        ShadowView moved = v;
        moved.cameraPosition += d.move;
        moved.cameraRotation = Transform::Euler(15.0f, 62.0f + d.yaw, 0.0f);
        const ShadowFit fit = FitShadow(moved);
        if (fit.viewProjection == first.viewProjection) ++kept;
        for (float depth : {moved.nearPlane, moved.shadowDistance})
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) {
                    const glm::vec3 world = moved.cameraPosition + moved.cameraRotation * glm::vec3(sx * tanH * depth, sy * tanV * depth, depth);
                    EXPECT_TRUE(InsideClip(ToShadowClip(fit, world))) << "drift " << d.move.x << " corner at " << depth;
                }
    }
    // Small drifts mostly stay in the first volume (one may cross a step); a volume that moved
    // every frame would keep none of them.
    EXPECT_GE(kept, 3);
    ShadowView far = v;
    far.cameraPosition += glm::vec3(120.0f, 0.0f, 0.0f);
    EXPECT_NE(FitShadow(far).viewProjection, first.viewProjection);
}

} // namespace
} // namespace Mavowing::Engine
