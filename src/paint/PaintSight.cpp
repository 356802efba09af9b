// Aiming: which gliders are in reach and in view, the sight's choice of a glider and of the paper
// point nearest the nose line, the aim point handed to the firing rule, touch picking and the hit
// display's position. The sight is drawn by the HUD.

#include <cmath>
#include <limits>
#include <span>

#include "core/PracticeFlight.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneObject.h"
#include "paint/PaintCourse.h"

namespace Mavowing::Flight {

namespace {
constexpr float NearReach = 6.0f;        // units: closer gliders are not aimed at
constexpr float NoseCone = 0.66f;        // cosine off the nose, about 48.7 degrees
constexpr float SightCone = 0.13f;       // distance to the nose line over distance along it
constexpr float AheadPoint = 65.0f;      // units ahead the free sight aims
} // namespace

// SetPaintSight and PickPaper both skip a rival that fails this test. The index is checked before
// anything is read, so any int may be passed in.
bool PracticeFlight::InPaintView(int i) const {
    if (i < 0 || i >= Rivals || gliders[i] == nullptr || model == nullptr || cam == nullptr) return false;
    // Pilots run one ahead of gliders: rival 0 is pilot 1.
    if (!match.pilots[i + 1].Vulnerable(match.Time)) return false;
    const glm::vec3 d = gliders[i]->Position() - model->Position();
    const float r2 = glm::dot(d, d);
    // The lower bound also keeps the division below away from zero.
    if (r2 < NearReach * NearReach || r2 > PracticeReach * PracticeReach) return false;
    if (glm::dot(model->Forward(), d / std::sqrt(r2)) < NoseCone) return false;
    const glm::vec3 v = cam->WorldToViewportPoint(gliders[i]->Position());
    return v.z > 0.0f && v.x > 0.0f && v.x < 1.0f && v.y > 0.0f && v.y < 1.0f;
}

// A negative request lets the sight choose. With 0 or more, a rival that fails InPaintView leaves
// the sight empty and no other rival is tried.
void PracticeFlight::SetPaintSight(int requested, const glm::vec3& spot) {
    sightTarget = -1;
    if (requested >= 0) {
        if (InPaintView(requested)) {
            sightTarget = requested;
            sightLocal = spot;
        }
        return;
    }
    if (model == nullptr) return;
    const glm::vec3 P = model->Position();
    const glm::vec3 F = model->Forward();
    float limit = SightCone;
    for (int i = 0; i < Rivals; ++i) {
        if (!InPaintView(i)) continue;
        const glm::vec3 d = gliders[i]->Position() - P;
        const float a = glm::dot(F, d);
        const glm::vec3 e = F * a - d;
        // The sideways miss per unit ahead, so the cone widens with distance: 40 units ahead, 0.13
        // allows 5.2 units. InPaintView has already required the rival to be ahead, so `a` is
        // positive.
        const float q = glm::length(e) / a;
        if (!(q < limit)) continue;
        sightTarget = i;
        // Narrowing the limit at each accepted rival leaves the smallest ratio at the end; on a
        // tie the earlier index stays.
        limit = q;
        // `e` leads from the glider to the nearest point of the nose line; that point is taken
        // into the glider's frame and moved onto the paper.
        sightLocal = PaintCourse::NearestFold(foldFaces, gliders[i]->InverseTransformPoint(gliders[i]->Position() + e));
    }
}

glm::vec3 PracticeFlight::AimPoint() const {
    // The spot is kept in the glider's own frame, so the aim point follows as the glider moves and
    // turns.
    if (sightTarget >= 0 && gliders[sightTarget] != nullptr) return gliders[sightTarget]->TransformPoint(sightLocal);
    if (model == nullptr) return Run().Position() + Run().Forward() * AheadPoint;
    return model->Position() + model->Forward() * AheadPoint;
}

bool PracticeFlight::PickPaper(float x, float y, float scale, int& target, glm::vec3& local) const {
    target = -1;
    local = glm::vec3(0.0f);
    if (cam == nullptr) return false;
    float best = std::numeric_limits<float>::infinity();
    const float reach = 23.0f * scale;
    for (int i = 0; i < Rivals; ++i) {
        if (!InPaintView(i)) continue;
        Engine::SceneObject* g = gliders[i];
        const glm::vec3 c = cam->WorldToScreenPoint(g->Position());
        const glm::vec3 l = cam->WorldToScreenPoint(g->TransformPoint(glm::vec3(-0.53f, 0.095f, -0.39f)));
        const glm::vec3 r = cam->WorldToScreenPoint(g->TransformPoint(glm::vec3(0.53f, 0.095f, -0.39f)));
        const float span = glm::length(glm::vec2(l) - glm::vec2(r));
        // A rough circle first: with scale 1 and the wing points 80 pixels apart it is 7 + 44 = 51
        // pixels, and a glider drawn small still gets 23.
        const float R = std::max(reach, 7.0f * scale + 0.55f * span);
        if (glm::length(glm::vec2(c) - glm::vec2(x, y)) > R) continue;
        // The touch has no depth of its own, so it borrows the glider's.
        const glm::vec3 world = cam->ScreenToWorldPoint(glm::vec3(x, y, c.z));
        const glm::vec3 onPaper = PaintCourse::NearestFold(foldFaces, g->InverseTransformPoint(world));
        const glm::vec3 seen = cam->WorldToScreenPoint(g->TransformPoint(onPaper));
        const glm::vec2 gap = glm::vec2(seen) - glm::vec2(x, y);
        const float D = glm::dot(gap, gap);
        // Passing the rough circle is not enough: the paper point itself must lie within `reach`
        // of the touch.
        if (D > best || D > reach * reach) continue;
        target = i;
        local = onPaper;
        best = D;
    }
    return target >= 0;
}

bool PracticeFlight::VisibleImpact() const {
    if (!(hitFlash > 0.0f) || lastImpactTarget < 0 || cam == nullptr || gliders[lastImpactTarget] == nullptr) return false;
    const glm::vec3 v = cam->WorldToViewportPoint(gliders[lastImpactTarget]->TransformPoint(lastImpactSpot));
    return v.z > cam->nearClip && v.x > 0.035f && v.x < 0.965f && v.y > 0.05f && v.y < 0.95f;
}

glm::vec3 PracticeFlight::DisplayedSight() const {
    // VisibleImpact has already checked the index and the pointer used here.
    if (VisibleImpact()) return gliders[lastImpactTarget]->TransformPoint(lastImpactSpot);
    return AimPoint();
}

} // namespace Mavowing::Flight
