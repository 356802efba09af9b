/*
 * Builds a small showcase scene in Awake, moves one object along a closed path in Update and draws
 * two text plates in OnGui. The reflection is made inside the frame: the main camera's preRender
 * hook calls RenderMirror, which renders the scene through a second camera into a texture that the
 * mirror quad then samples by screen position. Awake has to run first, because the hook, Update
 * and OnGui use what it creates. EngineDemoPlate and the layout constants are shared with
 * EngineDemoProbesFor, which projects the same points through an equal camera, so the positions it
 * reports follow the picture when a constant changes.
 */
#include "engine/demo/EngineDemo.h"

#include <cmath>
#include <cstdio>

#include "engine/app/Application.h"
#include "engine/app/Time.h"
#include "engine/assets/Assets.h"
#include "engine/gui/Context.h"
#include "engine/log/Log.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transform.h"
#include "engine/text/Font.h"

namespace Mavowing::Engine {

namespace {

using namespace EngineDemoLayout;

// Used as a bit number in RenderMirror, where 1u << 4 = 16 is taken out of the culling mask, so it
// has to stay between 0 and 31.
constexpr int MirrorLayer = 4;                 // the mirror leaves its own quad out
// The texture need not match the screen's size, since the mirror shader looks it up by fraction of
// the screen. 640 by 360 keeps a 16:9 shape.
constexpr int MirrorWidth = 640;               // texels of the reflection
constexpr int MirrorHeight = 360;
constexpr const char* MirrorShaderName = "Mavowing/DemoMirror";
constexpr glm::vec3 TrailCenter{3.3f, 2.3f, 2.2f}; // the trail's loop, world
constexpr float TrailRadius = 2.1f;            // world units
// One turn takes 2 * pi / 1.7, about 3.7 seconds.
constexpr float TrailSpeed = 1.7f;             // radians per second

// The mirror surface: the reflection texture looked up where the fragment lands on screen (it
// was rendered with this camera's projection, so it lines up), slightly tinted like glass.
const char* const MirrorVertex = R"(#version 300 es
in vec3 a_Position;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
void main() {
    gl_Position = u_WorldToClip * (u_ObjectToWorld * vec4(a_Position, 1.0));
}
)";

// The lookup relies on u_ScreenParams.zw holding one over the target's width and height: on a
// target 1280 pixels wide, fragment x = 640 gives u = 0.5. The quad's own texture coordinates play
// no part, which is why the vertex shader passes on nothing but the position.
const char* const MirrorFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D _Mirror;
uniform vec4 _Tint;
uniform vec4 u_ScreenParams;
out vec4 fragColor;
void main() {
    vec2 uv = gl_FragCoord.xy * u_ScreenParams.zw;
    fragColor = vec4(texture(_Mirror, uv).rgb * _Tint.rgb, 1.0);
}
)";

// A box with a vertical colour ramp and lighter tops: the lit shader multiplies it in.
std::shared_ptr<Mesh> ColouredBox(const glm::vec3& size, const Color& base) {
    std::shared_ptr<Mesh> mesh = BuiltinMesh::Box(size);
    mesh->name = "Demo box";
    mesh->colors.resize(mesh->positions.size());
    for (size_t i = 0; i < mesh->positions.size(); ++i) {
        // Relies on the box being centred on its origin: with size.y = 3.2 the corners lie at y =
        // -1.6 and 1.6, which give 0 and 1. The shade then runs from 0.72 to 1.0.
        const float height = mesh->positions[i].y / size.y + 0.5f; // 0 at the bottom, 1 at the top
        float shade = 0.72f + 0.28f * height;
        // Corners on the top face share their height with the upper corners of the sides, so the
        // normal tells them apart. The index is shared too, so normals must be either empty or as
        // long as positions.
        if (!mesh->normals.empty() && mesh->normals[i].y > 0.5f) shade = 1.08f;
        mesh->colors[i] = ToColor32(Color(base.r * shade, base.g * shade, base.b * shade, 1.0f));
    }
    mesh->MarkChanged();
    return mesh;
}

// The reflection through the plane with unit normal n and offset d (points p with n.p + d = 0).
glm::mat4 Reflection(const glm::vec3& n, float d) {
    // Moves p to p - 2 * (n.p + d) * n, which holds only for a unit n. With n = (0, 0, -1) and d =
    // 9 a point at z = 5 goes to z = 13, as far behind the plane as it was in front.
    glm::mat4 r(1.0f);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) r[column][row] -= 2.0f * n[row] * n[column];
    // glm stores columns first, so r[3] is the translation. For the plane above it is 18 along z,
    // and together with r[2][2] = -1 this gives z' = 18 - z.
    for (int row = 0; row < 3; ++row) r[3][row] = -2.0f * d * n[row];
    return r;
}

// The raw pointers come from the scene's own create and add calls and are not deleted here. The
// camera's hook captures this, so the behaviour has to live for as long as that camera can render.
class EngineDemo final : public Behaviour {
public:
    // The order matters: shaders are registered before materials ask for them by name, and the
    // mirror camera and its texture exist before the first frame can fire the hook.
    void Awake() override {
        Scene& scene = *GetScene();
        Assets& assets = Assets::Global();
        BuiltinShaders::Register(assets);
        // The asset store is global, so a second demo in the same process finds the shader already
        // there and does not add it again.
        if (!assets.HasShader(MirrorShaderName)) {
            auto mirrorShader = std::make_shared<Shader>();
            mirrorShader->name = MirrorShaderName;
            mirrorShader->vertexSource = MirrorVertex;
            mirrorShader->fragmentSource = MirrorFragment;
            mirrorShader->castsShadows = false;
            assets.AddShader(mirrorShader);
        }

        // Environment: three-colour ambient and a gradient sky.
        scene.lighting.ambientSky = Color(0.52f, 0.6f, 0.74f, 1.0f);
        scene.lighting.ambientEquator = Color(0.44f, 0.44f, 0.43f, 1.0f);
        scene.lighting.ambientGround = Color(0.3f, 0.28f, 0.24f, 1.0f);
        auto sky = Material::FromShader(BuiltinShaders::Sky);
        sky->SetColor("_TopColor", Color(0.3f, 0.52f, 0.84f, 1.0f));
        sky->SetColor("_HorizonColor", Color(0.8f, 0.87f, 0.93f, 1.0f));
        sky->SetColor("_BottomColor", Color(0.55f, 0.57f, 0.6f, 1.0f));
        sky->SetFloat("_Exponent", 1.6f);
        scene.lighting.skybox = sky;

        // Lights: a warm sun with the soft shadow, a cool fill.
        SceneObject* sunObject = scene.CreateObject("Demo sun");
        // SunTravel is only nearly of unit length (about 0.995), so it is normalised here, and
        // again in EngineDemoProbesFor.
        sunObject->SetRotation(Transform::LookRotation(glm::normalize(SunTravel)));
        Light* sun = scene.AddLight(sunObject);
        sun->intensity = 0.94f;
        sun->color = Color(1.0f, 0.875f, 0.73f, 1.0f);
        sun->shadows = ShadowMode::Soft;
        sun->shadowStrength = 0.72f;
        sun->shadowBias = 0.04f;
        scene.lighting.sun = sun;
        SceneObject* fillObject = scene.CreateObject("Demo fill");
        fillObject->SetEulerAngles({24.0f, 147.0f, 0.0f});
        Light* fill = scene.AddLight(fillObject);
        fill->intensity = 0.26f;
        fill->color = Color(0.72f, 0.83f, 1.0f, 1.0f);

        // Camera.
        SceneObject* cameraObject = scene.CreateObject("Demo camera");
        cameraObject->SetPosition(CameraPosition);
        cameraObject->LookAt(CameraTarget);
        camera = scene.AddCamera(cameraObject);
        camera->fieldOfView = FieldOfView;
        // The clip distances are repeated as literals in EngineDemoProbesFor, while position,
        // target and field of view come from the shared constants.
        camera->nearClip = 0.3f;
        camera->farClip = 200.0f;
        camera->clearFlags = ClearFlags::Skybox;

        // Ground and boxes.
        lit = Material::FromShader(BuiltinShaders::LitVertexColor);
        // A copy, because the boxes go on using lit itself: setting the ground's colour on the
        // shared material would tint them as well.
        auto groundMaterial = lit->Copy();
        groundMaterial->SetMainColor(Color(0.6f, 0.66f, 0.46f, 1.0f));
        // The ground lies at y = 0, the height at which EngineDemoProbesFor places its two ground
        // points.
        AddRenderer("Demo ground", BuiltinMesh::Plane(240.0f), groundMaterial, glm::vec3(0.0f), 0.0f);
        // The centre's height is half the box's height (1.6 of 3.2), so the box stands on the
        // ground. The boxes below follow the same rule, for example 0.55 for a height of 1.1.
        AddRenderer("Tall box", ColouredBox(TallBoxSize, Color(0.86f, 0.42f, 0.3f, 1.0f)), lit, TallBoxCenter, 0.0f);
        AddRenderer("Blue box", ColouredBox(glm::vec3(1.1f), Color(0.3f, 0.45f, 0.85f, 1.0f)), lit, {2.3f, 0.55f, 0.4f},
                    20.0f);
        AddRenderer("Yellow box", ColouredBox(glm::vec3(1.6f), Color(0.93f, 0.78f, 0.3f, 1.0f)), lit, {3.7f, 0.8f, 4.8f},
                    -15.0f);
        AddRenderer("Teal box", ColouredBox(glm::vec3(0.9f), Color(0.25f, 0.7f, 0.65f, 1.0f)), lit, {-1.4f, 0.45f, -2.6f},
                    35.0f);
        AddRenderer("Red box", ColouredBox({2.4f, 2.0f, 1.2f}, Color(0.8f, 0.25f, 0.22f, 1.0f)), lit, {0.6f, 1.0f, 6.6f},
                    25.0f);

        // The mirror: a dark frame and the quad that shows the reflection.
        auto frameMaterial = lit->Copy();
        frameMaterial->SetMainColor(Color(0.25f, 0.22f, 0.2f, 1.0f));
        // The frame shows 0.2 units beyond each edge of the quad. It is 0.2 deep and centred 0.12
        // behind the mirror, so its front face lies at z = 9.02, just behind the quad, and the two
        // do not fight over depth.
        AddRenderer("Mirror frame", BuiltinMesh::Box({MirrorSize.x + 0.4f, MirrorSize.y + 0.4f, 0.2f}), frameMaterial,
                    MirrorCenter + glm::vec3(0.0f, 0.0f, 0.12f), 0.0f);
        reflection = std::make_shared<RenderTexture>(MirrorWidth, MirrorHeight, 16);
        reflection->name = "Demo reflection";
        auto mirrorMaterial = Material::FromShader(MirrorShaderName);
        mirrorMaterial->SetTexture("_Mirror", reflection);
        mirrorMaterial->SetColor("_Tint", Color(0.9f, 0.95f, 1.0f, 1.0f));
        SceneObject* mirrorQuad =
            AddRenderer("Mirror", BuiltinMesh::Quad(), mirrorMaterial, MirrorCenter, 0.0f);
        // Relies on the built-in quad being one unit wide and high, so that the scale makes it
        // exactly MirrorSize, the size the probes assume.
        mirrorQuad->SetLocalScale({MirrorSize.x, MirrorSize.y, 1.0f});
        // Without its own layer the quad would be drawn into the very texture it samples, and
        // reading a texture while rendering to it is undefined in OpenGL.
        mirrorQuad->layer = MirrorLayer;
        mirrorQuad->meshRenderer->castShadows = false;

        SceneObject* mirrorObject = scene.CreateObject("Demo mirror camera");
        mirrorObject->hidden = true;
        mirror = scene.AddCamera(mirrorObject);
        // Running before the main camera draws gives the quad a reflection made from this frame's
        // view, not from the previous one.
        camera->preRender = [this](Camera& source) { RenderMirror(source); };

        // The trail: a point looping over the boxes.
        trailObject = scene.CreateObject("Demo trail");
        // Placed on the loop before the trail is added, so that the trail does not begin at the
        // object's default position.
        trailObject->SetPosition(TrailPoint(0.0f));
        TrailRenderer* trail = scene.AddTrail(trailObject, 256);
        trail->material = Material::FromShader(BuiltinShaders::Trail);
        trail->time = 1.6f;
        trail->minVertexDistance = 0.08f;
        trail->widthStart = 0.6f;
        trail->widthEnd = 0.08f;
        trail->colorStart = TrailHead;
        trail->colorEnd = Color(1.0f, 0.6f, 0.2f, 0.0f);

        // The label's font.
        const Font& asset = assets.HasFont("FlightHangul") ? assets.GetFont("FlightHangul") : assets.BuiltinFont();
        // A failed load is not fatal: OnGui then passes a null font in its styles, and the plates
        // are still drawn.
        if (!font.Load(asset)) Log::Warn("Engine demo: the font \"%s\" did not load; the label is missing", asset.path.c_str());
        Log::Info("Engine demo ready");
    }

    void Update() override {
        // The position depends on the clock alone, not on the previous position, so slow or
        // skipped frames cause no drift.
        trailObject->SetPosition(TrailPoint(static_cast<float>(Time::Main().time)));
    }

    void OnGui() override {
        Application* app = Application::Current();
        if (app == nullptr) return;
        Gui::Context& ui = app->GetGui();
        const float width = static_cast<float>(ui.GetScreen().Width());
        const float height = static_cast<float>(ui.GetScreen().Height());
        Gui::Rect plate, label;
        EngineDemoPlate(static_cast<int>(width), static_cast<int>(height), plate, label);
        // Sizes are written for a screen 720 pixels high. At 1080 s is 1.5, so the 36 pixel text
        // becomes 54.
        const float s = height / 720.0f;

        // The plate and its line.
        ui.DrawTexture(plate, nullptr, Gui::ScaleMode::StretchToFill, PlateColor, 26.0f * s);
        Gui::Style style;
        // The style borrows the member's address, so the font has to stay in place while the label
        // is drawn.
        style.font = font.Loaded() ? &font : nullptr;
        style.size = static_cast<int>(std::lround(36.0f * s));
        style.bold = true;
        style.alignment = Gui::Anchor::MiddleCenter;
        style.textColor = LabelColor;
        ui.Label(plate, "비행 준비 중", style);

        // What the renderer did last frame, top left.
        const FrameStats& stats = app->LastFrameStats();
        char line[96];
        // Fits with room to spare: 24 fixed characters, at most 11 for the int and 20 for the long
        // long make 55 of the 96 bytes.
        std::snprintf(line, sizeof line, "draw calls %d   triangles %lld", stats.drawCalls,
                      static_cast<long long>(stats.triangles));
        Gui::Style small;
        small.font = style.font;
        small.size = static_cast<int>(std::lround(15.0f * s));
        small.textColor = Color(1.0f);
        ui.DrawTexture({10.0f * s, 10.0f * s, 300.0f * s, 28.0f * s}, nullptr, Gui::ScaleMode::StretchToFill,
                       Color(0.0f, 0.0f, 0.0f, 0.45f), 8.0f * s);
        ui.Label({20.0f * s, 10.0f * s, 290.0f * s, 28.0f * s}, line,
                 Gui::Style{small.font, small.size, false, Gui::Anchor::MiddleLeft, small.textColor, true});
    }

private:
    // Takes the mesh and material by value and moves them into the renderer, so a caller that
    // passes lit keeps its own share. The object is returned for adjustments such as the mirror's
    // scale and layer.
    SceneObject* AddRenderer(const char* name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material,
                             const glm::vec3& position, float yaw) {
        Scene& scene = *GetScene();
        SceneObject* object = scene.CreateObject(name);
        object->SetPosition(position);
        object->SetEulerAngles({0.0f, yaw, 0.0f});
        MeshRenderer* renderer = scene.AddMeshRenderer(object);
        renderer->mesh = std::move(mesh);
        renderer->SetMaterial(std::move(material));
        return object;
    }

    static glm::vec3 TrailPoint(float seconds) {
        const float a = TrailSpeed * seconds;
        // The height swings at twice the turning rate, so each turn has two rises and two dips of
        // 0.5. At time 0 the point is (5.4, 2.3, 2.2).
        return TrailCenter + glm::vec3(std::cos(a) * TrailRadius, 0.5f * std::sin(2.0f * a), std::sin(a) * TrailRadius);
    }

    // Before the main camera draws: the scene mirrored in the plane z = MirrorZ, into the texture.
    void RenderMirror(Camera& source) {
        // The copy comes first because every setting below overrides part of it. Repeating it on
        // each call lets the mirror follow changes to the main camera.
        mirror->CopyFrom(source);
        // Keeps the scene from drawing this camera by itself; the RenderNow call below is how it
        // gets drawn.
        mirror->enabled = false;
        mirror->targetTexture = reflection;
        mirror->allowMsaa = false;
        mirror->cullingMask = source.cullingMask & ~(1u << MirrorLayer);

        const glm::vec3 n(0.0f, 0.0f, -1.0f); // toward the camera's side
        const float d = MirrorZ;               // n . p + d = 0 on the plane
        // The rightmost matrix acts first: the world is mirrored, then seen from the main camera's
        // unchanged place. A point at z = 5 is drawn as if it stood at z = 13.
        const glm::mat4 view = source.WorldToCameraMatrix() * Reflection(n, d);
        mirror->SetWorldToCameraMatrix(view);

        // Keep only what lies in front of the mirror (a little margin against seams).
        const glm::vec3 eyeNormal = glm::normalize(glm::vec3(view * glm::vec4(n, 0.0f)));
        // The cutting plane passes through z = 8.95, so the frame, whose front is at 9.02, is cut
        // away. Otherwise it would be mirrored to the near side and cover the reflection.
        const glm::vec3 eyePoint = glm::vec3(view * glm::vec4(0.0f, 0.0f, MirrorZ - 0.05f, 1.0f));
        const glm::vec4 plane(eyeNormal, -glm::dot(eyePoint, eyeNormal));
        // Starting from the source's own projection keeps every mirrored point at the screen
        // position where the mirror shader looks it up. Only the near plane is tilted onto the
        // mirror.
        mirror->SetProjectionMatrix(source.CalculateObliqueMatrix(plane));

        const bool wasInverted = mirror->invertCulling;
        mirror->invertCulling = true; // the reflection turns every triangle over
        mirror->RenderNow();
        mirror->invertCulling = wasInverted;
    }

    Camera* camera = nullptr;                   // the demo's main camera
    Camera* mirror = nullptr;                   // renders only on request, from camera's hook
    std::shared_ptr<RenderTexture> reflection;  // what the mirror quad shows
    std::shared_ptr<Material> lit;              // the boxes' shared material
    SceneObject* trailObject = nullptr;         // carries the trail round its loop
    Text::Font font;                            // the label's font
};

} // namespace

std::unique_ptr<Behaviour> MakeEngineDemo() { return std::make_unique<EngineDemo>(); }

void EngineDemoPlate(int width, int height, Gui::Rect& plate, Gui::Rect& label) {
    const float w = static_cast<float>(width > 0 ? width : 1), h = static_cast<float>(height > 0 ? height : 1);
    const float s = h / 720.0f;
    // Centred near the bottom; the text sits in its middle.
    const float plateWidth = std::fmin(470.0f * s, w - 20.0f);
    // At 1280 by 720 the plate is 470 by 92 at (405, 592), and the label part is 376 by 64.4 at
    // (452, 605.8). A screen 400 wide gives a plate 380 wide with 10 pixels on each side. At a
    // width of 20 or less the plate's width is zero or negative, and Context::DrawTexture draws
    // nothing.
    const float plateHeight = 92.0f * s;
    plate = {(w - plateWidth) * 0.5f, h - plateHeight - 36.0f * s, plateWidth, plateHeight};
    label = {plate.x + plateWidth * 0.1f, plate.y + plateHeight * 0.15f, plateWidth * 0.8f, plateHeight * 0.7f};
}

EngineDemoProbes EngineDemoProbesFor(int width, int height) {
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    EngineDemoProbes p;
    const float h = static_cast<float>(height);
    EngineDemoPlate(width, height, p.plate, p.label);

    // The world points, seen through a camera set up as the demo's.
    Scene scene("Demo probes");
    // The size has to be set before anything is projected, since the conversion to screen points
    // depends on it.
    scene.screenWidth = width;
    scene.screenHeight = height;
    SceneObject* object = scene.CreateObject("Probe camera");
    object->SetPosition(CameraPosition);
    object->LookAt(CameraTarget);
    Camera* cam = scene.AddCamera(object);
    cam->fieldOfView = FieldOfView;
    cam->nearClip = 0.3f;
    cam->farClip = 200.0f;
    // WorldToScreenPoint counts y from the bottom and the probes count from the top: with h = 720
    // a y of 700 becomes 20.
    auto toScreen = [&](const glm::vec3& world) {
        const glm::vec3 sp = cam->WorldToScreenPoint(world);
        return glm::vec2(sp.x, h - sp.y);
    };

    // The tall box's middle, carried along the sunlight down to the ground.
    const glm::vec3 sun = glm::normalize(SunTravel);
    // Follows the light until the height 1.6 is used up, which requires sun.y to be negative. That
    // is 1.6 / 0.62, about 2.58 times SunTravel, and ends near (-0.82, 0, 3.13).
    const glm::vec3 shadow = TallBoxCenter + sun * (TallBoxCenter.y / -sun.y);
    const glm::vec3 across = glm::normalize(glm::cross(sun, glm::vec3(0.0f, 1.0f, 0.0f)));
    // The step goes sideways to the light, along the ground. The unturned 1.2 wide box casts a
    // shadow reaching about 0.81 to each side of its middle, so 1.9 lands clear of it.
    const glm::vec3 lit = shadow - across * 1.9f;
    p.shadow = toScreen({shadow.x, 0.0f, shadow.z});
    p.lit = toScreen({lit.x, 0.0f, lit.z});

    const glm::vec2 a = toScreen(MirrorCenter + glm::vec3(-0.5f * MirrorSize.x, 0.5f * MirrorSize.y, 0.0f));
    const glm::vec2 b = toScreen(MirrorCenter + glm::vec3(0.5f * MirrorSize.x, -0.5f * MirrorSize.y, 0.0f));
    // The smaller coordinates and absolute differences keep the width and height from going
    // negative, whichever of the two corners ends up on the left.
    p.mirror = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    return p;
}

} // namespace Mavowing::Engine
