#pragma once
// The engine's own shaders, registered in the Assets registry by name like any game shader.
//
// What every shader may use (the renderer's contract):
//
// Vertex inputs (fixed locations, see GlProgram.h): a_Position (vec3), a_Normal (vec3), a_Color
// (vec4, white when the mesh has none), a_UV and a_UV2 (vec2, zero when the mesh has none).
//
// Engine uniforms, set for every draw when the program uses them:
//   u_ObjectToWorld (mat4), u_NormalToWorld (mat3), u_WorldToCamera (mat4, GL eye space looking
//   down -z), u_Projection (mat4), u_WorldToClip (mat4), u_CameraPosition (vec3, world),
//   u_ScreenParams (vec4: target width, height, 1/width, 1/height in pixels), u_ViewRays (mat3:
//   turns (ndc x, ndc y, 1) into a world direction; the sky), u_Time (float: the scene's game
//   seconds, Scene::time, advanced by the app's clock, so with a fixed step a frame looks the same
//   on every machine).
//   Lights: u_SunDirection and u_FillDirection (vec3, the way the light travels), u_SunColor and
//   u_FillColor (vec3, colour times intensity; zero without such a light), u_AmbientSky,
//   u_AmbientEquator, u_AmbientGround (vec3, times the ambient intensity).
//   Sun shadow: u_ShadowMap (sampler2DShadow), u_WorldToShadow (mat4, world to shadow-map
//   texture coordinates and depth), u_ShadowParams (vec4: strength 0..1 with 0 = no shadow, depth
//   bias, one texel in texture units, filter radius in texels), u_ShadowNormalBias (float, world
//   units along the normal). Fog: u_FogColor (vec4, alpha 1 when fog is on), u_FogRange (vec2:
//   start, end in world units).
//
// Material properties: every uniform whose name starts with '_' takes the property of that name,
// from the renderer's property block of the slot when it has one, else from the material. A
// float uniform takes the x of the value; vec2/vec3/vec4 take the first components; a sampler
// takes the texture or render texture. Without a property: floats and vectors are 0, except that
// names containing "Color" or "Tint" are white (1, 1, 1, 1); samplers get a white texture.

#include <memory>
#include <string_view>

#include "engine/scene/Shader.h"

namespace Mavowing::Engine {

class Assets;

namespace BuiltinShaders {

constexpr std::string_view LitVertexColor = "Mavowing/LitVertexColor"; // vertex colour x _Color x _MainTex, sun + fill + ambient, sun shadow
constexpr std::string_view UnlitTexture = "Mavowing/UnlitTexture";     // _MainTex x _Color x vertex colour
constexpr std::string_view Trail = "Mavowing/Trail";                   // vertex colour x _Color, alpha blended, both sides
constexpr std::string_view Sky = "Mavowing/Sky";                       // gradient: _TopColor, _HorizonColor, _BottomColor, _Exponent
constexpr std::string_view GuiQuads = "Mavowing/Gui";                     // the GUI draw list (rounded, tinted, clipped quads)
constexpr std::string_view GuiPlainQuads = "Mavowing/GuiPlain";           // the same, for batches with no texture (no sampling)

// GLSL ES 3.00 helpers a game shader may paste after its own declarations (fragment stage):
// AmbientLight(n), SunShadow(shadowCoord) and DirectionalLight(n, shadow), using the engine
// uniforms above. The vertex stage computes the shadow coordinate with ShadowCoordinate(world,
// normal) from ShadowVertexGlsl.
extern const char* const LightingGlsl;
extern const char* const ShadowVertexGlsl;

std::shared_ptr<Shader> MakeLitVertexColor();
std::shared_ptr<Shader> MakeUnlitTexture();
std::shared_ptr<Shader> MakeTrail();
std::shared_ptr<Shader> MakeSky();
std::shared_ptr<Shader> MakeGui();
std::shared_ptr<Shader> MakeGuiPlain();
// Registers the six shaders that are not registered yet and makes the unlit texture shader the
// registry's default. The renderer calls it at start-up; scenes made before it (headless runs)
// call it too, so their materials find the engine's shaders either way.
void Register(Assets& assets);

// The depth-only program of the shadow map (not an asset).
extern const char* const ShadowCasterVertex;
// The screen's edge smoothing: a full-screen triangle sampling the scene drawn once per pixel.
extern const char* const EdgeSmoothVertex;
extern const char* const EdgeSmoothFragment;
// The scene drawn below the screen's resolution, put on the screen bilinearly (with the edge
// smoothing's vertex stage: one triangle over the screen).
extern const char* const ScaleUpFragment;
extern const char* const ShadowCasterFragment;

} // namespace BuiltinShaders
} // namespace Mavowing::Engine
