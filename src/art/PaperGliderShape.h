#pragma once
// The measurements of the player's paper glider in model units (x right wing, y up, z forward to
// the nose), shared by the mesh builder, the paper shader's fold hinge and the tests.

#include <array>

#include <glm/glm.hpp>

namespace Mavowing::Flight::PaperGliderShape {

constexpr float NoseZ = 0.56f;           // tip of the nose
constexpr float TailZ = -0.54f;          // rear of the wing roots and keel
constexpr float RootX = 0.03f;           // wing root fold, either side of the spine
constexpr float TipX = 0.56f;            // wing tip chord
constexpr float RootY = 0.04f;           // height of the wing root fold
constexpr float Dihedral = 0.085f;       // rise of the wing from root to tip
constexpr float Camber = 0.014f;         // bulge of the wing across its chord
constexpr float TipLeadZ = -0.22f;       // leading edge at the tip
constexpr float TipTrailZ = -0.45f;      // trailing edge at the tip
constexpr float KeelDepth = 0.115f;      // how far the keel hangs below the root fold
constexpr float WingletHeight = 0.07f;   // upturned tips
constexpr float WingletLean = 0.018f;    // outward lean of the winglets
constexpr float PaperThickness = 0.0035f; // gap between a panel's two faces
constexpr float FoldHingeX = 0.34f;      // outer wing panels fold up / droop about x = +-FoldHingeX
// Spanwise cuts from root (0) to tip (1); one lies on the fold hinge so no panel straddles it.
constexpr std::array<float, 8> SpanCuts = {0.0f, 0.15f, 0.3f, 0.45f, (FoldHingeX - RootX) / (TipX - RootX), 0.72f, 0.86f, 1.0f};
constexpr int ChordCuts = 4;
constexpr int KeelCuts = 8;

constexpr glm::vec3 PilotSeat{0.0f, 0.045f, 0.07f};   // where the pilot sits on the spine
constexpr glm::vec3 StreamerRoot{0.0f, 0.118f, 0.055f}; // the pilot's neck
constexpr float StreamerLength = 0.46f;
constexpr float StreamerDrift = 0.07f;   // sideways drift of its tail toward the right wing
constexpr float StreamerWidth = 0.028f;  // half width at the neck
constexpr int StreamerCuts = 16;
constexpr glm::vec3 LeftMuzzle{-0.316f, -0.045f, 0.125f}; // mouth of the left paint sleeve
constexpr glm::vec3 RightMuzzle{0.316f, -0.045f, 0.125f};
constexpr float SleeveLength = 0.2f;
constexpr float SleeveBackRadius = 0.026f;
constexpr float SleeveMouthRadius = 0.019f;

// uv1.y markers of sub-mesh 1 (the pilot shader tells its parts apart by them).
constexpr float PilotMarker = 0.0f;
constexpr float StreamerMarker = 1.0f;
constexpr float LeftSleeveMarker = 2.0f;
constexpr float RightSleeveMarker = 3.0f;
constexpr float StrutMarker = 4.0f;

constexpr float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Fraction of the span (0 at the root fold, 1 at the tip) of a distance |x| from the spine.
constexpr float SpanOf(float x) { return ((x < 0 ? -x : x) - RootX) / (TipX - RootX); }

// The chord fraction (0 trailing edge, 1 leading edge) of depth z along the root chord.
constexpr float ChordAt(float z) { return (z - TailZ) / (NoseZ - TailZ); }

// A point of the wing on side s (-1 left, +1 right) at span u (0 root, 1 tip) and chord v (0
// trailing edge, 1 leading edge).
inline glm::vec3 WingPoint(float s, float u, float v) {
    const float x = Lerp(RootX, TipX, u);
    const float lead = Lerp(NoseZ, TipLeadZ, u), trail = Lerp(TailZ, TipTrailZ, u);
    const float z = Lerp(trail, lead, v);
    const float bulge = 4.0f * v * (1.0f - v);
    const float y = RootY + Dihedral * u + Camber * bulge * (1.0f - 0.5f * u) - 0.012f * v * (1.0f - u);
    return {s * x, y, z};
}

// The keel's lower edge at depth z: flush with the fold at the nose, deepest toward the tail.
inline float KeelY(float z) {
    const float t = ChordAt(z); // 1 at the nose, 0 at the tail
    const float depth = 0.006f + KeelDepth * (t > 0.7f ? (1.0f - t) / 0.3f : 1.0f);
    return RootY - 0.012f * t - depth;
}

// The paper's uv0: (span -1..1 from the left tip to the right tip, length 0..1 tail to nose).
inline glm::vec2 PaperUv(const glm::vec3& p) {
    float span = p.x / (TipX + WingletLean);
    span = span < -1 ? -1 : (span > 1 ? 1 : span);
    float along = (p.z - TailZ) / (NoseZ - TailZ);
    along = along < 0 ? 0 : (along > 1 ? 1 : along);
    return {span, along};
}

} // namespace Mavowing::Flight::PaperGliderShape
