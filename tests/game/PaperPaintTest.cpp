// The stain on a rival's paper, and the geometry of paint against the folded sheet.

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "core/PracticeFlight.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Texture.h"
#include "paint/PaintCourse.h"
#include "paint/PaperPaint.h"

namespace Mavowing::Flight {
namespace {

int Painted(const PaperPaint& p, int row) {
    int n = 0;
    for (int u = 0; u < PaperPaint::Size; ++u) n += p.pixels[static_cast<size_t>(row) * PaperPaint::Size + u].r > 0;
    return n;
}

TEST(PaperPaint, ADabPaintsInkZeroSpreadsInTwoPassesAndNeverPassesFull) {
    PaperPaint paper;
    const int uploads = paper.uploads;
    EXPECT_FALSE(paper.Dab(0.2f, 0.0f, 0.1f, 0)) << "nothing under a first dab";
    EXPECT_EQ(1, paper.impressions);
    EXPECT_EQ(1, paper.drying[1].stage) << "the first dab after a clear dries in slot 1";
    EXPECT_EQ(uploads + 1, paper.uploads);
    const size_t centre = static_cast<size_t>((0.1f / 1.2f + 0.5f) * 192) * 192 + static_cast<size_t>((0.2f / 1.2f + 0.5f) * 192);
    const int wet = paper.pixels[centre].r;
    EXPECT_GT(wet, 0);
    for (const Engine::Color32& px : paper.pixels) EXPECT_TRUE(px.g == 0 && px.b == 0 && px.a == 0);
    EXPECT_EQ(paper.pixels, std::vector<Engine::Color32>(paper.texture->pixels.begin(), paper.texture->pixels.end()));

    paper.Soak(0.05f);
    EXPECT_EQ(uploads + 1, paper.uploads) << "nothing to stamp yet";
    paper.Soak(0.03f);
    EXPECT_EQ(2, paper.drying[1].stage);
    paper.Soak(0.12f);
    EXPECT_EQ(0, paper.drying[1].stage);
    EXPECT_EQ(uploads + 3, paper.uploads);
    EXPECT_GE(paper.pixels[centre].r, wet) << "paint only accumulates";

    for (int i = 0; i < 40; ++i) paper.Dab(0.2f, 0.0f, 0.1f, 0);
    EXPECT_EQ(255, paper.pixels[centre].r);

    // Ink 1 on ink 0 tells that the colours met.
    EXPECT_TRUE(paper.Dab(0.2f, 0.0f, 0.1f, 1));
    paper.Clear();
    EXPECT_EQ(0, paper.impressions);
    EXPECT_TRUE(std::all_of(paper.pixels.begin(), paper.pixels.end(), [](const Engine::Color32& p) { return p.r == 0 && p.b == 0; }));
}

TEST(PaperPaint, ADabAtTheNoseReachesTheTopRowAndAStampOutsidePaintsNothing) {
    PaperPaint paper;
    paper.Dab(0.0f, 0.0f, 0.57f, 0);
    EXPECT_GT(Painted(paper, PaperPaint::Size - 1), 0);
    PaperPaint clean;
    clean.Stamp(2.0f, 2.0f, 0.1f, 0, 1.0f, 1.0f);
    EXPECT_TRUE(std::all_of(clean.pixels.begin(), clean.pixels.end(), [](const Engine::Color32& p) { return p.r == 0; }));
}

TEST(PaintCourse, TouchesThePaperWhereverTheSegmentStartsOrEnds) {
    const std::vector<glm::vec3> faces = PracticeFlight::FoldGlider()->positions;
    float t = 0.0f;
    glm::vec3 fold(0.0f);
    // Straight down through the wing from above: touches on the way.
    EXPECT_TRUE(PaintCourse::TouchesPaper({0.3f, 1.0f, -0.15f}, {0.3f, -1.0f, -0.15f}, faces, t, fold));
    EXPECT_GT(t, 0.3f);
    EXPECT_LT(t, 0.6f);
    // Passing wide of the bounding sphere never touches.
    EXPECT_FALSE(PaintCourse::TouchesPaper({2.0f, 1.0f, 0.0f}, {2.0f, -1.0f, 0.0f}, faces, t, fold));
    // A zero-length step lying on the paper touches at t = 0.
    const glm::vec3 onPaper = PaintCourse::NearestFold(faces, {0.3f, 0.0f, -0.15f});
    EXPECT_TRUE(PaintCourse::TouchesPaper(onPaper, onPaper, faces, t, fold));
    EXPECT_FLOAT_EQ(0.0f, t);
    // An empty sheet has its nearest point at the origin.
    EXPECT_EQ(glm::vec3(0.0f), PaintCourse::NearestFold({}, {1.0f, 2.0f, 3.0f}));
    // The radar turns with the heading: what lies ahead is up.
    const glm::vec2 ahead = PaintCourse::RadarOffset({100.0f, 0.0f, 0.0f}, 90.0f);
    EXPECT_NEAR(0.0f, ahead.x, 1e-5f);
    EXPECT_NEAR(-0.5f, ahead.y, 1e-5f);
}

} // namespace
} // namespace Mavowing::Flight
