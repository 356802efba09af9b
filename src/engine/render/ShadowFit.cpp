#include "engine/render/ShadowFit.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace Mavowing::Engine {

ShadowFit FitShadow(const ShadowView& v) {
    ShadowFit fit;
    const float nearD = std::max(v.nearPlane, 0.001f);
    const float farD = std::max(v.shadowDistance, nearD + 0.001f);
    const float tanV = std::tan(glm::radians(std::clamp(v.fieldOfView, 1.0f, 179.0f)) * 0.5f);
    const float tanH = tanV * std::max(v.aspect, 0.01f);

    // The sphere around the slice [near, far] of the view: its centre lies on the view axis at the
    // distance that is equally far from the near and the far corners (clamped into the slice).
    const float k2 = tanH * tanH + tanV * tanV; // squared corner spread per unit of depth
    float centerDepth = 0.5f * (nearD + farD) * (1.0f + k2);
    centerDepth = std::min(centerDepth, farD);
    auto cornerDistance2 = [&](float depth) {
        const float dz = depth - centerDepth;
        return dz * dz + depth * depth * k2;
    };
    float radius = std::sqrt(std::max(cornerDistance2(nearD), cornerDistance2(farD)));
    // Quantised so that small changes of the view do not change the texel size.
    radius = std::ceil(radius * 16.0f) / 16.0f;

    const glm::vec3 forward = v.cameraRotation * glm::vec3(0.0f, 0.0f, 1.0f);
    glm::vec3 center = v.cameraPosition + forward * centerDepth;

    glm::vec3 dir = glm::length(v.sunDirection) > 0.0f ? glm::normalize(v.sunDirection) : glm::vec3(0, -1, 0);
    glm::vec3 up = std::fabs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);

    // Snap the centre to whole texels in the sun's frame (the rotation alone, about the origin),
    // or with a margin to whole margin steps (themselves whole texels) along all three axes, so a
    // view that moves less than a step keeps the same volume. Flooring keeps the view's sphere
    // inside: it lies at most one step ahead of the snapped centre on each axis.
    const int resolution = std::max(v.resolution, 16);
    const float margin = std::max(v.margin, 0.0f);
    radius += margin;
    const float texel = 2.0f * radius / static_cast<float>(resolution);
    const float step = margin > 0.0f ? std::max(std::floor(margin / texel), 1.0f) * texel : texel;
    const glm::mat4 rotation = glm::lookAt(glm::vec3(0.0f), dir, up);
    glm::vec3 local = glm::vec3(rotation * glm::vec4(center, 1.0f));
    local.x = std::floor(local.x / step) * step;
    local.y = std::floor(local.y / step) * step;
    if (margin > 0.0f) local.z = std::floor(local.z / step) * step;
    center = glm::vec3(glm::inverse(rotation) * glm::vec4(local, 1.0f));

    const float reach = v.casterReach > 0.0f ? v.casterReach : radius;
    const glm::vec3 eye = center - dir * (radius + reach);
    fit.view = glm::lookAt(eye, center, up);
    fit.depthRange = 2.0f * radius + reach;
    fit.projection = glm::ortho(-radius, radius, -radius, radius, 0.0f, fit.depthRange);
    fit.viewProjection = fit.projection * fit.view;
    fit.texelSize = texel;
    fit.center = center;
    fit.radius = radius;
    return fit;
}

} // namespace Mavowing::Engine
