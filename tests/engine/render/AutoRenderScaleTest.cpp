#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/render/AutoRenderScale.h"
#include "engine/scene/QualitySettings.h"

namespace Mavowing::Engine {
namespace {

// A scripted clock: each frame takes what `cost` says for the scale it is drawn at, and the
// clock moves on by exactly that. Returns every scale drawn, one per frame.
struct Flight {
    AutoRenderScale scale;
    double now = 100.0;
    std::vector<float> drawn; // the scale of each frame ...
    std::vector<int> details; // ... its level of detail ...
    std::vector<double> at;   // ... and when it began

    explicit Flight(double fps, float start = 1.0f) {
        scale.SetTarget(1.0 / fps);
        scale.Reset(start, now);
    }
    void Fly(double seconds, const std::function<double(float)>& cost) {
        FlyWithDetail(seconds, [&](float s, int) { return cost(s); });
    }
    // The same where the frame's cost also falls with the level of detail given up.
    void FlyWithDetail(double seconds, const std::function<double(float, int)>& cost) {
        const double end = now + seconds;
        while (now < end) {
            const float s = scale.Scale();
            const int d = scale.Detail();
            const double t = cost(s, d);
            drawn.push_back(s);
            details.push_back(d);
            at.push_back(now);
            now += t;
            scale.Update(now, t);
        }
    }
    // The scale drawn at clock `t`.
    float ScaleAt(double t) const {
        size_t i = 0;
        while (i + 1 < at.size() && at[i + 1] <= t) ++i;
        return drawn[i];
    }
};

// A software rasteriser's frame: a fixed part plus a part that grows with the pixels.
std::function<double(float)> Frame(double fixedMs, double pixelsMsAtFull) {
    return [=](float s) { return (fixedMs + pixelsMsAtFull * s * s) / 1000.0; };
}

TEST(AutoRenderScale, LowersToTheLargestStepThatHoldsTheTarget) {
    struct Case {
        const char* what;
        double fps, fixedMs, pixelsMs;
        float expected; // the largest step whose frame meets the target
    } cases[] = {
        {"a third too slow at 30", 30, 4, 40, 0.75f},   // 0.875: 34.6 ms misses 33.3, 0.75: 26.5
        {"twice too slow at 30", 30, 5, 60, 0.625f},    // 0.75: 38.8 ms misses, 0.625: 28.4
        {"four times too slow at 60", 60, 2, 65, 0.5f}, // 0.5: 18.25 ms still misses: the floor
    };
    for (const Case& c : cases) {
        Flight run(c.fps);
        run.Fly(30.0, Frame(c.fixedMs, c.pixelsMs));
        EXPECT_FLOAT_EQ(c.expected, run.scale.Scale()) << c.what;
        EXPECT_FLOAT_EQ(c.expected, run.ScaleAt(run.at.front() + 2.0)) << c.what << ": there within two seconds";
        EXPECT_LE(run.scale.Changes(), 3) << c.what << ": and it stayed there";
    }
}

TEST(AutoRenderScale, RaisesBackWhenTheFrameGetsCheapButNotAtOnce) {
    Flight run(60);
    run.Fly(10.0, Frame(2, 60)); // the valley's busiest view: down to the floor
    EXPECT_FLOAT_EQ(0.5f, run.scale.Scale());
    const size_t turn = run.drawn.size();
    run.Fly(1.5, Frame(1, 8)); // the view opens up: 9 ms at full scale
    EXPECT_FLOAT_EQ(0.5f, run.scale.Scale()) << "room must hold a while before a raise";
    run.Fly(30.0, Frame(1, 8));
    EXPECT_FLOAT_EQ(1.0f, run.scale.Scale());
    // One step at a time on the way up.
    for (size_t i = turn + 1; i < run.drawn.size(); ++i)
        EXPECT_LE(run.drawn[i] - run.drawn[i - 1], 0.125f + 1e-6f);
}

TEST(AutoRenderScale, HoldsOneStepWhereTheNextJustMisses) {
    // At 0.75 the frame takes 27.8 ms against 33.3; at 0.875 it takes 35.1 ms, a miss. The
    // prediction from pixels alone says 0.875 would take 37.8 ms, so it stays; with noise in the
    // frames that pushes the mean about, it still must not flicker.
    Flight steady(30);
    steady.Fly(60.0, Frame(8, 35));
    EXPECT_FLOAT_EQ(0.75f, steady.scale.Scale());
    EXPECT_LE(steady.scale.Changes(), 2);

    // A cost the pixel prediction underrates: the next step looks affordable but misses each time
    // it is tried. The retries back off (8 s, 16 s, 32 s ...), so over two minutes it tries a few
    // times, not every couple of seconds.
    Flight tricky(30, 0.75f);
    auto cost = [](float s) { return s > 0.8f ? 0.036 : 0.020; };
    tricky.Fly(120.0, cost);
    const int raises = [&] {
        int n = 0;
        for (size_t i = 1; i < tricky.drawn.size(); ++i) n += tricky.drawn[i] > tricky.drawn[i - 1];
        return n;
    }();
    EXPECT_GE(raises, 2) << "it does keep trying";
    EXPECT_LE(raises, 5) << "but backs off";
    double atStep = 0;
    for (size_t i = 0; i + 1 < tricky.drawn.size(); ++i)
        if (tricky.drawn[i] == 0.75f) atStep += tricky.at[i + 1] - tricky.at[i];
    EXPECT_GT(atStep, 0.9 * 120.0) << "nearly all of the time at the step that holds";
}

// A software rasteriser that pays per triangle as much as per pixel: `fixedMs` falls with each
// level of detail given up, the pixels' part with the scale.
std::function<double(float, int)> Detailed(std::vector<double> fixedMs, double pixelsMsAtFull) {
    return [=](float s, int d) { return (fixedMs[static_cast<size_t>(d)] + pixelsMsAtFull * s * s) / 1000.0; };
}

TEST(AutoRenderScale, BelowTheFloorDetailGivesWayAndComesBackFirst) {
    // At the floor 0.5 (5 ms of pixels) full detail takes 45 ms and the first level 35, both
    // over 33.3; the second, 29 ms, holds.
    const auto busy = Detailed({40, 30, 24}, 20);
    Flight run(30);
    run.scale.SetDetailLevels(2);
    run.FlyWithDetail(20.0, busy);
    EXPECT_FLOAT_EQ(0.5f, run.scale.Scale());
    EXPECT_EQ(2, run.scale.Detail());
    for (size_t i = 0; i < run.drawn.size(); ++i) {
        if (run.details[i] > 0) {
            EXPECT_FLOAT_EQ(0.5f, run.drawn[i]) << "detail goes only once the scale sits at the floor";
        }
    }
    EXPECT_LE(run.scale.Changes(), 4) << "1 to 0.5 at once, then two levels, and no more";

    // Without levels to give (a GPU) it stays at the floor in full detail, however slow.
    Flight gpu(30);
    gpu.FlyWithDetail(20.0, busy);
    EXPECT_FLOAT_EQ(0.5f, gpu.scale.Scale());
    for (int d : gpu.details) EXPECT_EQ(0, d);

    // The view opens up: detail comes back a level at a time, and only then the scale rises.
    const size_t turn = run.drawn.size();
    run.FlyWithDetail(1.5, Detailed({6, 5, 4}, 8));
    EXPECT_EQ(2, run.scale.Detail()) << "room must hold a while first";
    run.FlyWithDetail(40.0, Detailed({6, 5, 4}, 8));
    EXPECT_EQ(0, run.scale.Detail());
    EXPECT_FLOAT_EQ(1.0f, run.scale.Scale());
    for (size_t i = turn + 1; i < run.drawn.size(); ++i) {
        EXPECT_GE(run.details[i], run.details[i - 1] - 1) << "one level at a time";
        if (run.drawn[i] > 0.5f) {
            EXPECT_EQ(0, run.details[i]) << "the scale rises only at full detail";
        }
    }

    // Reset starts over in full detail.
    run.scale.Reset(0.5f, run.now);
    EXPECT_EQ(0, run.scale.Detail());
}

TEST(AutoRenderScale, HoldsTheLevelOfDetailWhereTheFinerJustMisses) {
    // The finer level looks affordable (20 ms, predicted 26 against the 28.3 of room) but takes
    // 36 ms each time it is tried: the retries back off as the scale's do, and nearly all of the
    // time is spent at the level that holds.
    Flight run(30, 0.5f);
    run.scale.SetDetailLevels(2);
    auto cost = [](float, int d) { return d >= 2 ? 0.020 : 0.036; };
    run.FlyWithDetail(125.0, cost);
    int raises = 0;
    double atLevel = 0;
    for (size_t i = 1; i < run.details.size(); ++i) {
        raises += run.details[i] < run.details[i - 1];
        if (run.details[i - 1] == 2) atLevel += run.at[i] - run.at[i - 1];
    }
    EXPECT_GE(raises, 2) << "it does keep trying";
    EXPECT_LE(raises, 5) << "but backs off";
    EXPECT_GT(atLevel, 0.9 * 120.0) << "nearly all of the time at the level that holds";
    for (float s : run.drawn) EXPECT_FLOAT_EQ(0.5f, s);
}

TEST(AutoRenderScale, NeverBelowTheFloorNorAboveOne) {
    Flight slow(60);
    slow.scale.SetFloor(0.625f);
    slow.Fly(20.0, Frame(50, 200));
    for (float s : slow.drawn) EXPECT_GE(s, 0.625f);
    EXPECT_FLOAT_EQ(0.625f, slow.scale.Scale());

    Flight fast(60, 0.5f);
    fast.Fly(30.0, Frame(0.5, 1));
    for (float s : fast.drawn) EXPECT_LE(s, 1.0f);
    EXPECT_FLOAT_EQ(1.0f, fast.scale.Scale());
    EXPECT_EQ(4, fast.scale.Changes()) << "0.5 to 1 in four steps, no further";

    // Frames of nonsense length (a clock that jumped back) are not counted.
    Flight odd(60);
    for (int i = 0; i < 200; ++i) odd.scale.Update(odd.now += 0.01, -5.0);
    EXPECT_FLOAT_EQ(1.0f, odd.scale.Scale());
}

TEST(AutoRenderScale, AFixedScaleOverridesEveryLevel) {
    AutoRenderScale steered;
    steered.SetTarget(1.0 / 60);
    steered.Reset(1.0f, 0.0);
    double now = 0;
    for (int i = 0; i < 200; ++i) steered.Update(now += 0.1, 0.1); // far too slow
    ASSERT_FLOAT_EQ(0.5f, steered.Scale());

    struct Case {
        QualityLevel level;
        float fixed;
        float expected;
    } cases[] = {
        {QualityLevel::Auto, 0.0f, 0.5f},   // auto steers
        {QualityLevel::Auto, 0.75f, 0.75f}, // the switch or preference wins
        {QualityLevel::Auto, 1.0f, 1.0f},
        {QualityLevel::High, 0.0f, 1.0f},   // the fixed levels draw every pixel ...
        {QualityLevel::Medium, 0.0f, 1.0f},
        {QualityLevel::Low, 0.0f, 1.0f},
        {QualityLevel::Low, 0.625f, 0.625f}, // ... unless told
        {QualityLevel::High, 0.3f, 0.5f},    // never below the floor, whoever asks
    };
    for (const Case& c : cases) {
        QualitySettings q;
        q.level = c.level;
        q.renderScale = c.fixed;
        EXPECT_FLOAT_EQ(c.expected, ChooseRenderScale(q, steered)) << QualityLevelName(c.level) << " " << c.fixed;
    }
}

TEST(AutoRenderScale, ParsesTheSwitchValue) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    } cases[] = {{"0.75", true, 0.75f}, {"1", true, 1.0f}, {"0.5", true, 0.5f}, {"auto", true, 0.0f},
                 {"0.49", false, 9.0f}, {"1.5", false, 9.0f}, {"", false, 9.0f}, {"0.7x", false, 9.0f},
                 {"nan", false, 9.0f}, {"-1", false, 9.0f}};
    for (const Case& c : cases) {
        float scale = 9.0f;
        EXPECT_EQ(c.ok, ParseRenderScale(c.text, scale)) << c.text;
        EXPECT_FLOAT_EQ(c.value, scale) << c.text;
    }
}

} // namespace
} // namespace Mavowing::Engine
