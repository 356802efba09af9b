// Materials: named properties, copies and per-renderer property blocks.

#include <gtest/gtest.h>

#include "engine/scene/Material.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"

using namespace Mavowing::Engine;

namespace {

// Only the queue varies between tests; materials fall back to it when they set none of their own.
std::shared_ptr<Shader> MakeShader(int queue) {
    auto s = std::make_shared<Shader>();
    s->name = "Test/Paper";
    s->renderQueue = queue;
    return s;
}

TEST(MaterialTest, NamedPropertiesOfEveryKind) {
    Material m(MakeShader(RenderQueue::Opaque));
    auto tex = std::make_shared<Texture>(2, 2);
    auto target = std::make_shared<RenderTexture>(64, 32);
    m.SetColor("_Dye", {0.2f, 0.4f, 0.6f, 1});
    m.SetFloat("_Damage", 0.75f);
    m.SetVector("_ScarfWind", {1, 2, 3, 4});
    m.SetTexture("_Stain", tex);
    m.SetTexture("_Mirror", target);
    EXPECT_EQ(Color(0.2f, 0.4f, 0.6f, 1), m.GetColor("_Dye"));
    EXPECT_FLOAT_EQ(0.75f, m.GetFloat("_Damage"));
    EXPECT_EQ(glm::vec4(1, 2, 3, 4), m.GetVector("_ScarfWind"));
    EXPECT_EQ(tex, m.Find(PropertyId("_Stain"))->texture);
    EXPECT_EQ(target, m.Find(PropertyId("_Mirror"))->renderTexture);
    // A property holds ordinary textures and render textures in separate pointers, and setting a
    // render texture leaves the ordinary one null.
    EXPECT_EQ(nullptr, m.Find(PropertyId("_Mirror"))->texture);
    // Missing names read as neutral values.
    EXPECT_FLOAT_EQ(0.0f, m.GetFloat("_Wet"));
    EXPECT_EQ(Color(1.0f), m.GetColor("_Pigment"));
    EXPECT_FALSE(m.Has("_Wet"));
    // Setting again replaces in place.
    m.SetFloat("_Damage", 0.1f);
    // Six writes to five names leave five entries, and reading the missing "_Wet" and "_Pigment"
    // added none.
    EXPECT_EQ(5u, m.All().size());
    // The second name is joined at run time, so equal ids show that names are matched by their
    // characters and not by address.
    EXPECT_EQ(PropertyId("_Damage"), PropertyId(std::string("_Da") + "mage"));
    EXPECT_EQ("_Damage", PropertyName(PropertyId("_Damage")));
}

TEST(MaterialTest, CopiesAreIndependentAndQueueCanBeOverridden) {
    auto shader = MakeShader(RenderQueue::Transparent);
    Material a(shader);
    a.SetColor("_Color", {1, 0, 0, 1});
    auto b = a.Copy();
    b->SetColor("_Color", {0, 1, 0, 1});
    EXPECT_EQ(Color(1, 0, 0, 1), a.GetColor("_Color"));
    EXPECT_EQ(Color(0, 1, 0, 1), b->GetColor("_Color"));
    // A copy gets its own id but still points to the same shader.
    EXPECT_NE(a.Id(), b->Id());
    EXPECT_EQ(shader, b->GetShader());
    EXPECT_EQ(RenderQueue::Transparent, a.RenderQueueValue());
    // Until this is set, a material reports its shader's queue; afterwards its own value wins,
    // even over the copied Transparent shader.
    b->renderQueue = RenderQueue::Opaque + 10;
    EXPECT_EQ(RenderQueue::Opaque + 10, b->RenderQueueValue());
}

TEST(MaterialTest, PropertyBlocksArePerRendererAndPerSlot) {
    Scene scene;
    auto shared = std::make_shared<Material>(MakeShader(RenderQueue::Opaque));
    shared->SetFloat("_Damage", 0.0f);
    MeshRenderer* r1 = scene.AddMeshRenderer(scene.CreateObject("glider 1"));
    MeshRenderer* r2 = scene.AddMeshRenderer(scene.CreateObject("glider 2"));
    // One material fills all four slots, so a difference between slots can only come from a
    // property block.
    r1->materials = {shared, shared};
    r2->materials = {shared, shared};

    MaterialPropertyBlock block;
    block.SetFloat("_Damage", 0.5f);
    r1->SetPropertyBlock(block, 1);
    block.SetFloat("_Damage", 0.9f); // the renderer kept its own copy
    EXPECT_FALSE(r1->HasPropertyBlock(0));
    EXPECT_TRUE(r1->HasPropertyBlock(1));
    EXPECT_FLOAT_EQ(0.5f, r1->GetPropertyBlock(1).GetFloat("_Damage"));
    EXPECT_FALSE(r2->HasPropertyBlock(1));
    // Asking for a block that was never set gives an empty one, so callers need not check first.
    EXPECT_TRUE(r2->GetPropertyBlock(1).Empty());
    // The override of 0.5 stays with the renderer's slot; the shared material still reads 0.
    EXPECT_FLOAT_EQ(0.0f, shared->GetFloat("_Damage"));
    r1->ClearPropertyBlock(1);
    EXPECT_FALSE(r1->HasPropertyBlock(1));
}

} // namespace
