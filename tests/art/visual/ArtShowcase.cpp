/*
 * Builds a small scene around the valley's ground and river, then steps a camera through a fixed
 * table of views as game time passes. Positions come from pure functions of place and time, so the
 * scene and a test can work out the same world points independently. Awake creates the lights,
 * meshes, gliders and camera; Update then picks the view, moves the rival round its circle and
 * refreshes the glider's per-slot shader values. Awake has to run first, because Update uses the
 * object pointers it stores without checking them.
 */
#include "art/visual/ArtShowcase.h"

#include <cmath>

#include "art/FlightArt.h"
#include "core/PracticeFlight.h"
#include "engine/app/Time.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"
#include "engine/scene/Transform.h"
#include "sim/Valley.h"
#include "valley/RiverReflection.h"
#include "valley/ScenicMesh.h"
#include "valley/ValleyMeshes.h"

namespace Mavowing::Flight::ArtShowcase {

namespace {

using glm::vec2;
using glm::vec3;
using glm::vec4;

constexpr float GliderZ = 80.0f;    // an open meadow on the left bank
constexpr float GliderBank = 28.0f; // beyond the left bank
constexpr float FixtureZ = 20.0f;
constexpr float RivalRadius = 12.0f;   // world units
// With the radius of 12 this gives 12 * 0.8 = 9.6 world units per second, and one lap in 2 pi /
// 0.8, about 7.85 seconds.
constexpr float RivalTurnRate = 0.8f;  // radians per second

vec3 RivalCentre() { return GliderPosition() + vec3(40.0f, 12.0f, 60.0f); }

// A print of the chalet atlas, as the villages lay them: white, second channel (1, 0).
void Print(ScenicMesh& m, const vec3& a, const vec3& b, const vec3& c, const vec3& d, int column, int row,
           const vec3& normal) {
    // The atlas is 2 by 2 cells. Each edge is pulled in by 0.009 of a cell to keep sampling off
    // the neighbouring print: column 1 runs from 0.5045 to 0.9955.
    const float ua = (column + 0.009f) / 2, ub = (column + 0.991f) / 2, va = (row + 0.009f) / 2, vb = (row + 0.991f) / 2;
    const vec4 white(1.0f);
    const int ia = m.Vertex(a, normal, white, {ua, va}, {1, 0});
    const int ib = m.Vertex(b, normal, white, {ub, va}, {1, 0});
    const int ic = m.Vertex(c, normal, white, {ub, vb}, {1, 0});
    const int id = m.Vertex(d, normal, white, {ua, vb}, {1, 0});
    // Corners may come in either turning order. The triangles are emitted so that the cross
    // product of their edges agrees with the given normal, which lets House list its walls and
    // both roof slopes without minding the winding. The four corners must still go round the quad,
    // since a-c is its diagonal.
    if (glm::dot(glm::cross(b - a, c - a), normal) >= 0) {
        m.Indices(ia, ib, ic);
        m.Indices(ia, ic, id);
    } else {
        m.Indices(ia, ic, ib);
        m.Indices(ia, id, ic);
    }
}

// A chalet standing on p, ridge along z.
void House(ScenicMesh& m, ScenicMesh& shade, const vec3& p, float w, float l, float h, int style) {
    // The walls start 0.25 below p, so a slight fall in the ground does not open a gap under them.
    const float x0 = p.x - w / 2, x1 = p.x + w / 2, z0 = p.z - l / 2, z1 = p.z + l / 2, y0 = p.y - 0.25f, y1 = p.y + h;
    Print(m, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, 1, 1, {1, 0, 0});
    Print(m, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, 1, 1, {-1, 0, 0});
    Print(m, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, 0, 1, {0, 0, -1});
    Print(m, {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, 0, 1, {0, 0, 1});
    const vec4 gable = style % 3 == 0 ? Valley::Ink("DCB970") : Valley::Ink("F5EDDA");
    // For w = 6.5 and h = 4.2 the ridge stands 4.2 + 2.665 = 6.865 above p.
    const float ridge = y1 + 0.41f * w;
    m.Tri({x0, y1, z0}, {x1, y1, z0}, {p.x, ridge, z0}, gable, {0, 0, -1});
    m.Tri({x1, y1, z1}, {x0, y1, z1}, {p.x, ridge, z1}, gable, {0, 0, 1});
    const int column = style % 3 == 0 ? 1 : 0;
    // The roof overhangs the walls by this much on all sides. Its eaves sit 0.2 below the wall top
    // but further out, so the slope still clears the wall: with w = 6.5 it passes about 0.18 above
    // the wall's top edge.
    const float e = 0.5f;
    for (float s : {-1.0f, 1.0f}) {
        const vec3 eaveA(p.x + s * (w / 2 + e), y1 - 0.2f, z0 - e), eaveB(p.x + s * (w / 2 + e), y1 - 0.2f, z1 + e);
        const vec3 ridgeB(p.x, ridge, z1 + e), ridgeA(p.x, ridge, z0 - e);
        // The slope's outward normal: up and away from the ridge on this side.
        const vec3 n = glm::normalize(vec3(s * (ridge - y1 + 0.2f), w / 2 + e, 0.0f));
        Print(m, eaveA, eaveB, ridgeB, ridgeA, column, 0, n);
    }
    // The soft blob under it, pushed away from the sun.
    const vec2 shift = vec2(0.7f, 0.36f) * 1.2f * h;
    std::array<int, 8> inner{}, outer{};
    for (int k = 0; k < 8; ++k) {
        const float a = glm::radians(45.0f * k);
        // Scaling by 1.38 and clamping squares off the circle: the axis points clamp to 1 and the
        // diagonals reach 0.976. The eight points thus trace almost the house's rectangle, 0.52
        // instead of 0.5 of its size from the middle.
        vec2 v(glm::clamp(1.38f * std::cos(a), -1.0f, 1.0f) * 0.52f * w, glm::clamp(1.38f * std::sin(a), -1.0f, 1.0f) * 0.52f * l);
        // Only points on the side away from the sun move, so the blob stretches from the walls
        // instead of sliding off them. The shift lengthens v along the sun's direction, so v
        // cannot become zero before the normalize below.
        if (0.7f * v.x + 0.36f * v.y > 0) v += shift;
        const vec2 dir = glm::normalize(v);
        inner[k] = shade.Vertex(Valley::Point(p.x + v.x, p.z + v.y, 0.2f), {0, 1, 0}, vec4(1), {0, 0}, {1, 0});
        // The outer ring has zero colour and alpha against the inner ring's one, so interpolation
        // across the 0.95 wide rim gives the soft edge.
        outer[k] = shade.Vertex(Valley::Point(p.x + v.x + 0.95f * dir.x, p.z + v.y + 0.95f * dir.y, 0.2f), {0, 1, 0}, vec4(0),
                                {0, 0}, {1, 0});
    }
    const int centre = shade.Vertex(Valley::Point(p.x, p.z, 0.2f), {0, 1, 0}, vec4(1), {0, 0}, {1, 0});
    for (int k = 0; k < 8; ++k) {
        // The wrap joins the last segment to the first, closing both the inner fan and the rim.
        const int n = (k + 1) % 8;
        shade.Indices(inner[k], centre, inner[n]);
        shade.Indices(inner[k], inner[n], outer[n]);
        shade.Indices(inner[k], outer[n], outer[k]);
    }
}

// Maps a corner in 0..1 to one cell of a sheet with three columns and two rows. Species 0 to 2
// take the upper half of v and 3 to 5 the lower; a higher number would leave the sheet. Species 4
// at (0, 0) gives u = 1.002 / 3 = 0.334 and v = 0.002 / 2 = 0.001.
vec2 BotanicalUv(int species, float x, float y) {
    x = glm::clamp(x, 0.0f, 1.0f);
    y = glm::clamp(y, 0.0f, 1.0f);
    return {(0.002f + 0.996f * x + static_cast<float>(species % 3)) / 3.0f,
            (0.002f + 0.996f * y + 1.0f - static_cast<float>(species / 3)) / 2.0f};
}

// One cut-out plant as the woodland lays them, with its flat shadow when `shadows` is given.
void Plant(ScenicMesh& plants, ScenicMesh* shadows, float x, float z, float h, float w, int species, float tint) {
    const vec3 g = Valley::Point(x, z, -0.04f);
    const vec4 col(tint * (species == 1 ? 0.83f : 1.0f), tint, tint * (species == 1 ? 0.96f : 1.0f), 1.0f);
    const vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int p[4], s[4];
    for (int i = 0; i < 4; ++i) {
        const vec2 c = corners[i];
        // All four vertices share the root position g, so the quad has no area in the mesh itself.
        // Its size travels in the second channel as an offset from the root, sideways from -w/2 to
        // w/2 and up from 0 to h, and the material has to spread the corners from it.
        p[i] = plants.Vertex(g, {0, 1, 0}, col, BotanicalUv(species, c.x, c.y), {(c.x - 0.5f) * w, c.y * h});
        // The shadow, by contrast, has real corner positions. It lies along (0.88, 0.47) with
        // length 0.88 * h, and its width runs across that direction: for h = 12.5 the middle of
        // the top edge lands about (9.68, 5.17) from the root in x and z.
        if (shadows)
            s[i] = shadows->Vertex(Valley::Point(x + 0.88f * 0.88f * c.y * h - 0.47f * (c.x - 0.5f) * w,
                                                 z + 0.88f * 0.47f * c.y * h + 0.88f * (c.x - 0.5f) * w, 0.17f),
                                   {0, 1, 0}, vec4(1), BotanicalUv(species, c.x, c.y), {0, 0});
    }
    plants.Indices(p[0], p[1], p[2]);
    plants.Indices(p[0], p[2], p[3]);
    // The s indices are set only when a shadow mesh was given, so this check has to match the one
    // in the loop.
    if (shadows) {
        shadows->Indices(s[0], s[2], s[1]);
        shadows->Indices(s[0], s[3], s[2]);
    }
}

// A stain laid on a rival's paper so its ink shows: two round blots of ink 0.
std::shared_ptr<Engine::Texture> PigmentFixture() {
    auto t = std::make_shared<Engine::Texture>(192, 192, Engine::Color32{0, 0, 0, 0});
    t->name = "Showcase pigment";
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 192; ++x) {
            // Each blot falls linearly from 1 at its centre to 0 at its radius, and is negative
            // beyond. Doubling and clamping below keeps the inner half at full strength: in the
            // larger blot, 11 pixels out still gives 230, while 16.5 pixels out gives 115.
            const float a = 1.0f - glm::length(vec2(x - 126.0f, y - 90.0f)) / 22.0f;
            const float b = 1.0f - glm::length(vec2(x - 70.0f, y - 112.0f)) / 14.0f;
            const float v = glm::clamp(std::max(a, b) * 2.0f, 0.0f, 1.0f);
            t->pixels[static_cast<size_t>(y) * 192 + x] = Engine::Color32{static_cast<std::uint8_t>(v * 230.0f), 0, 0, 0};
        }
    // Apply comes after the last pixel write, so that the finished blots are what the texture
    // hands on.
    t->Apply();
    return t;
}

class Showcase final : public Engine::Behaviour {
public:
    void Awake() override {
        Engine::Scene& scene = *GetScene();
        Engine::Assets& assets = Engine::Assets::Global();
        // The materials and the glider template used below all come from here, so this has to stay
        // ahead of the rest.
        art = MakeFlightAssets(scene, assets);

        // The flight scene's own light: three-colour ambient, a warm sun with soft shadows and a
        // cool fill, as the controller sets them up.
        scene.lighting.ambientSky = Engine::Color(0.6f, 0.66f, 0.73f, 1.0f);
        scene.lighting.ambientEquator = Engine::Color(0.49f, 0.48f, 0.48f, 1.0f);
        scene.lighting.ambientGround = Engine::Color(0.38f, 0.36f, 0.29f, 1.0f);
        scene.lighting.reflectionIntensity = 0.48f;
        Engine::SceneObject* sunObject = scene.CreateObject("Showcase sun");
        // The light looks along the direction its rays travel, not towards the sun.
        sunObject->SetRotation(Engine::Transform::LookRotation(glm::normalize(SunTravel)));
        Engine::Light* sun = scene.AddLight(sunObject);
        sun->intensity = 0.94f;
        sun->color = Engine::Color(1.0f, 0.875f, 0.73f, 1.0f);
        sun->shadows = Engine::ShadowMode::Soft;
        sun->shadowStrength = 0.72f;
        sun->shadowBias = 0.04f;
        scene.lighting.sun = sun;
        Engine::SceneObject* fillObject = scene.CreateObject("Showcase fill");
        fillObject->SetEulerAngles({24.0f, 147.0f, 0.0f});
        Engine::Light* fill = scene.AddLight(fillObject);
        fill->intensity = 0.26f;
        fill->color = Engine::Color(0.72f, 0.83f, 1.0f, 1.0f);

        // The valley's ground and river.
        Engine::SceneObject* valley = scene.CreateObject("Showcase valley");
        ValleyMeshes::GroundAndRiver(valley, art.landscape, art.river, 1);

        // The chalets and plants.
        const vec3 f = FixtureCentre();
        // Geometry is gathered into one mesh per kind, and nothing becomes a scene object until
        // the Finish calls below.
        ScenicMesh houses, houseShade, plants, plantShade;
        // This house stands on the fixture's centre with its front gable at f.z - 4.25. The visual
        // test samples the plaster at f.z - 4.3, so moving or resizing the house moves that probe
        // off the wall.
        House(houses, houseShade, Valley::Point(f.x, f.z), 6.5f, 8.5f, 4.2f, 0);
        House(houses, houseShade, Valley::Point(f.x - 13.0f, f.z + 6.0f), 5.8f, 7.5f, 3.8f, 1);
        const int species[] = {0, 1, 2, 3, 0, 1};
        for (int i = 0; i < 6; ++i) {
            // Two rows of three: i = 4 is column 1, row 1, which puts it at f.x + 16.5, f.z + 5.
            const float x = f.x + 10.0f + 6.5f * static_cast<float>(i % 3), z = f.z - 4.0f + 9.0f * static_cast<float>(i / 3);
            const float h = species[i] == 0 ? 12.5f : 9.5f;
            Plant(plants, &plantShade, x, z, h, h * (species[i] == 2 ? 1.15f : species[i] == 1 ? 1.03f : 0.81f), species[i], 1.0f);
        }
        for (int i = 0; i < 5; ++i) {
            // The low plants pass no shadow mesh, so they add nothing to plantShade.
            Plant(plants, nullptr, f.x - 6.0f + 1.7f * i, f.z - 8.0f, 1.3f, 2.2f, 4, 1.0f);
            Plant(plants, nullptr, f.x - 20.0f + 1.2f * i, f.z - 7.0f, 2.4f, 2.6f, 5, 1.0f);
        }
        houses.Finish("Showcase chalets", valley, art.scenery);
        houseShade.Finish("Showcase chalet shadows", valley, art.treeShade, 0, false);
        plants.Finish("Showcase plants", valley, art.leaves, 0, false);
        plantShade.Finish("Showcase plant shadows", valley, art.treeShade, 0, false);

        // The player's glider, made from the template as the controller makes it.
        glider = scene.Instantiate(*art.whitePrefab);
        glider->name = "Showcase glider";
        glider->SetActive(true);
        glider->SetLocalScale(vec3(GliderScale));
        glider->SetPosition(GliderPosition());
        // The visual test repeats these angles on its probe glider to find the paper on screen, so
        // both have to change together.
        glider->SetEulerAngles({-4.0f, 8.0f, -9.0f});
        // The order fixes the slots: paper is 0 and pilot with pods is 1, matching the property
        // block indices in Update.
        glider->meshRenderer->materials = {art.paperColors[PlayerSeatColor], art.pilotAndPods};

        // A rival glider with a stain of the player's ink, and its slipstream.
        rival = scene.CreateObject("Showcase rival");
        Engine::MeshRenderer* r = scene.AddMeshRenderer(rival);
        r->mesh = PracticeFlight::FoldGlider();
        // The rival gets a material of its own, so its pigment and ink settings do not touch the
        // paper of the player's glider.
        auto rivalPaper = Engine::Material::FromShader(FlightShaders::PracticeGlider, assets);
        rivalPaper->SetMainColor(HexColor(SeatColorHex[RivalSeatColor]));
        rivalPaper->SetTexture("_Pigment", PigmentFixture());
        rivalPaper->SetColor("_PlayerInk", HexColor(SeatColorHex[PlayerSeatColor]));
        r->SetMaterial(rivalPaper);
        r->castShadows = false;
        rival->SetLocalScale(vec3(RivalScale));
        Engine::TrailRenderer* trail = scene.AddTrail(rival, 256);
        trail->material = art.slipstream;
        // At 9.6 units per second, 1.4 seconds of trail is about 13.4 units, well short of the
        // 75.4 unit circle, so the tail never meets the head.
        trail->time = 1.4f;
        trail->minVertexDistance = 0.3f;
        trail->widthStart = 1.4f;
        trail->widthEnd = 0.2f;
        trail->colorStart = Engine::Color(1.0f, 1.0f, 1.0f, 0.8f);
        trail->colorEnd = Engine::Color(0.85f, 0.92f, 1.0f, 0.0f);
        // Places the rival on its circle straight away, so that it does not wait at its creation
        // pose for the first Update.
        PoseRival(0.0);

        // The camera with the river's mirror.
        Engine::SceneObject* cameraObject = scene.CreateObject("Showcase camera");
        camera = scene.AddCamera(cameraObject);
        camera->nearClip = NearClip;
        camera->farClip = FarClip;
        camera->clearFlags = Engine::ClearFlags::Skybox;
        auto* mirror = scene.AddBehaviour<RiverReflection>(cameraObject);
        // The mirror gets the same river that GroundAndRiver was given above.
        mirror->river = art.river;
        PoseCamera(0);
    }

    void Update() override {
        const double t = Engine::Time::Main().time;
        // Time past the last view holds on it: t = 3.8 selects view 3, and anything from 8 on
        // stays at 7.
        const int view = glm::clamp(static_cast<int>(t / SecondsPerView), 0, ViewCount - 1);
        PoseCamera(view);
        PoseRival(t);

        // The glider's shader state: clean paper, a waving streamer; the folded, stained and
        // broken look in the one view that shows it.
        const bool worn = std::string_view(Views()[view].name) == "glider-worn";
        // Both outcomes are written every frame, so the worn look goes away again when the view
        // changes.
        wing.SetFloat("_Damage", worn ? 0.75f : 0.0f);
        wing.SetColor("_Stain", HexColor("169DEA"));
        wing.SetFloat("_WingFold", worn ? 0.55f : 0.0f);
        wing.SetFloat("_BrokenWing", worn ? 0.8f : 0.0f);
        glider->meshRenderer->SetPropertyBlock(wing, 0);
        wind.SetColor("_Dye", HexColor(SeatColorHex[PlayerSeatColor]));
        // The streamer runs at 1.4 cycles per second. The wrap is done in double before narrowing,
        // so the float stays precise however long the program runs: t = 3.8 is 5.32 cycles,
        // leaving 0.32 of a turn, about 2.01.
        const float phase = static_cast<float>(std::fmod(t * 2.0 * 3.14159265 * 1.4, 2.0 * 3.14159265));
        wind.SetVector("_ScarfWind", vec4(phase, 0.8f, worn ? 1.0f : 0.0f, 0.25f));
        wind.SetVector("_SleevePulse", vec4(worn ? 1.0f : 0.0f, worn ? 0.4f : 0.0f, 0, 0));
        glider->meshRenderer->SetPropertyBlock(wind, 1);
    }

private:
    void PoseCamera(int view) {
        const View& v = Views()[view];
        // The position is set first because LookAt aims from where the object stands.
        camera->Object()->SetPosition(v.eye);
        camera->Object()->LookAt(v.target);
        camera->fieldOfView = v.fieldOfView;
    }

    void PoseRival(double t) {
        const vec3 p = RivalPosition(t);
        const float a = RivalTurnRate * static_cast<float>(t);
        // Flying round the circle counter-clockwise seen from above, banked into the turn.
        const vec3 ahead(-std::sin(a), 0.0f, std::cos(a));
        rival->SetPositionAndRotation(p, Engine::Transform::LookRotation(ahead) *
                                             glm::angleAxis(glm::radians(25.0f), vec3(0, 0, 1)));
    }

    FlightAssets art;
    Engine::MaterialPropertyBlock wing;  // slot 0 of the glider: the paper's state
    Engine::MaterialPropertyBlock wind;  // slot 1: streamer wind, sleeve pulses, dye
    // These pointers are null until Awake fills them with objects created through the scene; this
    // class does not delete them.
    Engine::SceneObject* glider = nullptr;
    Engine::SceneObject* rival = nullptr;
    Engine::Camera* camera = nullptr;
};

} // namespace

// Over the river this gives the water surface instead of the bed, so anything placed from it stays
// above water.
float GroundY(float x, float z) { return std::max(Valley::Height(x, z), Valley::WaterLevel); }

glm::vec3 GliderPosition() {
    const float x = Valley::River(GliderZ) - Valley::Width(GliderZ) - GliderBank;
    return {x, GroundY(x, GliderZ) + 4.5f, GliderZ};
}

glm::vec3 RivalPosition(double t) {
    const float a = RivalTurnRate * static_cast<float>(t);
    return RivalCentre() + vec3(std::cos(a), 0.0f, std::sin(a)) * RivalRadius;
}

glm::vec3 FixtureCentre() {
    const float x = Valley::River(FixtureZ) - Valley::Width(FixtureZ) - 34.0f;
    return Valley::Point(x, FixtureZ);
}

const std::array<View, ViewCount>& Views() {
    // Built once, on the first call, and shared from then on. The row order is the playing order,
    // one row per SecondsPerView, and there must be ViewCount rows: with fewer, the remaining
    // names would be null, which Update cannot turn into a string_view.
    static const std::array<View, ViewCount> views = [] {
        const vec3 g = GliderPosition();
        const vec3 f = FixtureCentre();
        const float rz = 480.0f;
        const vec3 riverEye(Valley::River(rz) + 10.0f, 48.0f, rz);
        const vec3 riverAhead(Valley::River(rz + 380.0f), 10.0f, rz + 380.0f);
        // The camera stands still while the rival flies, so it is aimed at where the rival will be
        // at 5 * 1.0 + 0.8 = 5.8 seconds, the moment of the screenshot. The 5 is the row's index
        // and has to follow if the rows are reordered.
        const vec3 rival = RivalPosition(5.0 * SecondsPerView + ShotAt); // the rival view is the sixth
        return std::array<View, ViewCount>{{
            {"valley", riverEye, riverAhead, 60.0f},
            {"glider-side", g + vec3(-13.0f, 3.2f, 1.5f), g + vec3(0.0f, 0.0f, 0.5f), 50.0f},
            {"glider-behind", g + vec3(-1.0f, 2.6f, -16.0f), g + vec3(1.5f, -1.2f, 4.0f), 55.0f},
            {"glider-worn", g + vec3(-9.0f, 7.5f, 12.0f), g, 50.0f},
            {"glider-close", g + vec3(4.5f, 3.0f, -6.5f), g + vec3(0.0f, 0.6f, 0.0f), 50.0f},
            {"rival", rival + vec3(-6.0f, 5.0f, -16.0f), rival, 45.0f},
            {"village", f + vec3(-4.0f, 14.0f, -36.0f), f + vec3(0.0f, 3.0f, 2.0f), 55.0f},
            {"sky", g + vec3(0.0f, 2.0f, -25.0f), g + vec3(0.0f, 30.0f, 20.0f), 65.0f},
        }};
    }();
    return views;
}

std::unique_ptr<Engine::Behaviour> MakeShowcase() { return std::make_unique<Showcase>(); }

} // namespace Mavowing::Flight::ArtShowcase
