// The flight art without GL: the player's glider model (sub-meshes, size, outward faces, the
// streamer and sleeve markers where the shaders and the paint expect them), the shader sources and
// the properties they read, the assets handed to the controller, and determinism.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "art/FlightArt.h"
#include "art/FlightShaderSet.h"
#include "art/PaperTextures.h"
#include "engine/assets/Assets.h"
#include "engine/scene/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Flight {
namespace {

using glm::vec2;
using glm::vec3;

// Builds the flight art on the CPU and checks it as plain data: vertices, shader text, material
// properties and pixels. The glider tests each get a fresh mesh from the fixture, and several
// flatten one of its sub-meshes into these triangles to test winding, position and part. In the
// second sub-mesh uv1.y names the part (0 pilot, 1 streamer, 2 and 3 the left and right sleeves),
// while uv1.x runs along the streamer from 0 to 1 and is 1 at a sleeve's mouth. The later tests
// call the shader, asset, colour and texture makers directly and share no state.
struct Tri {
    vec3 a, b, c;
    vec3 normal;   // stored normal of the first vertex
    vec2 marker;   // uv1 of the first vertex
    vec3 Winding() const { return glm::cross(b - a, c - a); }
    vec3 Centroid() const { return (a + b + c) / 3.0f; }
};

// Reads the indices in threes, so the sub-mesh must hold whole triangles and the mesh needs a
// normal and a uv1 for each vertex used. The normal and marker come from the first corner alone,
// which stands for the triangle as long as no triangle spans two parts. The results are copies and
// don't depend on the mesh afterwards.
std::vector<Tri> Triangles(const Engine::Mesh& mesh, int subMesh) {
    std::vector<Tri> out;
    const Engine::SubMesh s = mesh.GetSubMesh(subMesh);
    for (std::uint32_t i = s.firstIndex; i < s.firstIndex + s.indexCount; i += 3) {
        const std::uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
        out.push_back({mesh.positions[ia], mesh.positions[ib], mesh.positions[ic], mesh.normals[ia], mesh.uv1[ia]});
    }
    return out;
}

// Six times the signed volume enclosed by the triangles, measured from `centre`: positive when
// the faces point outward.
float SignedVolume(const std::vector<Tri>& tris, const vec3& centre) {
    // Each term is six times the signed volume of the tetrahedron from `centre` to the triangle.
    // Corners at (1,0,0), (0,1,0) and (0,0,1) seen from the origin give +1; swapping two of them
    // gives -1. An empty list gives 0, which fails a test for a positive volume.
    float v = 0;
    for (const Tri& t : tris) v += glm::dot(t.a - centre, glm::cross(t.b - centre, t.c - centre));
    return v;
}

// The tolerance itself still counts as near. Part markers are whole numbers, so a tolerance of
// 0.01 absorbs rounding without mixing two parts.
bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

class PaperGlider : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so no test sees a mesh that another
    // has touched.
    std::shared_ptr<Engine::Mesh> mesh = MakePaperGliderMesh();
};

TEST_F(PaperGlider, TwoSlotsOfConsistentFineGeometryAboutOnePointOneLong) {
    // These two stop the test on failure, because the lines below read both sub-meshes.
    ASSERT_TRUE(mesh->Valid());
    ASSERT_EQ(mesh->SubMeshCount(), 2);
    EXPECT_EQ(mesh->normals.size(), mesh->positions.size());
    EXPECT_EQ(mesh->uv0.size(), mesh->positions.size());
    EXPECT_EQ(mesh->uv1.size(), mesh->positions.size());
    // The second slot must start exactly where the first ends and run to the end of the index
    // list, so no index is drawn twice or left over between or after them.
    EXPECT_EQ(mesh->GetSubMesh(0).firstIndex + mesh->GetSubMesh(0).indexCount, mesh->GetSubMesh(1).firstIndex);
    EXPECT_EQ(mesh->GetSubMesh(1).firstIndex + mesh->GetSubMesh(1).indexCount, mesh->indices.size());
    // Finer than the 14-triangle rival glider, and small enough for a phone.
    EXPECT_GT(mesh->GetSubMesh(0).indexCount / 3, 14u * 10u);
    EXPECT_LT(mesh->TriangleCount(), 4000u);

    // Extents are half sizes, hence the doubling. The length may lie between 1.04 and 1.16 and the
    // span between 1.07 and 1.23.
    const vec3 size = mesh->bounds.extents * 2.0f;
    EXPECT_NEAR(size.z, 1.1f, 0.06f) << "length nose to tail";
    EXPECT_NEAR(size.x, 1.15f, 0.08f) << "span";
    EXPECT_LT(size.y, 0.4f);
    // Centred on the model's origin, nose forward.
    EXPECT_NEAR(mesh->bounds.center.x, 0.0f, 1e-4f);
    // Starts behind the model, so the first vertex farther forward replaces it. A nose near 0.56
    // with a length near 1.1 puts the tail at about -0.54.
    float noseZ = -1;
    for (const vec3& p : mesh->positions) noseZ = std::max(noseZ, p.z);
    EXPECT_NEAR(noseZ, 0.56f, 0.02f);
}

TEST_F(PaperGlider, EveryFaceIsLitOnTheSideItShows) {
    for (int s = 0; s < 2; ++s)
        for (const Tri& t : Triangles(*mesh, s)) {
            // The winding vector is twice the triangle's area long. Slivers with practically no
            // area are skipped, since normalizing them would divide by almost nothing and give a
            // meaningless direction.
            const vec3 w = t.Winding();
            if (glm::length(w) < 1e-9f) continue;
            // A dot product of 0.999 allows about 2.5 degrees between the stored normal and the
            // real face. Normals smoothed across a crease would fail here, as would a triangle
            // wound the wrong way.
            EXPECT_GT(glm::dot(glm::normalize(w), t.normal), 0.999f) << "sub-mesh " << s << " at " << t.Centroid().x << ", "
                                                                      << t.Centroid().y << ", " << t.Centroid().z;
        }
}

TEST_F(PaperGlider, PaperShowsAFaceFromBothSides) {
    // The sheet is drawn with back faces culled, so every panel needs a twin facing the other way.
    const std::vector<Tri> paper = Triangles(*mesh, 0);
    int lonely = 0;
    for (const Tri& t : paper) {
        // A twin has nearly the same centroid and an opposite normal, to within about 8 degrees.
        // Comparing centroids makes the order of the corners irrelevant, and a triangle can't pass
        // as its own twin because its normal agrees with itself. The search is quadratic, which
        // the triangle limit in the first test keeps affordable.
        const bool twin = std::any_of(paper.begin(), paper.end(), [&](const Tri& u) {
            return glm::length(u.Centroid() - t.Centroid()) < 0.01f && glm::dot(u.normal, t.normal) < -0.99f;
        });
        if (!twin) ++lonely;
    }
    EXPECT_EQ(lonely, 0) << "paper triangles without a back face";
}

TEST_F(PaperGlider, PilotAndSleevesFaceOutward) {
    const std::vector<Tri> pods = Triangles(*mesh, 1);
    // Collects one part of the second sub-mesh by its marker. The emptiness checks that follow
    // tell a missing or renumbered part from one that is inside out.
    auto part = [&](float marker) {
        std::vector<Tri> out;
        for (const Tri& t : pods)
            if (Near(t.marker.y, marker, 0.01f)) out.push_back(t);
        return out;
    };
    const std::vector<Tri> pilot = part(0.0f), left = part(2.0f), right = part(3.0f);
    ASSERT_FALSE(pilot.empty());
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // Each centre is a point about the middle of its part, with the sleeves mirrored in x. If a
    // part is not a closed surface the result depends on this point, so it has to move along with
    // the part.
    EXPECT_GT(SignedVolume(pilot, vec3(0.0f, 0.1f, 0.07f)), 0.0f);
    EXPECT_GT(SignedVolume(left, vec3(-0.316f, -0.045f, 0.03f)), 0.0f);
    EXPECT_GT(SignedVolume(right, vec3(0.316f, -0.045f, 0.03f)), 0.0f);
    // The pilot sits in the fold on top of the glider, head up above the wings.
    float low = 1, high = -1;
    // Measures centroids, not vertices, so the limits apply to whole faces and the pilot's
    // outermost points may lie a little beyond the values found.
    for (const Tri& t : pilot) {
        low = std::min(low, t.Centroid().y);
        high = std::max(high, t.Centroid().y);
    }
    EXPECT_GT(low, 0.02f);
    EXPECT_GT(high, 0.15f);
}

TEST_F(PaperGlider, SleeveMouthsAreWhereTheShotsLeave) {
    // The drops leave the model points (-+0.316, -0.045, 0.125): each sleeve's mouth ring is there.
    for (const auto& [marker, muzzle] : {std::pair{2.0f, vec3(-0.316f, -0.045f, 0.125f)}, std::pair{3.0f, vec3(0.316f, -0.045f, 0.125f)}}) {
        vec3 mouth(0.0f);
        int n = 0;
        float maxZ = -1;
        // Two passes: the first finds the sleeve's foremost z, the second averages the vertices
        // within 0.0001 of it, which are the mouth ring. The ring can't be picked out until its z
        // is known.
        for (size_t i = 0; i < mesh->positions.size(); ++i)
            if (Near(mesh->uv1[i].y, marker, 0.01f)) maxZ = std::max(maxZ, mesh->positions[i].z);
        for (size_t i = 0; i < mesh->positions.size(); ++i)
            if (Near(mesh->uv1[i].y, marker, 0.01f) && Near(mesh->positions[i].z, maxZ, 1e-4f)) {
                mouth += mesh->positions[i];
                ++n;
                EXPECT_NEAR(mesh->uv1[i].x, 1.0f, 1e-3f) << "uv1.x is 1 at the mouth";
            }
        // Stops before the division below if no vertex was found for this marker.
        ASSERT_GT(n, 0);
        mouth /= static_cast<float>(n);
        // The mean counts vertices, so a ring with points bunched or repeated on one side would
        // pull it off the true centre. If the muzzle points move, the sleeves must move with them
        // to stay within 0.005.
        EXPECT_LT(glm::length(mouth - muzzle), 0.005f) << "sleeve " << marker;
    }
}

TEST_F(PaperGlider, StreamerRunsFromTheNeckToItsTailAlongUv1) {
    // Both start on the wrong side of any plausible value. If no vertex has uv1.x at 1, tailZ
    // stays at 1 and the check that the streamer trails back fails.
    float rootZ = -1, tailZ = 1;
    int count = 0;
    for (size_t i = 0; i < mesh->positions.size(); ++i) {
        if (!Near(mesh->uv1[i].y, 1.0f, 0.01f)) continue;
        ++count;
        const float t = mesh->uv1[i].x;
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        // Only vertices at the very ends of the range set the root and the tail; the ones between
        // are checked against that line in the second loop.
        if (t < 1e-4f) rootZ = std::max(rootZ, mesh->positions[i].z);
        if (t > 1 - 1e-4f) tailZ = std::min(tailZ, mesh->positions[i].z);
    }
    EXPECT_GT(count, 32) << "a streamer needs enough segments to wave";
    EXPECT_GT(rootZ, 0.0f) << "the streamer starts at the pilot";
    EXPECT_LT(tailZ, rootZ - 0.3f) << "and trails back";
    // Distance along rises toward the tail everywhere.
    for (size_t i = 0; i < mesh->positions.size(); ++i) {
        if (Near(mesh->uv1[i].y, 1.0f, 0.01f)) {
            // uv1.x must be linear in z: with the root at 0.1 and the tail at -0.4, a vertex at
            // -0.15 must carry 0.5. Uneven segments are fine as long as their uv1.x follows their
            // position.
            EXPECT_NEAR(mesh->uv1[i].x, (rootZ - mesh->positions[i].z) / (rootZ - tailZ), 1e-3f);
        }
    }
}

TEST(FlightShaderSources, EachReadsItsPropertiesInGlslEs300) {
    struct Expect {
        std::string_view shader;
        std::vector<std::string> uniforms; // "type name"
    };
    // Each entry is searched for as the exact text "uniform <entry>;", in either stage. Precision
    // qualifiers and spacing therefore count, and reformatting a declaration in a shader needs the
    // same change here.
    const std::vector<Expect> table = {
        {FlightShaders::GliderPaper, {"float _Damage", "vec4 _Stain", "float _WingFold", "float _BrokenWing", "vec4 _Color"}},
        {FlightShaders::GliderPilot, {"vec4 _Dye", "vec4 _ScarfWind", "vec4 _SleevePulse"}},
        {"PracticeGlider", {"vec4 _Color", "sampler2D _Pigment", "vec4 _PlayerInk", "vec4 _Wet", "vec4 _Mix"}},
        {FlightShaders::Landscape, {"highp sampler2DShadow u_ShadowMap", "vec3 u_AmbientSky", "vec3 u_AmbientEquator", "vec3 u_AmbientGround"}},
        {FlightShaders::River, {"sampler2D _Mirror", "vec4 u_ScreenParams"}},
        {FlightShaders::Scenery, {"sampler2D _Prints"}},
        {FlightShaders::Leaves, {"sampler2D _Atlas"}},
        {FlightShaders::TreeShade, {"sampler2D _Atlas"}},
        {FlightShaders::Slipstream, {"vec4 _Color"}},
        {FlightShaders::PaintedSky, {"mat3 u_ViewRays", "vec4 _TopColor", "vec4 _HorizonColor"}},
        {FlightShaders::PitBanner, {"sampler2D _MainTex", "vec4 _Color"}},
        {FlightShaders::PitGlass, {"vec4 _Color"}},
    };
    const auto set = MakeFlightShaderSet();
    // Together with the lookup by name below, equal sizes mean that a newly added shader fails
    // until it gets a row in the table.
    ASSERT_EQ(set.size(), table.size());
    for (const Expect& e : table) {
        const auto it = std::find_if(set.begin(), set.end(), [&](const auto& s) { return s->name == e.shader; });
        ASSERT_NE(it, set.end()) << e.shader;
        const Engine::Shader& s = **it;
        // A reverse search limited to position 0 is a starts-with test. GLSL ES 3.00 accepts the
        // version directive only at the very start, so even a blank line before it would break the
        // shader.
        EXPECT_EQ(s.vertexSource.rfind("#version 300 es\n", 0), 0u) << e.shader;
        EXPECT_EQ(s.fragmentSource.rfind("#version 300 es\n", 0), 0u) << e.shader;
        // GLSL ES gives fragment shaders no default precision for float, so a source that uses
        // floats without setting one doesn't compile.
        EXPECT_NE(s.fragmentSource.find("precision highp float;"), std::string::npos) << e.shader;
        for (const std::string& u : e.uniforms)
            EXPECT_TRUE(s.vertexSource.find("uniform " + u + ";") != std::string::npos ||
                        s.fragmentSource.find("uniform " + u + ";") != std::string::npos)
                << e.shader << " does not read " << u;
    }
    // The streamer waves in the vertex stage; the river lines its mirror up with the screen.
    const auto find = [&](std::string_view n) { return *std::find_if(set.begin(), set.end(), [&](const auto& s) { return s->name == n; }); };
    EXPECT_NE(find(FlightShaders::GliderPilot)->vertexSource.find("_ScarfWind.x"), std::string::npos);
    EXPECT_NE(find(FlightShaders::River)->fragmentSource.find("gl_FragCoord.xy * u_ScreenParams.zw"), std::string::npos);
    // Blended pieces draw after the opaque world and write no depth.
    for (std::string_view n : {FlightShaders::Slipstream, FlightShaders::TreeShade}) {
        EXPECT_GT(find(n)->renderQueue, Engine::RenderQueue::Opaque) << n;
        EXPECT_FALSE(find(n)->depthWrite) << n;
        EXPECT_NE(find(n)->blend, Engine::BlendMode::Off) << n;
    }
}

TEST(FlightAssetsMade, MaterialsPrefabAndSkyForTheController) {
    Engine::Assets assets;
    Engine::Scene scene("Flight");
    // The scene and the asset store are declared first, so they outlive the returned art, which is
    // destroyed before them.
    const FlightAssets art = MakeFlightAssets(scene, assets);

    const char* const seats[] = {"F4F1E9", "4C4846", "F05D56", "FF984F", "FFD04E", "80C563", "5B8FE3", "9370CF"};
    // Must stop the test on failure, because the loop below indexes all eight seats.
    ASSERT_EQ(art.paperColors.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const Engine::Color c = art.paperColors[static_cast<size_t>(i)]->MainColor();
        // Two hex digits per channel, red first: F05D56 is 240, 93, 86. The comparison runs on the
        // 0 to 255 scale and allows 0.01 of a step, so the colour must come straight from the
        // table, without any conversion between colour spaces.
        const unsigned hex = static_cast<unsigned>(std::stoul(seats[i], nullptr, 16));
        EXPECT_NEAR(c.r * 255.0f, static_cast<float>((hex >> 16) & 255), 0.01f) << seats[i];
        EXPECT_NEAR(c.g * 255.0f, static_cast<float>((hex >> 8) & 255), 0.01f) << seats[i];
        EXPECT_NEAR(c.b * 255.0f, static_cast<float>(hex & 255), 0.01f) << seats[i];
        EXPECT_EQ(art.paperColors[static_cast<size_t>(i)]->GetShader()->name, FlightShaders::GliderPaper);
    }
    // With a shared material, recolouring or staining one seat would show on the other.
    EXPECT_NE(art.paperColors[0], art.paperColors[1]) << "each seat colour is its own material";

    // The table holds pointers to the members of `art`, so a null material can be reported below
    // under the name of its shader.
    const std::pair<const std::shared_ptr<Engine::Material>*, std::string_view> expected[] = {
        {&art.pilotAndPods, FlightShaders::GliderPilot}, {&art.landscape, FlightShaders::Landscape},
        {&art.sky, FlightShaders::PaintedSky},           {&art.scenery, FlightShaders::Scenery},
        {&art.river, FlightShaders::River},              {&art.leaves, FlightShaders::Leaves},
        {&art.treeShade, FlightShaders::TreeShade},      {&art.slipstream, FlightShaders::Slipstream},
    };
    for (const auto& [material, shader] : expected) {
        ASSERT_NE(*material, nullptr) << shader;
        EXPECT_EQ((*material)->GetShader()->name, shader);
        // Every texture a material binds is generated art, not the white stand-in.
        for (const Engine::MaterialProperty& p : (*material)->All()) {
            if (p.type == Engine::PropertyType::Texture) {
                EXPECT_NE(p.texture, assets.WhiteTexture()) << shader;
            }
        }
    }
    EXPECT_EQ(scene.lighting.skybox, art.sky);
    EXPECT_TRUE(assets.HasShader("PracticeGlider"));

    ASSERT_NE(art.whitePrefab, nullptr);
    EXPECT_FALSE(art.whitePrefab->ActiveSelf()) << "the template itself is never drawn";
    ASSERT_NE(art.whitePrefab->meshRenderer, nullptr);
    const Engine::MeshRenderer& r = *art.whitePrefab->meshRenderer;
    // One material for each sub-mesh, in the same order: paper first, then pilot and sleeves.
    // Swapping the slots would draw the paper with the pilot's shader.
    ASSERT_EQ(r.materials.size(), 2u);
    EXPECT_EQ(r.materials[0], art.paperColors[0]);
    EXPECT_EQ(r.materials[1], art.pilotAndPods);
    ASSERT_NE(r.mesh, nullptr);
    EXPECT_EQ(r.mesh->SubMeshCount(), 2);

    // An instance made from the template, as the controller makes its glider, can be shown.
    Engine::SceneObject* glider = scene.Instantiate(*art.whitePrefab);
    // The template is inactive, so the copy is switched on explicitly before it is asked whether
    // it is visible.
    glider->SetActive(true);
    EXPECT_TRUE(glider->meshRenderer->Visible());
}

TEST(FlightArtColours, HexTable) {
    struct Case {
        const char* text;
        Engine::Color expected;
    };
    // Lower-case digits count as well. Malformed text gives opaque white, not an error. "#F05D5"
    // has the right length of six, so only a check of each character can reject it.
    const Case cases[] = {
        {"FF984F", {1.0f, 152 / 255.0f, 79 / 255.0f, 1.0f}},
        {"5b8fe3", {91 / 255.0f, 143 / 255.0f, 227 / 255.0f, 1.0f}},
        {"000000", {0.0f, 0.0f, 0.0f, 1.0f}},
        {"F05D5", {1, 1, 1, 1}},   // too short
        {"#F05D5", {1, 1, 1, 1}},  // not a digit
        {"F05D56A", {1, 1, 1, 1}}, // too long
        {"G05D56", {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Engine::Color got = HexColor(c.text);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-6f) << c.text << " channel " << k;
    }
}

TEST(FlightArtDeterminism, SameBytesEveryTime) {
    const auto a = MakePaperGliderMesh(), b = MakePaperGliderMesh();
    ASSERT_EQ(a->positions.size(), b->positions.size());
    // Compares bits, which is stricter than comparing floats: 0.0 and -0.0 would count as
    // different. The vertex counts are compared first so that the comparison doesn't read past the
    // shorter array.
    EXPECT_EQ(std::memcmp(a->positions.data(), b->positions.data(), a->positions.size() * sizeof(vec3)), 0);
    EXPECT_EQ(std::memcmp(a->normals.data(), b->normals.data(), a->normals.size() * sizeof(vec3)), 0);
    EXPECT_EQ(std::memcmp(a->uv1.data(), b->uv1.data(), a->uv1.size() * sizeof(vec2)), 0);
    EXPECT_EQ(a->indices, b->indices);

    using Maker = std::shared_ptr<Engine::Texture> (*)();
    for (Maker make : {Maker(&PaperTextures::MakePaperGrain), Maker(&PaperTextures::MakeFoliageAtlas), Maker(&PaperTextures::MakePrintAtlas)}) {
        const auto t1 = make(), t2 = make();
        EXPECT_EQ(t1->pixels, t2->pixels) << t1->name;
    }
    const auto s1 = MakeFlightShaderSet(), s2 = MakeFlightShaderSet();
    // Compares by position, so the two sets must also list their shaders in the same order.
    for (size_t i = 0; i < s1.size(); ++i) {
        EXPECT_EQ(s1[i]->vertexSource, s2[i]->vertexSource);
        EXPECT_EQ(s1[i]->fragmentSource, s2[i]->fragmentSource);
    }
}

TEST(FlightArtTextures, GrainTilesAndCutOutsStandOnTheirEdge) {
    // The grain repeats: its opposite edges match as closely as neighbouring rows do.
    const auto grain = PaperTextures::MakePaperGrain();
    const int n = grain->Width();
    float seam = 0, inside = 0;
    for (int i = 0; i < n; ++i) {
        // Adds up the red differences between the first and last column and between the first and
        // last row, which become neighbours when the texture repeats. One size serves both
        // directions, as the picture is square.
        seam += std::abs(grain->GetPixel(0, i).r - grain->GetPixel(n - 1, i).r) + std::abs(grain->GetPixel(i, 0).r - grain->GetPixel(i, n - 1).r);
        inside += std::abs(grain->GetPixel(n / 2, i).r - grain->GetPixel(n / 2 - 1, i).r) +
                  std::abs(grain->GetPixel(i, n / 2).r - grain->GetPixel(i, n / 2 - 1).r);
    }
    // The jump at the edges may be 1.6 times that between two adjacent lines in the middle: 100
    // inside allows up to 161. The added 1 lets a perfectly flat texture pass, where both sums are
    // 0.
    EXPECT_LT(seam, inside * 1.6f + 1.0f) << "a visible seam where the grain repeats";
    EXPECT_EQ(grain->wrap, Engine::WrapMode::Repeat);

    // Each foliage picture: solid near the bottom middle (trunk or stems), empty in its top corners.
    const auto atlas = PaperTextures::MakeFoliageAtlas();
    const int cell = PaperTextures::FoliageCell;
    for (int species = 0; species < 6; ++species) {
        // The same layout as Scenery::BotanicalUV: species 0 to 2 sit in the upper row, which
        // starts one cell up, and 3 to 5 in the lower. Changing one without the other would put
        // the wrong picture on the plants.
        const int x0 = (species % 3) * cell, y0 = (species < 3 ? 1 : 0) * cell;
        int solid = 0;
        // Scans the middle half of the cell four pixels above its lower edge and counts the mostly
        // opaque ones. A single one is enough, since a stem may be thin.
        for (int x = x0 + cell / 4; x < x0 + 3 * cell / 4; ++x) solid += atlas->GetPixel(x, y0 + 4).a > 128 ? 1 : 0;
        EXPECT_GT(solid, 0) << "species " << species << " does not reach the ground";
        EXPECT_EQ(atlas->GetPixel(x0 + 1, y0 + cell - 2).a, 0) << "species " << species;
        EXPECT_EQ(atlas->GetPixel(x0 + cell - 2, y0 + cell - 2).a, 0) << "species " << species;
    }
}

} // namespace
} // namespace Mavowing::Flight
