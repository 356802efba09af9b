#include "art/CombatShaders.h"

#include <string>

#include "engine/scene/Shader.h"

namespace Mavowing::Flight {

namespace {

using Engine::BlendMode;
using Engine::CullMode;
namespace RenderQueue = Engine::RenderQueue;

const char* const InkVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec4 a_Color;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
out vec3 v_World;
out vec3 v_Normal;
out vec4 v_Color;
void main() {
    vec4 world = u_ObjectToWorld * vec4(a_Position, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * a_Normal);
    v_Color = a_Color;
    gl_Position = u_WorldToClip * world;
}
)";

const char* const FragmentHead = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec4 v_Color;
uniform vec4 _Color;
uniform vec3 u_CameraPosition;
uniform vec3 u_SunDirection;
uniform vec3 u_SunColor;
uniform vec3 u_AmbientSky;
out vec4 fragColor;
)";

// A wet bead of paint: the pigment darkens toward its rim, with a soft glint where the sun
// catches the wet skin.
const char* const InkFragment = R"(
void main() {
    vec3 n = normalize(v_Normal);
    vec3 view = normalize(u_CameraPosition - v_World);
    float facing = abs(dot(n, view));
    float sun = clamp((dot(n, -u_SunDirection) + 0.4) / 1.4, 0.0, 1.0);
    vec3 pigment = _Color.rgb * mix(0.62, 1.0, facing);
    vec3 light = u_AmbientSky * 0.9 + u_SunColor * sun * 0.7;
    vec3 glint = u_SunColor * pow(max(dot(reflect(u_SunDirection, n), view), 0.0), 24.0) * 0.5;
    fragColor = vec4(min(pigment * light + glint, vec3(1.0)), _Color.a);
}
)";

// A splash soaked into the ground: pooled darker at the wavy rim, thinner in the middle.
const char* const WashFragment = R"(
void main() {
    vec3 n = normalize(v_Normal);
    float sun = clamp((dot(n, -u_SunDirection) + 0.3) / 1.3, 0.0, 1.0);
    vec3 light = u_AmbientSky + u_SunColor * sun * 0.6;
    fragColor = vec4(min(_Color.rgb * light * 0.92, vec3(1.0)), 0.82 * _Color.a);
}
)";

// The crown's tips carry their own shading in the vertex colours; the material tints them.
const char* const CrownFragment = R"(
void main() {
    fragColor = vec4(_Color.rgb * v_Color.rgb, v_Color.a * _Color.a);
}
)";

std::shared_ptr<Engine::Shader> Make(const char* name, const char* fragment) {
    auto s = std::make_shared<Engine::Shader>();
    s->name = name;
    s->vertexSource = InkVertex;
    s->fragmentSource = std::string(FragmentHead) + fragment;
    return s;
}

} // namespace

std::vector<std::shared_ptr<Engine::Shader>> MakeCombatShaders() {
    std::vector<std::shared_ptr<Engine::Shader>> set;
    auto ink = Make("WatercolourInk", InkFragment);
    ink->castsShadows = false;
    set.push_back(ink);

    auto wash = Make("SceneryWash", WashFragment);
    wash->renderQueue = RenderQueue::Opaque + 400; // over the ground, under the tree shade
    wash->blend = BlendMode::Alpha;
    wash->depthWrite = false;
    wash->castsShadows = false;
    set.push_back(wash);

    auto crown = Make("PaintCrown", CrownFragment);
    crown->renderQueue = RenderQueue::Transparent;
    crown->blend = BlendMode::Alpha;
    crown->cull = CullMode::Off;
    crown->depthWrite = false;
    crown->castsShadows = false;
    set.push_back(crown);
    return set;
}

} // namespace Mavowing::Flight
