// The flight scene's shaders: watercolour on paper. Soft wrapped sunlight with the engine's sun
// shadow and three-colour ambient, paper grain from the "_Grain" texture (or hashed noise where no
// texture is bound), pigment that pools darker at the edge of a wash, and no harsh black: shade is
// the sky's blue ambient, never zero.

#include "art/FlightShaderSet.h"

#include <string>

#include "art/FlightArt.h"
#include "art/PaperGliderShape.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/scene/Shader.h"
#include "sim/FloatText.h"

namespace Mavowing::Flight {

namespace {

using Engine::BlendMode;
using Engine::CullMode;
namespace RenderQueue = Engine::RenderQueue;
using Engine::Shader;

// A float constant as GLSL writes it, whatever the process's locale.
std::string GlslFloat(float v) {
    // GLSL ES has no implicit conversion from int to float, so the text must keep its decimal
    // point: "const float Hinge = 1;" would not compile. A comma from a locale would break it as
    // well.
    char text[32];
    // The string is built from the range between the buffer's start and the end pointer that the
    // writer returns, so no terminating zero is needed in the buffer.
    return std::string(text, WriteFixedFloat(text, text + sizeof text, v, 6));
}

// Pastes source pieces together in the order given, with nothing added between them. Order matters
// to GLSL: the piece holding "#version 300 es" must come first, with nothing before it, and
// constants and helper functions must precede the main that uses them. The pieces are read as
// zero-terminated strings, so none may be null. They need to live only for the call, which is why
// callers can pass c_str() of local strings.
std::string Join(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return s;
}

// ---- shared fragment helpers (pasted after the engine's lighting helpers) ------------------------

const char* const PaperLightGlsl = R"(
// The sun and the ambient light together reach about 1.6 on a sunward face: paint is kept bright
// but below white by this exposure.
const float Exposure = 0.76;
// Sunlight wrapped a little past the terminator, so paper turns away from the sun softly.
vec3 SoftLight(vec3 n, float shadow) {
    float ndl = dot(n, -u_SunDirection);
    float wrapped = clamp((ndl + 0.3) / 1.3, 0.0, 1.0);
    float fill = max(dot(n, -u_FillDirection), 0.0);
    // The ambient is lifted a little: shade in a watercolour is a pale blue wash, not dark.
    return (AmbientLight(n) * 1.22 + u_SunColor * wrapped * shadow + u_FillColor * fill) * Exposure;
}
// Thin paper lets the sun through when it is behind the sheet.
vec3 Backlight(vec3 n, float shadow) {
    return u_SunColor * 0.4 * max(dot(n, u_SunDirection), 0.0) * shadow * Exposure;
}
// Highlights roll off toward white instead of clipping: sunlit white paper keeps its shading.
vec3 Soften(vec3 c) {
    const float k = 0.78;
    vec3 over = max(c - k, 0.0);
    return min(c, vec3(k)) + (1.0 - k) * (1.0 - exp(-over / (1.0 - k)));
}
// Distant washes grow paler and bluer, like the far hills of a watercolour (on top of any fog).
vec3 AerialHaze(vec3 color, float distance) {
    float f = smoothstep(250.0, 3200.0, distance) * 0.62;
    return mix(color, vec3(0.86, 0.91, 0.93), f);
}
// Hashed value noise 0..1, for shaders without a grain texture.
float Hash2(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}
float ValueNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = Hash2(i), b = Hash2(i + vec2(1.0, 0.0)), c = Hash2(i + vec2(0.0, 1.0)), d = Hash2(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
)";

// ---- the player's paper ("_Damage", "_Stain", "_WingFold", "_BrokenWing") ----------------------

const char* const PaperVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec2 a_UV;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
uniform float _WingFold;   // 0..1: the outer wing panels fold up
uniform float _BrokenWing; // -1..1: the outer panel on that side droops
uniform float _Damage;     // 0..1: the sheet crumples
out vec3 v_World;
out vec3 v_Normal;
out vec3 v_Model;
out vec2 v_UV;
out vec4 v_ShadowCoord;
)";

const char* const PaperVertexMain = R"(
vec2 Turn(vec2 v, float a) {
    float c = cos(a), s = sin(a);
    return vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

void main() {
    vec3 p = a_Position;
    vec3 n = a_Normal;
    float side = p.x < 0.0 ? -1.0 : 1.0;
    float out_ = abs(p.x) - Hinge;
    if (out_ > 0.0001) {
        // Up to 72 degrees up for a fold; the broken side hangs down to 60 degrees and twists.
        float broken = side * _BrokenWing > 0.0 ? abs(_BrokenWing) : 0.0;
        float angle = clamp(_WingFold, 0.0, 1.0) * 1.26 - broken * (1.05 + 0.5 * out_);
        vec2 q = Turn(vec2(out_, p.y - HingeY), angle);
        p.x = side * (Hinge + q.x);
        p.y = HingeY + q.y;
        vec2 m = Turn(vec2(side * n.x, n.y), angle);
        n.x = side * m.x;
        n.y = m.y;
        p.z -= broken * 0.06 * out_ * (1.0 + a_UV.y);
    }
    // Crumpling: a gentle ripple of the sheet that grows with the damage.
    float d = clamp(_Damage, 0.0, 1.0);
    p.y += d * 0.01 * sin(p.x * 37.0 + p.z * 21.0) * sin(p.z * 29.0 - p.x * 11.0);

    vec4 world = u_ObjectToWorld * vec4(p, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * n);
    v_Model = p;
    v_UV = a_UV;
    v_ShadowCoord = ShadowCoordinate(world.xyz, v_Normal);
    gl_Position = u_WorldToClip * world;
}
)";

// Head of the paper's fragment stage. The inputs must match the outputs of PaperVertex in name and
// type or the program will not link, and the precision line is required because GLSL ES gives
// fragment floats no default. The sun and fill uniforms are not declared here, since the lighting
// helpers pasted after this head bring them; a second declaration would clash.
const char* const PaperFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_Model;
in vec2 v_UV;
in vec4 v_ShadowCoord;
uniform vec4 _Color;        // the seat colour of the paper
uniform vec4 _Stain;        // the colour of the paint that hit us (alpha: how much it shows)
uniform float _Damage;      // 0..1
uniform sampler2D _Grain;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

// The normal is flipped toward the viewer before the grain tilts it, so both faces are lit alike.
// The paint is a threshold on the bloom noise that sinks as reach grows: at reach 0.5 the wash
// starts at bloom 0.55 and is full at 0.75, at reach 1 it runs from 0.3 to 0.5. At reach 0 the
// threshold could still be passed, so the last smoothstep factor is what keeps an undamaged sheet
// unpainted. The rim term 4w(1-w) is 0 in bare and in fully painted paper and peaks at 1 where the
// wash is half strong.
const char* const PaperFragmentMain = R"(
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec3 g = texture(_Grain, v_Model.xz * 2.7 + vec2(0.37, 0.11)).rgb;
    vec3 big = texture(_Grain, v_Model.xz * 0.9 + vec2(0.21, 0.64)).rgb;
    float damage = clamp(_Damage, 0.0, 1.0);

    // Creased paper: the grain and, with damage, the crumples tilt the light.
    n = normalize(n + vec3(g.g - 0.5, 0.0, g.r - 0.5) * (0.08 + 0.9 * damage));

    // The sheet: the seat colour laid as a wash, a touch deeper toward the tips and the trailing
    // edge, with fibre in it.
    vec3 paper = _Color.rgb;
    paper *= 1.0 - 0.07 * smoothstep(0.7, 1.0, abs(v_UV.x)) - 0.05 * smoothstep(0.25, 0.0, v_UV.y);
    paper *= 0.95 + 0.1 * g.r - 0.04 * g.b;
    // The wash dried unevenly: broad, soft variations of depth across the sheet.
    paper *= 0.92 + 0.14 * big.g;

    // Fold lines: the root fold and the hinge of the outer panels, drawn like soft pencil.
    float ax = abs(v_Model.x);
    float crease = max(1.0 - smoothstep(0.0, 0.007, abs(ax - Hinge)), 1.0 - smoothstep(0.0, 0.006, abs(ax - RootFold)));
    paper = mix(paper, paper * vec3(0.78, 0.8, 0.86), crease * 0.55);

    // Paint: blooms of the stain colour that spread as the damage grows, darker where the
    // pigment dried at the edge of each bloom.
    float reach = damage * clamp(_Stain.a, 0.0, 1.0);
    float bloom = clamp((big.g * 0.82 + g.g * 0.18 - 0.5) * 3.0 + 0.5, 0.0, 1.0);
    float wash = smoothstep(0.8 - reach * 0.5, 1.0 - reach * 0.5, bloom);
    float rim = wash * (1.0 - wash) * 4.0;
    vec3 ink = _Stain.rgb * (0.92 + 0.12 * g.r);
    paper = mix(paper, mix(ink, ink * paper, 0.15), wash * 0.72 * smoothstep(0.0, 0.15, reach));
    paper *= 1.0 - 0.2 * rim * reach;
    // Soaked paper goes a little dull.
    paper = mix(paper, paper * vec3(0.9, 0.9, 0.93), damage * 0.5);

    float shadow = SunShadow(v_ShadowCoord);
    vec3 light = SoftLight(n, shadow) + Backlight(n, shadow);
    vec3 view = normalize(u_CameraPosition - v_World);
    float edge = pow(1.0 - max(dot(n, view), 0.0), 3.0);
    vec3 color = Soften(paper * light + edge * 0.08 * u_AmbientSky);
    fragColor = vec4(ApplyFog(color, distance(v_World, u_CameraPosition)), 1.0);
}
)";

// ---- pilot, streamer and sleeves ("_Dye", "_ScarfWind", "_SleevePulse") ------------------------

const char* const PilotVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec4 a_Color;
in vec2 a_UV2;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
uniform vec4 _ScarfWind;   // x wave phase (radians), y airspeed 0..1, z boost 0..1, w bank -1..1
uniform vec4 _SleevePulse; // x left, y right sleeve pulse 0..1
out vec3 v_World;
out vec3 v_Normal;
out vec4 v_Color;
out vec2 v_Part;           // x: along the streamer or sleeve 0..1, y: part marker
out float v_Pulse;
out vec4 v_ShadowCoord;
)";

// One mesh holds several parts, told apart by the marker in a_UV2.y: 1 is the streamer, 2 and 3
// the left and right sleeves; other values pass through unbent. Displacements scale with t or its
// square, so the end at t = 0 stays attached to the body. The wave depends on phase minus t times
// k, so a rising phase drives the crests toward the tail. At full airspeed without boost the
// tail's amplitude is 0.024 + 0.036 = 0.06 and the sag is gone; at rest it is 0.024 with a sag of
// 0.07.
const char* const PilotVertexMain = R"(
void main() {
    vec3 p = a_Position;
    vec3 n = a_Normal;
    float t = clamp(a_UV2.x, 0.0, 1.0);
    float part = a_UV2.y;
    float pulse = 0.0;
    if (abs(part - 1.0) < 0.5) {
        // The streamer: a travelling wave from the neck to the tail that grows with the airspeed
        // and the boost; at rest it sags, in a bank it swings to the outside of the turn.
        float phase = _ScarfWind.x;
        float speed = clamp(_ScarfWind.y, 0.0, 1.0);
        float boost = clamp(_ScarfWind.z, 0.0, 1.0);
        float bank = clamp(_ScarfWind.w, -1.0, 1.0);
        float amp = (0.024 + 0.036 * speed + 0.03 * boost) * t;
        float k = 8.5 + 3.0 * speed;
        float wave = sin(phase - t * k);
        p.y += wave * amp - (1.0 - speed) * 0.07 * t * t;
        p.x += sin(phase - t * 6.0 + 1.3) * amp * 1.1 - bank * 0.1 * t * t;
        p.z -= boost * 0.05 * t;
        float slope = cos(phase - t * k) * amp * k / 0.46;
        n = normalize(n + vec3(0.0, 0.0, n.y > 0.0 ? slope : -slope));
    } else if (part > 1.5 && part < 3.5) {
        // A sleeve swells toward its mouth when a shot leaves it.
        pulse = clamp(part < 2.5 ? _SleevePulse.x : _SleevePulse.y, 0.0, 1.0);
        p += n * pulse * 0.008 * t;
    }
    vec4 world = u_ObjectToWorld * vec4(p, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * n);
    v_Color = a_Color;
    v_Part = vec2(t, part);
    v_Pulse = pulse;
    v_ShadowCoord = ShadowCoordinate(world.xyz, v_Normal);
    gl_Position = u_WorldToClip * world;
}
)";

// v_Part brings the position along the part and the part marker over from the vertex stage. The
// marker is interpolated like any other value, so it is meaningful only where the three corners of
// a triangle share it, and the main compares it within half a unit instead of testing for
// equality.
const char* const PilotFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec4 v_Color;
in vec2 v_Part;
in float v_Pulse;
in vec4 v_ShadowCoord;
uniform vec4 _Dye;          // the pilot's colour: streamer and sleeve stripes
uniform sampler2D _Grain;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

// The accent replaces the dye by brightness: a pure red has luma 0.3 and keeps its colour, luma
// 0.84 gives an even mix, and white or anything from 0.9 up turns fully coral. Streamer and sleeve
// bands use the accent, while the struts and the faint tint of the sleeve cloth use the dye
// itself. The sleeve's glow is added after the light is multiplied in, so a pulse shows in shade
// too, but before Soften, which keeps it from clipping.
const char* const PilotFragmentMain = R"(
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    float t = v_Part.x;
    float part = v_Part.y;
    float g = texture(_Grain, v_World.xz * 0.9 + v_World.yy * 0.7).r;
    vec3 dye = _Dye.rgb;
    // On white or cream paper the dye would vanish against the sheet: the streamer and the
    // sleeve bands then take a warm coral accent.
    float dyeLuma = dot(dye, vec3(0.3, 0.59, 0.11));
    vec3 accent = mix(dye, vec3(0.94, 0.37, 0.34), smoothstep(0.78, 0.9, dyeLuma));
    vec3 albedo = v_Color.rgb;
    vec3 glow = vec3(0.0);
    if (abs(part - 1.0) < 0.5) {
        // Streamer: the dye as a wash, paler toward the fluttering tail, banded with cream so it
        // reads against paper of the same colour.
        float f = fract(t * 4.0);
        float stripe = smoothstep(0.5, 0.58, f) * (1.0 - smoothstep(0.78, 0.86, f));
        vec3 deep = accent * vec3(0.82, 0.84, 0.9);
        albedo = mix(deep, vec3(0.98, 0.95, 0.88), stripe * 0.8);
        albedo = mix(albedo, mix(albedo, vec3(1.0), 0.3), smoothstep(0.4, 1.0, t)) * (0.94 + 0.1 * g);
    } else if (part > 1.5 && part < 3.5) {
        // Sleeve: undyed cloth with dye bands, the mouth fully dyed; a pulse lights the mouth.
        float band = smoothstep(0.4, 0.5, fract(t * 3.0)) * (1.0 - smoothstep(0.9, 1.0, fract(t * 3.0)));
        float mouth = smoothstep(0.7, 0.85, t);
        albedo = mix(albedo * mix(vec3(1.0), dye, 0.25), accent, max(band * 0.8, mouth));
        glow = mix(accent, vec3(1.0), 0.35) * v_Pulse * (0.35 + 0.65 * t);
    }
    else if (part > 3.5) {
        // Struts are card in the glider's own colour.
        albedo = mix(albedo, dye, 0.7);
    }
    albedo *= 0.96 + 0.08 * g;
    float shadow = SunShadow(v_ShadowCoord);
    vec3 color = Soften(albedo * (SoftLight(n, shadow) + Backlight(n, shadow) * 0.6) + glow);
    fragColor = vec4(ApplyFog(color, distance(v_World, u_CameraPosition)), 1.0);
}
)";

// ---- the seven folded gliders ("_Color", "_Pigment", "_PlayerInk", "_Wet", "_Mix") -------------

const char* const PracticeVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
out vec3 v_World;
out vec3 v_Normal;
out vec3 v_Model;
out vec4 v_ShadowCoord;
)";

// v_Model stays the untransformed mesh position because the stain texture and the recorded hits
// are addressed in model x and z; a world position would let the ink slide over the paper as the
// glider moves. The normal is normalized again because a scaled object changes its length, and it
// must be set before ShadowCoordinate reads it.
const char* const PracticeVertexMain = R"(
void main() {
    vec4 world = u_ObjectToWorld * vec4(a_Position, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * a_Normal);
    v_Model = a_Position;
    v_ShadowCoord = ShadowCoordinate(world.xyz, v_Normal);
    gl_Position = u_WorldToClip * world;
}
)";

// The w of _Wet and _Mix is a flag, so a hit at the model's origin at time 0 can be told from no
// hit. Their z is compared with u_Time and must therefore come from the same clock. Only the red
// and blue channels of _Pigment are read.
const char* const PracticeFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_Model;
in vec4 v_ShadowCoord;
uniform vec4 _Color;        // seat colour
uniform sampler2D _Pigment; // stain, top view: R ink 0, B ink 1
uniform vec4 _PlayerInk;    // colour of ink 0 (the local pilot's)
uniform vec4 _Wet;          // last wet hit: model x, z, time (s), 1 when set
uniform vec4 _Mix;          // last mixed-colour hit: model x, z, time (s), 1 when set
uniform float u_Time;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

// The stain texture covers the model square from -0.6 to 0.6 in x and z: x = 0.3 gives u = 0.3 /
// 1.2 + 0.5 = 0.75. Whatever paints the texture has to use the same mapping. Ink 1 is mixed in
// after ink 0 and so covers it where both lie. The dried edge is darkest, by 18 percent, where a
// stain's strength is one half, at a texture value of 0.32. The ring of a mixed hit starts at
// radius 0.05 and reaches 0.17 after one second, fading to nothing at two. Hits with a time later
// than u_Time are ignored.
const char* const PracticeFragmentMain = R"(
const vec3 OtherInk = vec3(0.70, 0.32, 0.90);
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec2 uv = v_Model.xz / 1.2 + 0.5;
    vec4 pig = texture(_Pigment, uv);
    float grain = ValueNoise(v_Model.xz * 90.0) * 0.6 + ValueNoise(v_Model.xz * 23.0) * 0.4;

    vec3 paper = _Color.rgb * (0.95 + 0.1 * grain);
    // Ink soaks in as a wash; where a stain thins out its edge dries darker.
    float a0 = smoothstep(0.04, 0.6, pig.r);
    float a1 = smoothstep(0.04, 0.6, pig.b);
    vec3 color = mix(paper, _PlayerInk.rgb * (0.9 + 0.15 * grain), a0 * 0.9);
    color = mix(color, OtherInk, a1 * 0.85);
    float rim = max(a0 * (1.0 - a0), a1 * (1.0 - a1)) * 4.0;
    color *= 1.0 - 0.18 * rim;

    // A fresh hit glistens for a moment; a mixed-colour hit blooms violet outward.
    if (_Wet.w > 0.5) {
        float age = u_Time - _Wet.z;
        if (age >= 0.0 && age < 1.5) {
            float spot = 1.0 - smoothstep(0.05, 0.16, distance(v_Model.xz, _Wet.xy));
            color = mix(color, color * 0.8, spot * (1.0 - age / 1.5));
            n = normalize(n + vec3(0.0, spot * 0.6, 0.0));
        }
    }
    if (_Mix.w > 0.5) {
        float age = u_Time - _Mix.z;
        if (age >= 0.0 && age < 2.0) {
            float r = 0.05 + age * 0.12;
            float ring = 1.0 - smoothstep(0.0, 0.04, abs(distance(v_Model.xz, _Mix.xy) - r));
            color = mix(color, OtherInk, ring * (1.0 - age / 2.0) * 0.7);
        }
    }

    float shadow = SunShadow(v_ShadowCoord);
    vec3 lit = Soften(color * (SoftLight(n, shadow) + Backlight(n, shadow)));
    fragColor = vec4(ApplyFog(lit, distance(v_World, u_CameraPosition)), 1.0);
}
)";

// ---- the valley ---------------------------------------------------------------------------------

const char* const WorldVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec4 a_Color;
in vec2 a_UV;
in vec2 a_UV2;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
out vec3 v_World;
out vec3 v_Normal;
out vec4 v_Color;
out vec2 v_UV;
out vec2 v_UV2;
)";

// The world's meshes are most of the frame's vertices: the vertex stage does only what the
// fragments cannot, and the shadow coordinate (a linear function of the world position and the
// normal, so the same interpolated or not) is taken where it is sampled. Fewer values per vertex
// is less work for every triangle set up, which on a software renderer is what large meshes cost.
const char* const WorldVertexMain = R"(
void main() {
    vec4 world = u_ObjectToWorld * vec4(a_Position, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * a_Normal);
    v_Color = a_Color;
    v_UV = a_UV;
    v_UV2 = a_UV2;
    gl_Position = u_WorldToClip * world;
}
)";

// Common head for the six shaders that run on the world vertex stage. Each main adds the uniforms
// that it alone needs, so a uniform added here must not be declared again in one of them. There is
// no shadow coordinate among the inputs: a main that wants the sun's shadow computes it per
// fragment and needs ShadowVertexGlsl pasted in front of it.
const char* const WorldFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec4 v_Color;
in vec2 v_UV;
in vec2 v_UV2;
uniform sampler2D _Grain;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

// The ground: its vertex colours as washes over paper, lit by the sun with its shadows and the
// three-colour ambient. Paper grain laid from above would stretch into vertical smears on steep
// faces, so the grain is projected along each face's own axis (x, y or z) and the three
// projections are blended by the normal: flat meadows take the top view, cliffs the side views,
// and slopes between blend smoothly, so no seam shows where one takes over. Where the face is
// steep the grain also reads as rock: layered bedding, cracks and a cooler, harder tone.
// _CliffMapping 0 lays every grain from above (the ground as it was; kept for comparison).
const char* const LandscapeFragmentMain = R"(
uniform float _CliffMapping;
vec3 Grain3(vec3 w, float scale) {
    vec3 g = texture(_Grain, v_World.xz * scale).rgb * w.y;
    if (w.x > 0.003) g += texture(_Grain, v_World.zy * scale + vec2(0.37, 0.11)).rgb * w.x;
    if (w.z > 0.003) g += texture(_Grain, v_World.xy * scale + vec2(0.71, 0.53)).rgb * w.z;
    return g;
}
void main() {
    vec3 n = normalize(v_Normal);
    vec3 w = pow(abs(n), vec3(4.0));
    w /= max(w.x + w.y + w.z, 1e-5);
    w = mix(vec3(0.0, 1.0, 0.0), w, clamp(_CliffMapping, 0.0, 1.0));
    vec3 big = texture(_Grain, v_World.xz * 0.004).rgb;
    vec3 mid = Grain3(w, 0.031);
    float dist = distance(v_World, u_CameraPosition);
    float near = 1.0 - smoothstep(60.0, 400.0, dist);
    vec3 fine = near > 0.0 ? Grain3(w, 0.23) : vec3(0.5);
    // Colour bleeds: the washes wander a little in value and warmth across the valley.
    vec3 albedo = v_Color.rgb * (0.9 + 0.14 * big.g + 0.08 * (mid.g - 0.5));
    // Pigment reads a little richer than the raw palette, as a wash does on white paper.
    albedo = max(mix(vec3(dot(albedo, vec3(0.3, 0.59, 0.11))), albedo, 1.18), 0.0);
    albedo = mix(albedo, albedo * vec3(1.05, 1.0, 0.9), smoothstep(0.45, 0.75, big.r) * 0.5);
    albedo *= 1.0 + (fine.g - 0.5) * 0.12 * near;
    // Rock on steep faces: bedding planes that wander with the grain, dark cracks between them.
    float rock = smoothstep(0.3, 0.62, 1.0 - n.y) * clamp(_CliffMapping, 0.0, 1.0);
    if (rock > 0.0) {
        float layer = v_World.y * 0.55 + (mid.r - 0.5) * 5.0 + (big.b - 0.5) * 8.0;
        float bed = abs(fract(layer) - 0.5) * 2.0;
        // The cracks are a near detail: they fade out before the ground's coarser levels begin.
        float crack = smoothstep(0.82, 0.97, bed) * (0.55 + 0.45 * mid.b) * (1.0 - smoothstep(120.0, 200.0, dist));
        vec3 stone = albedo * vec3(0.96, 0.98, 1.03) * (0.88 + 0.24 * mid.g + 0.1 * (fine.r - 0.5) * near);
        stone *= 1.0 - 0.26 * crack;
        albedo = mix(albedo, stone, rock);
    }
    float shadow = SunShadow(ShadowCoordinate(v_World, normalize(v_Normal)));
    vec3 light = SoftLight(n, shadow);
    fragColor = vec4(ApplyFog(AerialHaze(Soften(albedo * light), dist), dist), 1.0);
}
)";

// Scenery: plain faces carry their colour; printed faces (second channel x = 1) take the chalet
// print atlas.
const char* const SceneryFragmentMain = R"(
uniform sampler2D _Prints;
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec3 albedo = v_Color.rgb;
    if (v_UV2.x > 0.5) albedo *= texture(_Prints, v_UV).rgb;
    vec3 g = texture(_Grain, (v_World.xz + v_World.yy) * 0.17).rgb;
    albedo *= 0.95 + 0.1 * g.r;
    float shadow = SunShadow(ShadowCoordinate(v_World, normalize(v_Normal)));
    float dist = distance(v_World, u_CameraPosition);
    vec3 lit = AerialHaze(Soften(albedo * SoftLight(n, shadow)), dist);
    fragColor = vec4(ApplyFog(lit, dist), v_Color.a);
}
)";

// The river: the mirror texture looked up where the fragment lands on screen, stirred by ripples,
// over a wash that is deep in the channel and pale at the banks; darker under the arches.
const char* const RiverFragmentMain = R"(
uniform sampler2D _Mirror;
uniform vec4 u_ScreenParams;
uniform float u_Time;
void main() {
    float across = clamp(abs(v_UV.x), 0.0, 1.0);
    vec2 r1 = texture(_Grain, v_World.xz * 0.045 + vec2(0.0, u_Time * 0.021)).gr - 0.5;
    vec2 r2 = texture(_Grain, v_World.xz * 0.11 + vec2(u_Time * 0.013, -u_Time * 0.034)).rg - 0.5;
    vec2 ripple = (r1 + r2 * 0.6) * 0.018;
    vec2 screen = gl_FragCoord.xy * u_ScreenParams.zw;
    vec3 mirror = texture(_Mirror, clamp(screen + ripple, vec2(0.001), vec2(0.999))).rgb;

    vec3 deep = vec3(0.30, 0.55, 0.63);
    vec3 shallow = vec3(0.58, 0.77, 0.74);
    vec3 water = mix(deep, shallow, smoothstep(0.25, 0.95, across + r1.x * 0.2));
    vec3 view = normalize(u_CameraPosition - v_World);
    float fresnel = 0.3 + 0.5 * pow(1.0 - clamp(view.y, 0.0, 1.0), 3.0);
    vec3 color = mix(water, mirror * vec3(0.86, 0.94, 0.98), fresnel);
    // A pale line of foam and wet sand along each bank.
    float bank = smoothstep(0.88, 0.99, across + r2.y * 0.12);
    color = mix(color, vec3(0.9, 0.92, 0.86), bank * 0.6);
    // Glints of the sun on the ripples.
    vec3 h = normalize(view - u_SunDirection);
    vec3 rn = normalize(vec3(ripple.x * 18.0, 1.0, ripple.y * 18.0));
    color += u_SunColor * pow(max(dot(rn, h), 0.0), 160.0) * 0.45;
    // Shade under the arches.
    color *= mix(0.6, 1.0, clamp(v_Color.r, 0.0, 1.0));
    float dist = distance(v_World, u_CameraPosition);
    fragColor = vec4(ApplyFog(AerialHaze(color, dist), dist), 1.0);
}
)";

// ---- cut-out plants and their shadows -----------------------------------------------------------

// Every corner of a plant sits on its ground point; the second channel spreads it sideways (across
// the view, so the cut-out always shows its face) and upward, with a slow sway in the wind. The
// brighter layer (normal z = -1) stands a little in front of its plant.
const char* const LeavesVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec4 a_Color;
in vec2 a_UV;
in vec2 a_UV2;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
uniform vec3 u_CameraPosition;
uniform float u_Time;
out vec3 v_World;
out vec4 v_Color;
out vec2 v_UV;
out float v_Front;
void main() {
    vec3 ground = (u_ObjectToWorld * vec4(a_Position, 1.0)).xyz;
    vec3 toCamera = u_CameraPosition - ground;
    toCamera.y = 0.0;
    float len = length(toCamera);
    vec3 facing = len > 0.001 ? toCamera / len : vec3(0.0, 0.0, -1.0);
    vec3 side = vec3(facing.z, 0.0, -facing.x);
    float sway = sin(u_Time * 1.1 + ground.x * 0.07 + ground.z * 0.05) * 0.03 * a_UV2.y;
    float front = a_Normal.z < -0.5 ? 1.0 : 0.0;
    vec3 world = ground + side * (a_UV2.x + sway) + vec3(0.0, a_UV2.y, 0.0) + facing * front * 0.25;
    v_World = world;
    v_Color = a_Color;
    v_UV = a_UV;
    v_Front = front;
    gl_Position = u_WorldToClip * vec4(world, 1.0);
}
)";

// There is no normal among the inputs: a cut-out is turned to the camera in the vertex stage, so a
// face normal would change with the view and the plants would flicker in brightness as one flies
// past. v_Front is 1 on the brighter layer and 0 on the plant behind it.
const char* const LeavesFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec4 v_Color;
in vec2 v_UV;
in float v_Front;
uniform sampler2D _Atlas;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

// The picture's alpha is only a yes or no at 0.5, so plants can be drawn without blending or
// sorting by depth. The light uses one fixed upward direction and no shadow lookup; the front
// layer gets 0.74 of the sunlight against 0.62 behind. The haze repeats the numbers of AerialHaze
// because PaperLightGlsl is not pasted into this shader: at a distance of 1725 both mix in 0.31 of
// the pale blue. Change them together, or far trees will stand out from the hills they grow on.
const char* const LeavesFragmentMain = R"(
void main() {
    vec4 picture = texture(_Atlas, v_UV);
    if (picture.a < 0.5) discard;
    vec3 albedo = picture.rgb * v_Color.rgb;
    // Cut-outs stand upright: lit from the side that faces the sun, never dark.
    vec3 light = (AmbientLight(vec3(0.0, 0.5, 0.0)) + u_SunColor * (0.62 + 0.12 * v_Front) + u_FillColor * 0.3) * 0.74;
    float dist = distance(v_World, u_CameraPosition);
    vec3 color = mix(albedo * light, vec3(0.86, 0.91, 0.93), smoothstep(250.0, 3200.0, dist) * 0.62);
    fragColor = vec4(ApplyFog(color, dist), 1.0);
}
)";

// Tree shadows are the picture's silhouette laid flat; house shadows (second channel x = 1) are
// soft blobs whose vertex alpha fades at the rim. Both tint the ground a cool, soft blue-grey.
const char* const ShadeFragmentMain = R"(
uniform sampler2D _Atlas;
void main() {
    float a = v_UV2.x > 0.5 ? v_Color.a : smoothstep(0.3, 0.7, texture(_Atlas, v_UV).a) * v_Color.a;
    vec3 g = texture(_Grain, v_World.xz * 0.2).rgb;
    a *= 0.36 * (0.85 + 0.3 * g.g);
    if (a < 0.004) discard;
    fragColor = vec4(0.2, 0.27, 0.36, a);
}
)";

// ---- pit stations ------------------------------------------------------------------------------

// A station's banner: the seat's flag printed on cloth, lit softly from both sides.
const char* const BannerFragmentMain = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec3 albedo = texture(_MainTex, v_UV).rgb * _Color.rgb;
    vec3 g = texture(_Grain, v_UV * 1.7).rgb;
    albedo *= 0.94 + 0.12 * g.g;
    float dist = distance(v_World, u_CameraPosition);
    vec3 lit = AerialHaze(Soften(albedo * SoftLight(n, 1.0)), dist);
    fragColor = vec4(ApplyFog(lit, dist), 1.0);
}
)";

// The pit shield: a folded glass bubble, clear in the middle and tinted toward its rim.
const char* const PitGlassFragmentMain = R"(
uniform vec4 _Color;
uniform float u_Time;
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec3 view = normalize(u_CameraPosition - v_World);
    float rim = pow(1.0 - abs(dot(n, view)), 2.2);
    // Facets of folded glass catch the light in bands that drift slowly up the bubble.
    float band = 0.5 + 0.5 * sin(v_World.y * 2.3 - u_Time * 1.4 + v_UV.x * 25.0);
    vec3 tint = _Color.a > 0.0 ? _Color.rgb : vec3(0.62, 0.9, 0.88);
    vec3 color = mix(tint, vec3(1.0), 0.25 * band) * (0.8 + 0.35 * max(dot(n, -u_SunDirection), 0.0));
    float dist = distance(v_World, u_CameraPosition);
    fragColor = vec4(ApplyFog(color, dist), clamp(0.12 + 0.6 * rim + 0.08 * band, 0.0, 0.85));
}
)";

// ---- wing trails --------------------------------------------------------------------------------

const char* const SlipstreamVertex = R"(#version 300 es
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_UV;
uniform mat4 u_WorldToClip;
out vec3 v_World;
out vec4 v_Color;
out vec2 v_UV;
void main() {
    v_World = a_Position;
    v_Color = a_Color;
    v_UV = a_UV;
    gl_Position = u_WorldToClip * vec4(a_Position, 1.0);
}
)";

const char* const SlipstreamFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec4 v_Color;
in vec2 v_UV;
uniform vec4 _Color;
uniform sampler2D _Grain;
out vec4 fragColor;
void main() {
    // Soft across the ribbon and broken up like a dry brush stroke toward its tail.
    float across = sin(3.14159 * clamp(v_UV.y, 0.0, 1.0));
    float g = texture(_Grain, vec2(v_UV.x * 3.0, v_UV.y * 0.5) + v_World.xz * 0.01).r;
    float brush = smoothstep(0.15, 0.55, g + 0.45 - v_UV.x * 0.4);
    vec4 c = v_Color * _Color;
    fragColor = vec4(c.rgb, c.a * pow(across, 0.8) * brush);
}
)";

// ---- the painted sky ----------------------------------------------------------------------------

const char* const SkyVertex = R"(#version 300 es
uniform mat3 u_ViewRays;
out vec3 v_Ray;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    v_Ray = u_ViewRays * vec3(p, 1.0);
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* const SkyFragment = R"(#version 300 es
precision highp float;
in vec3 v_Ray;
uniform vec4 _TopColor;
uniform vec4 _HorizonColor;
uniform vec4 _BottomColor;
uniform vec4 _CloudColor;
uniform sampler2D _Grain;
uniform vec3 u_SunDirection;
uniform vec3 u_SunColor;
out vec4 fragColor;
void main() {
    vec3 d = normalize(v_Ray);
    float up = clamp(d.y, -1.0, 1.0);
    // A wash from the horizon up, laid unevenly as a brush would.
    vec2 flat_ = d.xz / max(up + 0.12, 0.05);
    vec3 wobble = texture(_Grain, flat_ * 0.02).rgb;
    float rise = pow(clamp(up + (wobble.g - 0.5) * 0.05, 0.0, 1.0), 0.62);
    vec3 sky = up >= 0.0 ? mix(_HorizonColor.rgb, _TopColor.rgb, rise)
                         : mix(_HorizonColor.rgb, _BottomColor.rgb, pow(clamp(-up, 0.0, 1.0), 0.5));
    // Clouds: soft washes of white with a slightly deeper, bluish pooled edge.
    vec3 c1 = texture(_Grain, flat_ * 0.22 + vec2(0.31, 0.77)).rgb;
    vec3 c2 = texture(_Grain, flat_ * 0.61 + vec2(0.13, 0.52)).rgb;
    float body = (c1.g * 0.7 + c2.g * 0.3 - 0.5) * 2.8 + 0.5;
    float cloud = smoothstep(0.56, 0.78, body) * smoothstep(0.03, 0.22, up) * (1.0 - smoothstep(0.6, 0.95, up));
    float rim = cloud * (1.0 - cloud) * 4.0;
    sky = mix(sky, _CloudColor.rgb, cloud * 0.85);
    sky = mix(sky, sky * vec3(0.88, 0.92, 1.0), rim * 0.35);
    // The sun's warm glow.
    float toward = max(dot(d, -u_SunDirection), 0.0);
    sky += u_SunColor * (pow(toward, 24.0) * 0.16 + pow(toward, 600.0) * 0.5);
    // Paper under the paint.
    float fibre = texture(_Grain, d.xz * 2.0 + d.yy * 1.5).g;
    sky *= 0.98 + 0.04 * fibre;
    fragColor = vec4(sky, 1.0);
}
)";

// Fills in only the name and the two sources. Culling, blending, queue, depth writes and shadow
// casting keep the defaults of Shader, and the caller changes them on the returned object where a
// shader needs something else. Nothing is compiled here, so a mistake in the GLSL does not show up
// at this point.
std::shared_ptr<Shader> Make(std::string_view name, std::string vertex, std::string fragment) {
    auto s = std::make_shared<Shader>();
    s->name = std::string(name);
    // The sources are taken by value and moved on, so the long strings that Join returns are not
    // copied a second time.
    s->vertexSource = std::move(vertex);
    s->fragmentSource = std::move(fragment);
    return s;
}

} // namespace

// Builds the whole set anew on each call: two calls give separate Shader objects, so callers that
// want to share them must keep the result. A source is assembled as head, engine helpers, paper
// helpers, generated constants, then main, leaving out the helpers that a shader does not use.
// PaperLightGlsl has to follow LightingGlsl because it calls AmbientLight and reads the sun and
// fill uniforms.
std::vector<std::shared_ptr<Shader>> MakeFlightShaderSet() {
    using Engine::BuiltinShaders::LightingGlsl;
    using Engine::BuiltinShaders::ShadowVertexGlsl;
    std::vector<std::shared_ptr<Shader>> set;
    // One slot for each of the twelve shaders added below. It only saves regrowing the vector; a
    // thirteenth would still fit.
    set.reserve(12);

    // The fold line of the outer panels comes from the model's own measurements, so the shader
    // bends the sheet exactly along the mesh's crease.
    const glm::vec3 hinge = PaperGliderShape::WingPoint(1.0f, PaperGliderShape::SpanOf(PaperGliderShape::FoldHingeX), 0.0f);
    // Hinge is the distance from the centre line at which the panel starts to turn, and HingeY the
    // height of the axis it turns about. Both go in as GLSL constants, not uniforms, so no
    // material has to set them and a change to the model's shape reaches the shader when the set
    // is next built.
    const std::string hingeGlsl = "const float Hinge = " + GlslFloat(PaperGliderShape::FoldHingeX) +
                                  ";\nconst float HingeY = " + GlslFloat(hinge.y) + ";\n";
    // The fragment stage gets the same Hinge text as the vertex stage, so the pencil line is drawn
    // where the sheet actually bends. RootFold is added for this stage only, as the vertex main
    // has no use for it.
    const std::string creaseGlsl = hingeGlsl + "const float RootFold = " + GlslFloat(PaperGliderShape::RootX) + ";\n";
    // The constants stand directly before the mains that read them. ShadowVertexGlsl goes into the
    // vertex stage here, since the paper passes its shadow coordinate on as an interpolated value.
    set.push_back(Make(FlightShaders::GliderPaper, Join({PaperVertex, ShadowVertexGlsl, hingeGlsl.c_str(), PaperVertexMain}),
                       Join({PaperFragment, LightingGlsl, PaperLightGlsl, creaseGlsl.c_str(), PaperFragmentMain})));

    auto pilot = Make(FlightShaders::GliderPilot, Join({PilotVertex, ShadowVertexGlsl, PilotVertexMain}),
                      Join({PilotFragment, LightingGlsl, PaperLightGlsl, PilotFragmentMain}));
    pilot->cull = CullMode::Off; // the streamer is a single ribbon, seen from both sides
    // The set receives another handle to the same object, not a copy, so state set through the
    // local pointer after this line would still reach the shader.
    set.push_back(pilot);

    // The practice gliders bind no grain texture. Their paper texture comes from ValueNoise in
    // PaperLightGlsl, so that piece is needed here for more than the light.
    auto practice = Make(FlightShaders::PracticeGlider, Join({PracticeVertex, ShadowVertexGlsl, PracticeVertexMain}),
                         Join({PracticeFragment, LightingGlsl, PaperLightGlsl, PracticeFragmentMain}));
    practice->cull = CullMode::Off; // fourteen single-sided sheets, seen from above and below
    set.push_back(practice);

    // Shared by the landscape, scenery, river, tree shade, banner and pit glass shaders. A change
    // to its outputs has to be matched in WorldFragment and affects all six.
    const std::string worldVertex = Join({WorldVertex, WorldVertexMain});
    // ShadowVertexGlsl is pasted into the fragment stage because the main calls ShadowCoordinate
    // there. A face tilted 45 degrees about one axis takes its grain half from above and half from
    // the side: the fourth powers of 0.707 are 0.25 each, which normalize to 0.5. Rock begins
    // where the normal's y drops below 0.7, about 46 degrees of slope, and is complete at 0.38,
    // about 68 degrees. A _CliffMapping left at zero turns off both the side projections and the
    // rock.
    set.push_back(Make(FlightShaders::Landscape, worldVertex,
                       Join({WorldFragment, ShadowVertexGlsl, LightingGlsl, PaperLightGlsl, LandscapeFragmentMain})));

    // Needs ShadowVertexGlsl in the fragment stage for the same reason as the landscape. Its
    // normal is turned toward the viewer for the light only; the shadow lookup keeps the mesh's
    // own normal.
    auto scenery = Make(FlightShaders::Scenery, worldVertex, Join({WorldFragment, ShadowVertexGlsl, LightingGlsl, PaperLightGlsl, SceneryFragmentMain}));
    set.push_back(scenery);

    // No shadow helper is pasted: the shade under the arches comes from the vertex colour's red,
    // where 0 darkens the water to 0.6. The mirror is looked up by pixel position times
    // u_ScreenParams.zw, so those two must hold one over the width and height of the target. The
    // mirror's share is 0.3 looking straight down and rises to 0.8 at a grazing view.
    auto river = Make(FlightShaders::River, worldVertex, Join({WorldFragment, LightingGlsl, PaperLightGlsl, RiverFragmentMain}));
    river->castsShadows = false;
    set.push_back(river);

    auto leaves = Make(FlightShaders::Leaves, LeavesVertex, Join({LeavesFragment, LightingGlsl, LeavesFragmentMain}));
    // The quads are spread out in the vertex stage along a direction that depends on the camera,
    // so drawing both sides makes their winding irrelevant.
    leaves->cull = CullMode::Off;
    // The cut-outs turn with the camera, and a cast shadow would turn with them. Their shade on
    // the ground comes from the flat silhouettes of the tree shade shader instead, and casting as
    // well would darken the ground twice.
    leaves->castsShadows = false;
    set.push_back(leaves);

    // With full picture and vertex alpha and a grain value of 0.5, the tint covers the ground at
    // 0.36. Fragments below 0.004 are discarded because they would cost a blend without changing
    // anything visible.
    auto shade = Make(FlightShaders::TreeShade, worldVertex, Join({WorldFragment, LightingGlsl, ShadeFragmentMain}));
    shade->renderQueue = RenderQueue::Opaque + 500; // after the ground, before glass and trails
    shade->blend = BlendMode::Alpha;
    shade->cull = CullMode::Off;
    // Shadows lie flat on the ground and overlap. Without depth writes one patch cannot cut a hole
    // in another, and later blended surfaces are not hidden by them.
    shade->depthWrite = false;
    shade->castsShadows = false;
    set.push_back(shade);

    // The shadow argument of SoftLight is fixed at 1, so a banner stays readable even when
    // something stands between it and the sun, and no shadow helper has to be pasted in.
    auto banner = Make(FlightShaders::PitBanner, worldVertex, Join({WorldFragment, LightingGlsl, PaperLightGlsl, BannerFragmentMain}));
    // The main flips the normal on back faces, which takes effect only if those faces are drawn at
    // all.
    banner->cull = CullMode::Off;
    set.push_back(banner);

    // Opacity runs from 0.12 where the glass faces the viewer to 0.8 at the rim inside a bright
    // band (0.12 + 0.6 + 0.08), so the view through the middle stays clear. A _Color with alpha 0
    // selects the built-in pale green tint; otherwise its alpha does not affect the opacity.
    auto pitGlass = Make(FlightShaders::PitGlass, worldVertex, Join({WorldFragment, LightingGlsl, PitGlassFragmentMain}));
    pitGlass->renderQueue = RenderQueue::Transparent;
    pitGlass->blend = BlendMode::Alpha;
    // The glass must not fill the depth buffer, or blended surfaces drawn after it, such as the
    // trails, would vanish behind the bubble.
    pitGlass->depthWrite = false;
    pitGlass->castsShadows = false;
    set.push_back(pitGlass);

    // The vertex stage applies no object matrix, so the ribbon's vertices must already be in world
    // space; moving or turning the object that carries the mesh has no effect.
    auto slipstream = Make(FlightShaders::Slipstream, SlipstreamVertex, SlipstreamFragment);
    slipstream->renderQueue = RenderQueue::Transparent;
    slipstream->blend = BlendMode::Alpha;
    // A trail is a flat ribbon that may twist in a turn, so either face can point to the camera.
    slipstream->cull = CullMode::Off;
    slipstream->depthWrite = false;
    slipstream->castsShadows = false;
    set.push_back(slipstream);

    // Needs no mesh: the vertex stage makes one oversized triangle from gl_VertexID, with corners
    // (-1, -1), (3, -1) and (-1, 3), which covers the whole screen. It has to be drawn as three
    // vertices, and it sits at depth 1, the far plane.
    auto sky = Make(FlightShaders::PaintedSky, SkyVertex, SkyFragment);
    sky->renderQueue = RenderQueue::Background;
    sky->cull = CullMode::Off;
    // The sky leaves the depth buffer as it was, so whatever is drawn after it covers it.
    sky->depthWrite = false;
    sky->castsShadows = false;
    set.push_back(sky);

    return set;
}

} // namespace Mavowing::Flight
