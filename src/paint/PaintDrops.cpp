// The local pilot's paint: drops fired from the two sleeves that fly a true ballistic arc, the
// flecks they throw, the splashes they leave on the valley, and the watercolour meshes they share.
// Every object comes from a pool made at creation; nothing is made or destroyed in flight.

#include <algorithm>
#include <cmath>
#include <span>

#include "core/PracticeFlight.h"
#include "engine/app/Application.h"
#include "engine/assets/Assets.h"
#include "engine/input/Input.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/RaycastHit.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshRenderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Texture.h"
#include "engine/scene/Transform.h"
#include "paint/PaintCourse.h"
#include "sim/Mathf.h"

namespace Mavowing::Flight {

using Engine::Transform::AngleAxis;
using Engine::Transform::FromToRotation;
using Engine::Transform::LookRotation;

namespace {

constexpr glm::vec3 WorldUp{0.0f, 1.0f, 0.0f};
constexpr float MuzzleBoost = 98.0f;   // units/s a drop leaves faster than the glider flies
constexpr float LeadCap = 0.55f;       // s: the farthest ahead a drop leads its target
// A cast that fills this buffer may have had more to report, so SceneryHit then adds a plain ray.
constexpr int ContactBuffer = 8;       // building contacts kept per sphere cast

// Looks along v, or keeps the object's rotation when v is too short to give a direction.
void Face(Engine::SceneObject* o, const glm::vec3& v) {
    // The test is on the squared length, so directions shorter than 0.00001 are skipped;
    // normalising a zero vector would give a rotation of NaNs.
    if (glm::dot(v, v) > 1e-10f) o->SetRotation(LookRotation(glm::normalize(v), WorldUp));
}

} // namespace

// ---- meshes and pooled objects ---------------------------------------------------------------

std::shared_ptr<Engine::Mesh> PracticeFlight::InkMesh(bool flat) {
    // Builds rings + 1 circles of 22 points and joins neighbours with two triangles per cell: 66
    // points and 88 triangles for the blot, 154 and 264 for the drop. Where the radius falls to
    // zero, the whole circle sits on one point, which closes the shape without a separate cap.
    const int rings = flat ? 2 : 6;
    constexpr int Around = 22;
    auto mesh = std::make_shared<Engine::Mesh>(flat ? "Watercolour blot" : "Watercolour drop");
    mesh->positions.reserve(static_cast<size_t>((rings + 1) * Around));
    for (int i = 0; i <= rings; ++i) {
        const float c = static_cast<float>(i) / static_cast<float>(rings);
        for (int j = 0; j < Around; ++j) {
            const float a = 2.0f * Mathf::Pi * static_cast<float>(j) / Around;
            if (flat) {
                // The sine terms have whole-number frequencies, so the wavy rim meets itself after
                // a full turn. Its radius stays within 0.7 to 1.3, and the centre stands 0.045
                // above the rim.
                const float h = c * (1.0f + 0.17f * std::sin(5.0f * a + 0.7f) + 0.13f * std::sin(8.0f * a));
                mesh->positions.emplace_back(std::cos(a) * h, 0.045f * (1.0f - c), std::sin(a) * h);
            } else {
                // The sine closes both ends and the second factor puts more of the bulk toward +z,
                // the end that Face turns along the flight.
                const float h = std::sin(Mathf::Pi * c) * (0.48f + 0.73f * c);
                mesh->positions.emplace_back(std::cos(a) * h, std::sin(a) * h, 2.0f * (c - 0.5f));
            }
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < Around; ++j) {
            const auto r = static_cast<std::uint32_t>(Around * i + j);
            // The remainder joins the last column to the first: at i = 0, j = 21 the cell uses
            // points 21, 0, 43 and 22.
            const auto t = static_cast<std::uint32_t>(Around * i + (j + 1) % Around);
            mesh->indices.insert(mesh->indices.end(), {r, t, r + Around, t, t + Around, r + Around});
        }
    }
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    return mesh;
}

// Makes one hidden pool object. It starts with dyes[0], so SetupPaint has to create the dyes and
// the shared mesh before it calls this.
Engine::SceneObject* PracticeFlight::PaintVisual(const char* title, const std::shared_ptr<Engine::Mesh>& mesh) {
    Engine::Scene& scene = *GetScene();
    Engine::SceneObject* o = scene.CreateObject(title, Object());
    Engine::MeshRenderer* renderer = scene.AddMeshRenderer(o);
    renderer->mesh = mesh;
    renderer->SetMaterial(dyes[0]);
    renderer->castShadows = false;
    o->SetActive(false);
    return o;
}

// ---- set-up and reset ------------------------------------------------------------------------

void PracticeFlight::SetupPaint() {
    paintSight = assets->HasTexture("PaintSight") ? assets->GetTexture("PaintSight") : nullptr;
    auto ink = assets->GetShader("WatercolourInk");
    auto wash = assets->GetShader("SceneryWash");
    for (int i = 0; i < 2; ++i) {
        // These four materials are shared by the pooled objects, so changing a colour on one of
        // them changes everything that wears it.
        dyes[i] = std::make_shared<Engine::Material>(ink);
        dyes[i]->name = i == 0 ? "Watercolour ink 0" : "Watercolour ink 1";
        dyes[i]->SetColor(ColorId, Dyes[i]);
        washes[i] = std::make_shared<Engine::Material>(wash);
        washes[i]->name = i == 0 ? "Watercolour wash 0" : "Watercolour wash 1";
        washes[i]->SetColor(ColorId, Dyes[i]);
    }
    dropMesh = InkMesh(false);
    blotMesh = InkMesh(true);
    for (Drop& d : drops) d.visual = PaintVisual("Flying paint", dropMesh);
    for (Engine::SceneObject*& s : spatters) s = PaintVisual("Paint splash", blotMesh);
    for (Drop& f : spray) f.visual = PaintVisual("Loose watercolour fleck", dropMesh);

    BuildGliders();
    // Each glider's paper shows its own stain.
    const int pigment = Engine::PropertyId("_Pigment");
    for (int i = 0; i < Rivals; ++i)
        if (gliderStock[i]) gliderStock[i]->SetTexture(pigment, paper[i].texture);
    SetupFeedback();
}

// Puts every pool back to rest and the gliders at their places; `launch` decides whether the
// gliders are shown. A life of zero marks a drop or fleck as free, and hiding the visual goes with
// it.
void PracticeFlight::ResetPaint(bool launch) {
    Me().ammo = PitMatch::MaxAmmo;
    reloadDelay = hitFlash = 0.0f;
    nextDrop = nextSpatter = nextFleck = 0;
    // -1 stands for no target in both the sight and the queued tap.
    sightTarget = queuedTarget = -1;
    tapQueued = false;
    lastImpactTarget = -1;
    dropsFired = 0;
    ResetFeedback();
    for (Drop& d : drops) {
        d.life = 0.0f;
        if (d.visual) d.visual->SetActive(false);
    }
    for (Drop& f : spray) {
        f.life = 0.0f;
        if (f.visual) f.visual->SetActive(false);
    }
    for (Engine::SceneObject* s : spatters)
        if (s) s->SetActive(false);
    for (int i = 0; i < Rivals; ++i) {
        Engine::SceneObject* g = gliders[i];
        if (g == nullptr) continue;
        g->SetActive(launch);
        // The glider is placed first and the old pose read from the result, so the two agree and a
        // jump from an earlier run does not count as motion.
        MoveGlider(i);
        oldGliders[i] = g->Position();
        oldRotations[i] = g->Rotation();
        oldScale[i] = g->LocalScale();
        paper[i].Clear();
        if (gliderStock[i]) gliderStock[i]->SetVector(WetId, glm::vec4(0.0f));
    }
}

// ---- the paint step of a frame ---------------------------------------------------------------

void PracticeFlight::UpdatePaint(float dt) {
    // Order matters here: the gliders move and leave their old poses behind, drops are then swept
    // against both poses, and firing comes last. A new drop therefore makes its first move in the
    // next step.
    if (Run().State() != FlightRun::Flying) return;
    lastPaintStep = dt;

    // 1.-2.
    hitFlash = std::max(0.0f, hitFlash - dt);
    AdvanceFeedback(dt);
    for (int i = 0; i < Rivals; ++i) {
        Engine::SceneObject* g = gliders[i];
        if (g == nullptr) continue;
        // The pose has to be saved before MoveGlider changes it; AdvanceDrop needs it for the
        // start of the step, and FirePaint for the glider's motion.
        oldGliders[i] = g->Position();
        oldRotations[i] = g->Rotation();
        oldScale[i] = g->LocalScale();
        MoveGlider(i);
        paper[i].Soak(dt);
    }

    // 3.-4. Flecks fall, drops fly.
    for (Drop& f : spray) {
        if (!(f.life > 0.0f)) continue;
        f.life -= dt;
        if (f.life <= 0.0f) {
            f.visual->SetActive(false);
            continue;
        }
        // Flecks are decoration: they fall under their own gentler pull of 12 units/s² and are
        // tested against nothing.
        f.velocity.y -= 12.0f * dt;
        f.visual->SetPosition(f.visual->Position() + f.velocity * dt);
    }
    for (Drop& d : drops)
        if (d.life > 0.0f) AdvanceDrop(d, dt);

    // 5.
    if (!Me().CanFly()) {
        // Paint already in the air has moved above, so a pilot who cannot fly stops only new
        // shots. Dropping the tap keeps it from firing once flying is possible again.
        tapQueued = false;
        sightTarget = -1;
        return;
    }
    // 6. Online shots come from the room service; the sight still locks and holds (rooms/).
    if (Online()) {
        NetPaintSight();
        return;
    }

    // 7.-9. The fire key: a press waits for the reload, a held key fires at every interval.
    reloadDelay = std::max(0.0f, reloadDelay - dt);
    Engine::Input& in = app->GetInput();
    // Touch screens fire from the paint finger (the button or a tap on a rival); the keyboard from
    // F, and a game controller from its A button.
    const bool keys = !coursePreview && !mobileControls;
    const bool press = mobileControls ? controls.ConsumePaintPress()
                                      : keys && (in.GetKeyDown(Engine::Key::F) || in.GetPadButtonDown(Engine::PadButton::A));
    const bool held = mobileControls ? controls.Painting()
                                     : keys && (in.GetKey(Engine::Key::F) || in.GetPadButton(Engine::PadButton::A));
    if (press) {
        // The target and spot are stored with the press, so a tap made during the reload still
        // goes to what was tapped, even if the finger has moved on. Keys and pads name no target
        // and store -1.
        tapQueued = true;
        queuedTarget = mobileControls ? controls.PaintTarget : -1;
        queuedSpot = mobileControls ? controls.PaintSpot : glm::vec3(0.0f);
    }
    // A waiting tap comes before a finger that is still held down; with neither, or with keys, the
    // request stays -1.
    int requested = -1;
    glm::vec3 spot = controls.PaintSpot;
    if (tapQueued) requested = queuedTarget, spot = queuedSpot;
    else if (held && mobileControls) requested = controls.PaintTarget;
    SetPaintSight(requested, spot);

    // 10.
    if ((held || tapQueued) && reloadDelay <= 0.0f) {
        // A shot at a named target needs the sight to hold one, while a request of -1 fires
        // freely. Either way the tap is spent and the reload restarts. The delay is set afresh
        // rather than carried over, so at 60 frames a second a held key fires every 11 frames,
        // about 0.183 s.
        if (requested < 0 || sightTarget >= 0) FirePaint();
        tapQueued = false;
        reloadDelay = PaintCourse::Interval;
    }
}

void PracticeFlight::FirePaint() {
    PitMatch::Pilot& me = Me();
    if (!Online() && me.ammo < 1) return;
    // The sleeves take turns by the count of drops used: a full load gives side 0, one drop fewer
    // gives side 1. Adding 2 before the second remainder keeps the result at 0 or 1 even if the
    // ammunition exceeds MaxAmmo, where C++ would give -1; side is an array index.
    const int side = ((PitMatch::MaxAmmo - me.ammo) % 2 + 2) % 2; // online ammunition comes from the service
    if (!Online() && !match.Shoot(me)) return;
    PaintReleased(side);
    dropsFired += 1;

    // The pool is a ring: the slot fired longest ago is taken again, even if its drop is still
    // flying.
    Drop& drop = drops[nextDrop];
    nextDrop = (nextDrop + 1) % DropCount;

    const glm::vec3 muzzle =
        model != nullptr ? model->TransformPoint(glm::vec3(side == 0 ? -0.316f : 0.316f, -0.045f, 0.125f)) : me.Pos();
    glm::vec3 aim = AimPoint();
    const float speed = Run().Speed() + MuzzleBoost;
    // Straight-line flight time to the aim point before any lead; both the lead and the lift below
    // are based on it.
    const float t = glm::length(aim - muzzle) / speed;

    // Lead a held glider by its motion over the last paint step, measured against the time that
    // motion took (the game step, slowed or not), with a small scatter from drop to drop.
    if (sightTarget >= 0 && gliders[sightTarget] != nullptr) {
        Engine::SceneObject* g = gliders[sightTarget];
        // The lower bound keeps a step of zero from dividing the motion by zero.
        const float took = Mathf::Clamp(lastPaintStep, 0.001f, MaxStep);
        const float w = 0.27f * std::sin(2.4f * static_cast<float>(me.ammo));
        // With a glider that moved 0.5 units in a step of 0.02 s and a flight of 0.4 s, the lead
        // is 0.5 * 0.4 / 0.02 = 10 units. A flight of 0.8 s is cut to LeadCap and leads by 13.75.
        // The scatter shifts the aim by at most 0.27 along the glider's right axis.
        aim += (g->Position() - oldGliders[sightTarget]) * (std::min(t, LeadCap) / took) + w * g->Right();
    }

    const glm::vec3 to = aim - muzzle;
    const float length = glm::length(to);
    const glm::vec3 d = length > 0.00001f ? to / length : glm::vec3(0.0f);
    drop.life = DropLife;
    drop.hue = 0;
    // The added lift raises the drop by 0.5 * DropGravity * t² over t seconds, exactly what
    // gravity takes away in that time. The arc therefore returns to the straight muzzle line after
    // t seconds.
    drop.velocity = d * speed + glm::vec3(0.0f, 0.5f * DropGravity * t, 0.0f);
    drop.visual->SetPosition(muzzle);
    Face(drop.visual, d);
    drop.visual->SetLocalScale(glm::vec3(0.49f, 0.49f, 1.32f));
    drop.visual->meshRenderer->SetMaterial(dyes[side]);
    drop.visual->SetActive(true);
}

// Pitch and pan differ between the sleeves, so alternating shots sound from left and right.
void PracticeFlight::PaintReleased(int side) {
    nozzlePulse[side] = 1.0f;
    PlayPigment(pump.get(), 0.55f, side == 0 ? 0.97f : 1.07f, side == 0 ? -0.26f : 0.26f);
}

// ---- a drop's flight -------------------------------------------------------------------------

void PracticeFlight::AdvanceDrop(Drop& drop, float dt) {
    const glm::vec3 P = drop.visual->Position();
    // This is the exact path under constant gravity, so the arc does not depend on the frame rate.
    // It needs the velocity from the start of the step, which is why gravity is taken off the
    // velocity afterwards.
    const glm::vec3 D = drop.velocity * dt - glm::vec3(0.0f, 0.5f * DropGravity * dt * dt, 0.0f);
    drop.velocity.y -= DropGravity * dt;

    glm::vec3 normal;
    const float s = SceneryHit(P, D, normal);
    // Scenery sets the limit first, so paper counts only when the drop reaches it sooner; among
    // several gliders the earliest touch wins.
    float best = s;
    int target = -1;
    glm::vec3 spot(0.0f);
    for (int j = 0; j < Rivals; ++j) {
        Engine::SceneObject* g = gliders[j];
        if (g == nullptr || !match.pilots[j + 1].Alive()) continue;
        // The start is expressed in the glider's old pose and the end in its new one, so the
        // segment holds the motion of both. A glider that flies through a nearly still drop is hit
        // as well.
        glm::vec3 start = glm::inverse(oldRotations[j]) * (P - oldGliders[j]);
        start /= glm::vec3(oldScale[j].x, GliderScale, GliderScale);
        const glm::vec3 end = g->InverseTransformPoint(P + D);
        float u = 0.0f;
        glm::vec3 h(0.0f);
        if (PaintCourse::TouchesPaper(start, end, foldFaces, u, h) && u < best) {
            best = u;
            target = j;
            spot = h;
        }
    }

    // Fractions above 1 mean that nothing was met in this step, and SceneryHit answers 2 for that.
    if (best > 1.0f) {
        drop.visual->SetPosition(P + D);
        Face(drop.visual, drop.velocity);
        drop.life -= dt;
        if (drop.life <= 0.0f) drop.visual->SetActive(false);
        return;
    }
    // The drop is retired before the outcome is sorted out, so each return below leaves its slot
    // free.
    drop.life = 0.0f;
    drop.visual->SetActive(false);
    if (target < 0) {
        const glm::vec3 X = P + D * s;
        Splash(X, normal, drop.hue);
        ScatterInk(X, normal, drop.hue);
        return;
    }
    if (Online()) return; // the room service's hit event does the rest
    // When the match refuses the hit, the drop simply vanishes: no stain, count, sound or flecks.
    if (!match.PaintHit(match.pilots[target + 1], &Me())) return;
    const bool overlap = paper[target].Dab(spot.x, spot.y, spot.z, drop.hue);
    // This comparison has to come before lastImpactTarget is overwritten; the mix tag's time
    // restarts only when another glider is hit.
    if (target != lastImpactTarget) mixTagTime = 0.0f;
    lastImpactTarget = target;
    lastImpactSpot = spot;
    paintHits += 1;
    PaperImpact(target, spot, drop.hue, overlap);
    Engine::SceneObject* g = gliders[target];
    if (gliderStock[target])
        gliderStock[target]->SetVector(WetId, glm::vec4(spot.x, spot.z, GetScene()->time, 1.0f));
    // The spot is in model units, so it goes through the glider's present pose to give the flecks
    // a world position.
    ScatterInk(g->TransformPoint(spot), g->Up(), drop.hue);
    hitFlash = HitFlashDuration;
}

// ---- the valley test -------------------------------------------------------------------------

float PracticeFlight::SceneryHit(const glm::vec3& a, const glm::vec3& delta, glm::vec3& normal) const {
    // The answer is the fraction of delta at the first contact, from 0 to 1; 2 lies beyond every
    // real fraction and means no contact. The normal is upright unless a contact replaces it.
    float result = 2.0f;
    normal = WorldUp;

    // 1. Ground and water, by bisection on the fraction.
    const glm::vec3 end = a + delta;
    if (end.y <= Surface(end)) {
        // `high` stays at a point on or under the surface while the gap halves six times, down to
        // 1/64 of the step. For a step of 1.6 units that is 0.025 units, and returning `high` puts
        // the contact at or just below the surface.
        float low = 0.0f;
        float high = 1.0f;
        for (int i = 0; i < 6; ++i) {
            const float mid = 0.5f * (low + high);
            const glm::vec3 p = a + delta * mid;
            if (p.y > Surface(p)) low = mid;
            else high = mid;
        }
        result = high;
        const glm::vec3 at = a + delta * high;
        // Slope from heights one unit to either side; the 2 in y matches that spacing. Ground
        // rising one unit per unit along x gives (-2, 2, 0), a normal leaning 45 degrees away from
        // the climb.
        const glm::vec3 n(Surface(at - glm::vec3(1, 0, 0)) - Surface(at + glm::vec3(1, 0, 0)), 2.0f,
                          Surface(at - glm::vec3(0, 0, 1)) - Surface(at + glm::vec3(0, 0, 1)));
        const float l = glm::length(n);
        normal = l > 0.0f ? n / l : glm::vec3(0.0f);
    }

    // 2. Buildings, when the valley has a collider for them.
    const Engine::MeshCollider* buildingsCollider = sceneryCollider;
    if (buildingsCollider == nullptr || !buildingsCollider->Valid()) return result;
    const float length = glm::length(delta);
    // The fractions below divide by this length.
    if (length <= 0.001f) return result;
    const Engine::Bounds& bounds = buildingsCollider->GetBounds();
    // A step wholly above the top of the buildings, radius included, cannot touch them, which
    // saves the casts.
    if (std::min(a.y, end.y) > bounds.Max().y + PaintRadius) return result;
    const glm::vec3 direction = delta / length;
    bool found = false;
    bool full = false;
    if (const Engine::Physics* world = buildingsCollider->World()) {
        std::array<Engine::RaycastHit, ContactBuffer> contacts{};
        const int n = world->SphereCast(a, PaintRadius, direction, length, std::span<Engine::RaycastHit>(contacts),
                                        Engine::LayerBit(buildingsCollider->layer));
        full = n >= ContactBuffer;
        for (int i = 0; i < n; ++i) {
            // The layer may hold other colliders, and their contacts are not buildings.
            if (contacts[i].collider != buildingsCollider) continue;
            found = true;
            // Distance becomes a fraction of the step, so it can be compared with the ground's
            // result and the nearer one kept.
            const float f = contacts[i].distance / length;
            if (f < result) {
                result = f;
                normal = contacts[i].normal;
            }
        }
    }
    // The sphere's answer is final only if it found a building and had room to spare. With no
    // contact, no physics world or a full buffer, the ray below checks the centre line and
    // replaces the result only when it is nearer.
    if (found && !full) return result;
    Engine::RaycastHit hit;
    if (buildingsCollider->Raycast(Engine::Ray{a, direction}, length, hit)) {
        const float f = hit.distance / length;
        if (f < result) {
            result = f;
            normal = hit.normal;
        }
    }
    return result;
}

// ---- splashes and flecks ---------------------------------------------------------------------

void PracticeFlight::Splash(const glm::vec3& at, const glm::vec3& normal, int hue) {
    nextSpatter = (nextSpatter + 1) % SpatterCount;
    Engine::SceneObject* s = spatters[nextSpatter];
    // The blot is first spun about its own up axis, then tilted onto the surface. The spin grows
    // by 67 degrees per slot, so successive blots do not show the same outline.
    const glm::quat turn = FromToRotation(WorldUp, normal) * AngleAxis(67.0f * static_cast<float>(nextSpatter), WorldUp);
    // The small lift along the normal keeps the flat blot from sinking into or flickering against
    // the surface.
    s->SetPositionAndRotation(at + 0.09f * normal, turn);
    s->SetLocalScale(glm::vec3(1.32f));
    s->meshRenderer->SetMaterial(washes[hue]);
    s->SetActive(true);
}

// Throws six flecks from the ring-shaped pool, reusing the oldest ones. The burst is laid out
// around the y axis and then turned so that it rises along `up`.
void PracticeFlight::ScatterInk(const glm::vec3& at, const glm::vec3& up, int hue) {
    const glm::quat r = FromToRotation(WorldUp, up);
    const float b = 0.91f * static_cast<float>(nextFleck);
    const glm::vec3 origin = at + 0.1f * up;
    for (int i = 0; i < 6; ++i) {
        Drop& f = spray[nextFleck];
        nextFleck = (nextFleck + 1) % FleckCount;
        const float fi = static_cast<float>(i);
        // Steps of 2.4 radians, about 137.5 degrees, spread the flecks round the circle, and the
        // start angle b shifts with the pool position.
        const float theta = b + 2.4f * fi;
        f.velocity = r * glm::vec3((3.0f + 0.7f * fi) * std::cos(theta), 3.0f + 0.62f * fi, (4.0f + 0.55f * fi) * std::sin(theta));
        // Lives run from 0.25 to 0.375 s, so the burst thins out instead of vanishing at once.
        f.life = 0.25f + 0.025f * fi;
        f.hue = hue;
        const float g = 0.17f + 0.065f * static_cast<float>(i % 3);
        f.visual->SetPosition(origin);
        // The direction is set once here; UpdatePaint moves a fleck without turning it.
        Face(f.visual, f.velocity);
        f.visual->SetLocalScale(glm::vec3(g, g, g * (1.65f + 0.22f * static_cast<float>(i % 3))));
        f.visual->meshRenderer->SetMaterial(dyes[hue]);
        f.visual->SetActive(true);
    }
}

} // namespace Mavowing::Flight
