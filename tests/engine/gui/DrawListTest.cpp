#include "engine/gui/DrawList.h"

#include <gtest/gtest.h>

#include "engine/log/Log.h"
#include "engine/scene/Texture.h"

namespace Mavowing::Engine::Gui {
namespace {

void Rect(DrawList& list, const Texture* texture, float x = 0) {
    list.AddRect(texture, x, 0, 10, 10, {0, 0}, {1, 1}, {});
}

TEST(DrawList, BatchesUntilTextureClipOrBlendChanges) {
    Texture a(4, 4), b(4, 4);
    DrawList list;
    Rect(list, &a);
    Rect(list, &a, 20);
    ASSERT_EQ(list.Commands().size(), 1u); // same texture: one command
    EXPECT_EQ(list.Commands()[0].indexCount, 12u);

    Rect(list, &b); // texture change
    Rect(list, nullptr); // the white texture is a texture too
    list.SetClip({0, 0, 50, 50});
    Rect(list, nullptr); // clip change
    list.SetClip({0, 0, 50, 50});
    Rect(list, nullptr); // the same clip again continues the batch
    list.SetBlend(Blend::Additive);
    Rect(list, nullptr); // state change
    list.SetBlend(Blend::Alpha);
    list.ClearClip();
    Rect(list, &a); // back to the first state: a new command, batches never reorder
    const auto& c = list.Commands();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[1].texture, &b);
    EXPECT_EQ(c[2].texture, nullptr);
    EXPECT_FALSE(c[2].clipped);
    EXPECT_TRUE(c[3].clipped);
    EXPECT_EQ(c[3].indexCount, 12u);
    EXPECT_EQ(c[4].blend, Blend::Additive);
    EXPECT_FALSE(c[5].clipped);
    // Commands cover the index buffer in order, without gaps.
    std::uint32_t next = 0;
    for (const DrawCommand& command : c) {
        EXPECT_EQ(command.firstIndex, next);
        next += command.indexCount;
    }
    EXPECT_EQ(next, list.Indices().size());
    EXPECT_EQ(list.Indices()[6], 4); // the second quad's first triangle starts at its own vertices
}

TEST(DrawList, VerticesCarryTheRoundedBoxOfTheirQuad) {
    DrawList list;
    list.AddRect(nullptr, 10, 20, 40, 10, {0, 0}, {1, 1}, {10, 20, 30, 40}, 8.0f);
    const auto& v = list.Vertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].position, glm::vec2(10, 20));
    EXPECT_EQ(v[2].position, glm::vec2(50, 30));
    EXPECT_EQ(v[0].local, glm::vec2(-20, -5));
    EXPECT_EQ(v[2].local, glm::vec2(20, 5));
    EXPECT_EQ(v[1].uv, glm::vec2(1, 0));
    EXPECT_EQ(v[1].halfSize, glm::vec2(20, 5));
    EXPECT_EQ(v[3].radius, 5.0f); // a radius never exceeds the half size
    EXPECT_EQ(v[3].color, (Color8{10, 20, 30, 40}));
}

TEST(DrawList, CapDropsQuadsWithOneWarningAndClearKeepsCapacity) {
    Log::Capture capture;
    DrawList list;
    Texture t(1, 1);
    const auto vertexCapacity = list.Vertices().capacity();
    for (int i = 0; i < DrawList::MaxQuads + 5; ++i) Rect(list, &t);
    EXPECT_EQ(list.QuadCount(), DrawList::MaxQuads);
    EXPECT_EQ(list.DroppedQuads(), 5);
    EXPECT_EQ(capture.Count("draw list full"), 1);
    EXPECT_EQ(list.Vertices().capacity(), vertexCapacity); // never grew past its reservation

    list.Clear();
    EXPECT_EQ(list.QuadCount(), 0);
    EXPECT_EQ(list.DroppedQuads(), 0);
    EXPECT_EQ(list.Vertices().capacity(), vertexCapacity);

    // Too many batches drop quads as well: alternate textures. Past the cap, a quad that needs a
    // new batch is dropped, one that continues the last batch still fits.
    Texture u(1, 1);
    for (int i = 0; i < DrawList::MaxCommands + 3; ++i) Rect(list, i % 2 ? &t : &u);
    EXPECT_EQ(static_cast<int>(list.Commands().size()), DrawList::MaxCommands);
    EXPECT_EQ(list.DroppedQuads(), 2);
    EXPECT_EQ(list.QuadCount(), DrawList::MaxCommands + 1);
    EXPECT_EQ(capture.Count("draw list full"), 1);
}

TEST(DrawList, ScaleUVsTouchesOnlyThatTexture) {
    Texture a(4, 4), b(4, 4);
    DrawList list;
    Rect(list, &a);
    Rect(list, &b);
    Rect(list, &a);
    list.ScaleUVs(&a, {1.0f, 0.5f});
    const auto& v = list.Vertices();
    EXPECT_EQ(v[2].uv, glm::vec2(1, 0.5f));
    EXPECT_EQ(v[6].uv, glm::vec2(1, 1));
    EXPECT_EQ(v[10].uv, glm::vec2(1, 0.5f));
}

} // namespace
} // namespace Mavowing::Engine::Gui
