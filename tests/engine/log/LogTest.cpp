/*
 * Checks that a log call is formatted before it reaches an open capture or the installed sink, and
 * that an over-long line is cut.
 */
#include "engine/log/Log.h"

#include <gtest/gtest.h>

#include <string>

using namespace Mavowing::Engine;

namespace {
int sinkCalls = 0;
Log::Level lastLevel = Log::Level::Info;
void CountingSink(Log::Level level, const char*) {
    ++sinkCalls;
    lastLevel = level;
}
} // namespace

TEST(Log, CaptureSeesFormattedLinesAndLevels) {
    Log::Capture capture;
    Log::Info("MAVO_MENU_READY");
    Log::Warn("Room connection: %s (%d)", "refused", 7);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, Log::Level::Info);
    EXPECT_EQ(lines[0].text, "MAVO_MENU_READY");
    EXPECT_EQ(lines[1].level, Log::Level::Warning);
    EXPECT_EQ(lines[1].text, "Room connection: refused (7)");
    // Count takes part of a line: "MAVO_" matches the first text and not the second.
    EXPECT_EQ(capture.Count("MAVO_"), 1);
}

TEST(Log, SinkReceivesLinesAndLongLinesAreCut) {
    auto previous = Log::SetSink(&CountingSink);
    Log::Capture capture;
    Log::Warn("%s", std::string(5000, 'x').c_str());
    // Putting the old sink back right after the one warning keeps later log calls out of
    // sinkCalls.
    Log::SetSink(previous);
    EXPECT_EQ(sinkCalls, 1);
    EXPECT_EQ(lastLevel, Log::Level::Warning);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text.size(), size_t(Log::MaxLine - 1));
}
