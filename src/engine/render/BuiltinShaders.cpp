/*
 * Holds the GLSL ES 3.00 text of the engine's shaders and wraps part of it in Shader assets with
 * their draw state. The lit and GUI programs are assembled from pieces with Join, so the shadow
 * and lighting helpers and the rounded-box coverage exist once; the other sources are complete
 * strings. The Make functions each build a fresh Shader, and Register puts them into an Assets
 * registry under their names. The edge smoothing, scale-up and shadow caster sources stay plain
 * strings with no asset around them. Stages are tied together by name alone, so renaming a v_
 * varying or a uniform means changing both stages and whoever sets it.
 */
#include "engine/render/BuiltinShaders.h"

#include "engine/assets/Assets.h"

#include <string>

namespace Mavowing::Engine::BuiltinShaders {

// Moves the point along its normal before projecting it, which keeps a surface from shadowing
// itself. The normal must be unit length, or the offset is no longer u_ShadowNormalBias world
// units. The text has no #version line, so it can only be pasted after one. A namespace-scope
// const is private to its source file unless declared extern first, so this definition relies on
// the header's declaration to be visible elsewhere.
const char* const ShadowVertexGlsl = R"(
uniform mat4 u_WorldToShadow;
uniform float u_ShadowNormalBias;
vec4 ShadowCoordinate(vec3 world, vec3 normal) {
    return u_WorldToShadow * vec4(world + normal * u_ShadowNormalBias, 1.0);
}
)";

// Sets no default float precision, so a fragment shader must state one before pasting this.
// SunShadow returns 1 when strength is 0 or the point falls outside the map, so unmapped ground is
// lit. For example, strength 0.6 with 3 of 9 comparisons lit and no fade gives 1 - 0.6 * (1 - 1/3)
// = 0.6. Shadow scales only the sun term; fill and ambient stay. Fog is linear: range 10 to 50 at
// distance 20 gives 0.25, and the 0.001 floor avoids dividing by zero when start equals end.
const char* const LightingGlsl = R"(
uniform vec3 u_SunDirection;
uniform vec3 u_SunColor;
uniform vec3 u_FillDirection;
uniform vec3 u_FillColor;
uniform vec3 u_AmbientSky;
uniform vec3 u_AmbientEquator;
uniform vec3 u_AmbientGround;
uniform highp sampler2DShadow u_ShadowMap;
uniform vec4 u_ShadowParams;
uniform vec3 u_ShadowFade; // the view's square in the map: centre, and 2 / its width
uniform vec4 u_FogColor;
uniform vec2 u_FogRange;

vec3 AmbientLight(vec3 n) {
    return n.y >= 0.0 ? mix(u_AmbientEquator, u_AmbientSky, n.y) : mix(u_AmbientEquator, u_AmbientGround, -n.y);
}

// 1 where the sun reaches, down to 1 - strength in full shadow. A 3 x 3 grid of filtered
// comparisons (each one already a 2 x 2 blend) gives the soft edge.
float SunShadow(vec4 shadowCoord) {
    if (u_ShadowParams.x <= 0.0) return 1.0;
    vec3 p = shadowCoord.xyz / shadowCoord.w;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float depth = p.z - u_ShadowParams.y;
    float step = u_ShadowParams.z * u_ShadowParams.w;
    float lit = 0.0;
    if (u_ShadowParams.w <= 0.0) {
        lit = texture(u_ShadowMap, vec3(p.xy, depth));
    } else {
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                lit += texture(u_ShadowMap, vec3(p.xy + vec2(float(x), float(y)) * step, depth));
        lit *= 1.0 / 9.0;
    }
    // Fade out toward the edge of the view's square, so shadows end softly at the shadow distance
    // (the map itself may reach further).
    vec2 fromCenter = abs(p.xy - u_ShadowFade.xy) * u_ShadowFade.z;
    float fade = 1.0 - smoothstep(0.85, 1.0, max(fromCenter.x, fromCenter.y));
    return 1.0 - u_ShadowParams.x * fade * (1.0 - lit);
}

vec3 DirectionalLight(vec3 n, float shadow) {
    float sun = max(dot(n, -u_SunDirection), 0.0) * shadow;
    float fill = max(dot(n, -u_FillDirection), 0.0);
    return AmbientLight(n) + u_SunColor * sun + u_FillColor * fill;
}

vec3 ApplyFog(vec3 color, float distance) {
    if (u_FogColor.a <= 0.0) return color;
    float f = clamp((distance - u_FogRange.x) / max(u_FogRange.y - u_FogRange.x, 0.001), 0.0, 1.0);
    return mix(color, u_FogColor.rgb, f);
}
)";

namespace {

// Concatenates with no separator, so each piece must bring its own line breaks. The piece with
// #version has to come first, and functions must precede the piece that calls them.
std::string Join(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) s += p;
    return s;
}

// Declarations only; the body is in LitVertexMain so that ShadowVertexGlsl can sit between them.
// #version follows the opening parenthesis directly because GLSL ES accepts it only on the very
// first line.
const char* const LitVertex = R"(#version 300 es
in vec3 a_Position;
in vec3 a_Normal;
in vec4 a_Color;
in vec2 a_UV;
uniform mat4 u_ObjectToWorld;
uniform mat3 u_NormalToWorld;
uniform mat4 u_WorldToClip;
out vec3 v_World;
out vec3 v_Normal;
out vec4 v_Color;
out vec2 v_UV;
out vec4 v_ShadowCoord;
)";

// The normal is normalized before ShadowCoordinate uses it, since a scaled object would otherwise
// stretch or shrink the shadow offset. The unshifted world position is what goes to fog and to
// clip space.
const char* const LitVertexMain = R"(
void main() {
    vec4 world = u_ObjectToWorld * vec4(a_Position, 1.0);
    v_World = world.xyz;
    v_Normal = normalize(u_NormalToWorld * a_Normal);
    v_Color = a_Color;
    v_UV = a_UV;
    v_ShadowCoord = ShadowCoordinate(world.xyz, v_Normal);
    gl_Position = u_WorldToClip * world;
}
)";

// The precision statement here also covers the floats in LightingGlsl, which is pasted next. The
// sun, shadow and fog uniforms are left out because that piece declares them.
const char* const LitFragment = R"(#version 300 es
precision highp float;
in vec3 v_World;
in vec3 v_Normal;
in vec4 v_Color;
in vec2 v_UV;
in vec4 v_ShadowCoord;
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform vec3 u_CameraPosition;
out vec4 fragColor;
)";

const char* const LitFragmentMain = R"(
void main() {
    vec3 n = normalize(v_Normal);
    if (!gl_FrontFacing) n = -n;
    vec4 albedo = v_Color * _Color * texture(_MainTex, v_UV);
    vec3 lit = albedo.rgb * DirectionalLight(n, SunShadow(v_ShadowCoord));
    fragColor = vec4(ApplyFog(lit, distance(v_World, u_CameraPosition)), albedo.a);
}
)";

// Takes neither normal nor shadow coordinate, so meshes drawn with it need only position, colour
// and UV.
const char* const UnlitVertex = R"(#version 300 es
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_UV;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
out vec4 v_Color;
out vec2 v_UV;
void main() {
    v_Color = a_Color;
    v_UV = a_UV;
    gl_Position = u_WorldToClip * (u_ObjectToWorld * vec4(a_Position, 1.0));
}
)";

// A plain product of three colours, alpha included; neither light nor fog changes it.
const char* const UnlitFragment = R"(#version 300 es
precision mediump float;
in vec4 v_Color;
in vec2 v_UV;
uniform vec4 _Color;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, v_UV) * _Color * v_Color;
}
)";

// Needs no vertex buffer: vertex numbers 0, 1 and 2 give the corners (-1,-1), (3,-1) and (-1,3), a
// triangle that covers the screen once clipped. With z equal to w the depth is 1, the farthest
// value. The ray is left unnormalized so that it interpolates linearly; the fragment stage
// normalizes it.
const char* const SkyVertex = R"(#version 300 es
uniform mat3 u_ViewRays;
out vec3 v_Ray;
void main() {
    // One triangle over the whole screen, at the far plane.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    v_Ray = u_ViewRays * vec3(p, 1.0);
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The exponent is inverted, so larger values leave the horizon colour sooner: with _Exponent 2, a
// height of 0.25 gives pow(0.25, 0.5) = 0.5, halfway to the top colour. Zero or a negative
// exponent counts as 1, which also covers a material that never set it. The glow adds a wide and a
// narrow lobe, together 0.95 of the sun colour at the centre. Clamping toward at 0 matters because
// pow is undefined for a negative base.
const char* const SkyFragment = R"(#version 300 es
precision highp float;
in vec3 v_Ray;
uniform vec4 _TopColor;
uniform vec4 _HorizonColor;
uniform vec4 _BottomColor;
uniform float _Exponent;
uniform vec3 u_SunDirection;
uniform vec3 u_SunColor;
out vec4 fragColor;
void main() {
    vec3 d = normalize(v_Ray);
    float e = _Exponent > 0.0 ? _Exponent : 1.0;
    vec3 sky = d.y >= 0.0 ? mix(_HorizonColor.rgb, _TopColor.rgb, pow(d.y, 1.0 / e))
                          : mix(_HorizonColor.rgb, _BottomColor.rgb, pow(-d.y, 1.0 / e));
    // A soft glow around the sun.
    float toward = max(dot(d, -u_SunDirection), 0.0);
    sky += u_SunColor * (pow(toward, 64.0) * 0.35 + pow(toward, 800.0) * 0.6);
    fragColor = vec4(sky, 1.0);
}
)";

// Scales by the reciprocals in u_ScreenParams.zw and flips y: on an 800 pixel wide target x = 400
// becomes 0, and y = 0 becomes 1, the top edge. Positions must therefore be in the pixels of the
// target being drawn to.
const char* const GuiVertex = R"(#version 300 es
in vec2 a_Position;
in vec2 a_UV;
in vec4 a_Color;
in vec2 a_Local;
in vec2 a_HalfSize;
in float a_Radius;
uniform vec4 u_ScreenParams;
out vec2 v_UV;
out vec4 v_Color;
out vec2 v_Local;
out vec2 v_HalfSize;
out float v_Radius;
void main() {
    v_UV = a_UV;
    v_Color = a_Color;
    v_Local = a_Local;
    v_HalfSize = a_HalfSize;
    v_Radius = a_Radius;
    // Pixels from the top-left to clip space.
    vec2 ndc = vec2(a_Position.x * u_ScreenParams.z * 2.0 - 1.0, 1.0 - a_Position.y * u_ScreenParams.w * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// The GUI's fragments: the rounded box's coverage is shared by both programs.
const char* const GuiFragmentHead = R"(#version 300 es
precision mediump float;
in vec2 v_UV;
in vec4 v_Color;
in vec2 v_Local;
in vec2 v_HalfSize;
in float v_Radius;
out vec4 fragColor;
float Coverage() {
    // Signed distance to the rounded box (negative inside), faded over one pixel.
    float r = min(v_Radius, min(v_HalfSize.x, v_HalfSize.y));
    vec2 q = abs(v_Local) - (v_HalfSize - vec2(r));
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    return clamp(0.5 - d, 0.0, 1.0);
}
)";

// Pasted after GuiFragmentHead, which declares the inputs and Coverage. Coverage scales alpha
// only, so the colour is not premultiplied. For a half size of (20, 10) and radius 4, the local
// point (20, 0) gives q = (4, -6), distance 4 - 4 = 0 and coverage 0.5, so the edge itself is half
// covered.
const char* const GuiFragmentMain = R"(
uniform sampler2D u_Texture;
void main() {
    vec4 c = texture(u_Texture, v_UV) * v_Color;
    fragColor = vec4(c.rgb, c.a * Coverage());
}
)";

// The GUI fragment for batches without a texture: the renderer's 1x1 white texel multiplies
// nothing, so the colour is the same to the bit without the sample, which a software renderer
// pays for at every covered pixel.
const char* const GuiPlainFragmentMain = R"(
void main() {
    fragColor = vec4(v_Color.rgb, v_Color.a * Coverage());
}
)";

// Applies u_ObjectToWorld like any mesh, so points already in world space need an identity matrix
// there.
const char* const TrailVertex = R"(#version 300 es
in vec3 a_Position;
in vec4 a_Color;
in vec2 a_UV;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
out vec4 v_Color;
out vec2 v_UV;
void main() {
    v_Color = a_Color;
    v_UV = a_UV;
    gl_Position = u_WorldToClip * (u_ObjectToWorld * vec4(a_Position, 1.0));
}
)";

// The texture takes part too; the white one bound when _MainTex is unset leaves vertex colour
// times _Color. The resulting alpha drives the blending chosen in MakeTrail.
const char* const TrailFragment = R"(#version 300 es
precision mediump float;
in vec4 v_Color;
in vec2 v_UV;
uniform vec4 _Color;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() {
    fragColor = v_Color * _Color * texture(_MainTex, v_UV);
}
)";

} // namespace

// The corners' UVs are (0,0), (2,0) and (0,2), so the visible part of the triangle runs exactly
// from 0 to 1. Draw three vertices; no attributes are read.
const char* const EdgeSmoothVertex = R"(#version 300 es
out vec2 v_UV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_UV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Where the brightness changes sharply, the pixel is blended with its neighbours along the edge
// (across the brightness gradient's normal), so stair steps soften as multisampling would soften
// them; flat areas and fine texture below the contrast threshold pass through untouched.
const char* const EdgeSmoothFragment = R"(#version 300 es
precision highp float;
in vec2 v_UV;
uniform sampler2D u_Scene;
uniform vec2 u_Texel;
out vec4 fragColor;
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec3 centre = texture(u_Scene, v_UV).rgb;
    float nw = Luma(texture(u_Scene, v_UV + vec2(-0.5, 0.5) * u_Texel).rgb);
    float ne = Luma(texture(u_Scene, v_UV + vec2(0.5, 0.5) * u_Texel).rgb);
    float sw = Luma(texture(u_Scene, v_UV + vec2(-0.5, -0.5) * u_Texel).rgb);
    float se = Luma(texture(u_Scene, v_UV + vec2(0.5, -0.5) * u_Texel).rgb);
    float m = Luma(centre);
    float low = min(m, min(min(nw, ne), min(sw, se)));
    float high = max(m, max(max(nw, ne), max(sw, se)));
    if (high - low < max(0.06, high * 0.15)) {
        fragColor = vec4(centre, 1.0);
        return;
    }
    // The edge runs across the gradient: step along it, further where the edge is long and thin.
    vec2 along = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float damp = max((nw + ne + sw + se) * 0.03, 0.008);
    along *= 1.0 / (min(abs(along.x), abs(along.y)) + damp);
    along = clamp(along, vec2(-4.0), vec2(4.0)) * u_Texel;
    vec3 inner = 0.5 * (texture(u_Scene, v_UV - along * 0.17).rgb + texture(u_Scene, v_UV + along * 0.17).rgb);
    vec3 outer = 0.5 * inner + 0.25 * (texture(u_Scene, v_UV - along * 0.5).rgb + texture(u_Scene, v_UV + along * 0.5).rgb);
    float o = Luma(outer);
    // The wider blend is kept unless it reached across into another surface.
    fragColor = vec4(o < low || o > high ? inner : outer, 1.0);
}
)";

// The shader takes a single sample, so any smoothing comes from the filter set on the scene
// texture. Alpha is forced to 1 whatever the scene holds.
const char* const ScaleUpFragment = R"(#version 300 es
precision mediump float;
in vec2 v_UV;
uniform sampler2D u_Scene;
out vec4 fragColor;
void main() {
    fragColor = vec4(texture(u_Scene, v_UV).rgb, 1.0);
}
)";

// Applies no normal offset: that bias is added on the receiving side, in ShadowCoordinate.
const char* const ShadowCasterVertex = R"(#version 300 es
in vec3 a_Position;
uniform mat4 u_ObjectToWorld;
uniform mat4 u_WorldToClip;
void main() {
    gl_Position = u_WorldToClip * (u_ObjectToWorld * vec4(a_Position, 1.0));
}
)";

// Empty because depth is written without it, yet still required: an ES 3.0 program does not link
// without a fragment stage.
const char* const ShadowCasterFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// The order of the pieces matters: declarations, then helpers, then the main that calls them. Draw
// state is left at the defaults of Shader.
std::shared_ptr<Shader> MakeLitVertexColor() {
    auto s = std::make_shared<Shader>();
    s->name = std::string(LitVertexColor);
    s->vertexSource = Join({LitVertex, ShadowVertexGlsl, LitVertexMain});
    s->fragmentSource = Join({LitFragment, LightingGlsl, LitFragmentMain});
    return s;
}

// Also leaves the draw state at Shader's defaults, so changing those changes this shader and the
// lit one.
std::shared_ptr<Shader> MakeUnlitTexture() {
    auto s = std::make_shared<Shader>();
    s->name = std::string(UnlitTexture);
    s->vertexSource = UnlitVertex;
    s->fragmentSource = UnlitFragment;
    return s;
}

// Depth writes are off so that overlapping translucent pieces do not hide one another, and culling
// is off because a thin strip may be seen from either side.
std::shared_ptr<Shader> MakeTrail() {
    auto s = std::make_shared<Shader>();
    s->name = std::string(Trail);
    s->vertexSource = TrailVertex;
    s->fragmentSource = TrailFragment;
    s->renderQueue = RenderQueue::Transparent;
    s->blend = BlendMode::Alpha;
    s->cull = CullMode::Off;
    s->depthWrite = false;
    s->castsShadows = false;
    return s;
}

// Without depth writes the sky leaves the depth buffer as it was for whatever is drawn later.
std::shared_ptr<Shader> MakeSky() {
    auto s = std::make_shared<Shader>();
    s->name = std::string(Sky);
    s->vertexSource = SkyVertex;
    s->fragmentSource = SkyFragment;
    s->renderQueue = RenderQueue::Background;
    s->cull = CullMode::Off;
    s->depthWrite = false;
    s->castsShadows = false;
    return s;
}

// Depth neither rejects nor records GUI pixels, so among overlapping quads the one drawn last ends
// up on top.
std::shared_ptr<Shader> MakeGui() {
    auto s = std::make_shared<Shader>();
    s->name = std::string(GuiQuads);
    s->vertexSource = GuiVertex;
    s->fragmentSource = Join({GuiFragmentHead, GuiFragmentMain});
    s->renderQueue = RenderQueue::Overlay;
    s->blend = BlendMode::Alpha;
    s->cull = CullMode::Off;
    s->depthWrite = false;
    s->depthTest = DepthTest::Always;
    s->castsShadows = false;
    return s;
}

// Starts from MakeGui so that both GUI shaders keep identical draw state and vertex stage. Name
// and fragment source must both be replaced, since the registry tells the two apart by name.
std::shared_ptr<Shader> MakeGuiPlain() {
    auto s = MakeGui();
    s->name = std::string(GuiPlainQuads);
    s->fragmentSource = Join({GuiFragmentHead, GuiPlainFragmentMain});
    return s;
}

// Each name is checked first, so repeated calls add nothing and a shader already registered under
// one of these names stays in place.
void Register(Assets& assets) {
    if (!assets.HasShader(LitVertexColor)) assets.AddShader(MakeLitVertexColor());
    if (!assets.HasShader(UnlitTexture)) {
        auto unlit = MakeUnlitTexture();
        assets.AddShader(unlit);
        // Sits inside the check, so the default is set only when this call adds the unlit shader;
        // a later call does not override a default chosen since. The registry gets the same object
        // for both roles.
        assets.SetDefaultShader(unlit);
    }
    if (!assets.HasShader(Trail)) assets.AddShader(MakeTrail());
    if (!assets.HasShader(Sky)) assets.AddShader(MakeSky());
    if (!assets.HasShader(GuiQuads)) assets.AddShader(MakeGui());
    if (!assets.HasShader(GuiPlainQuads)) assets.AddShader(MakeGuiPlain());
}

} // namespace Mavowing::Engine::BuiltinShaders
