#include <gtest/gtest.h>

#include "engine/scene/QualitySettings.h"

namespace Mavowing::Engine {
namespace {

// The names the command line and the preference use, each way round; anything else is refused
// and leaves the level as it was.
TEST(QualityLevel, NamesReadBackAndUnknownOnesAreRefused) {
    for (QualityLevel level : {QualityLevel::Auto, QualityLevel::Low, QualityLevel::Medium, QualityLevel::High}) {
        QualityLevel read = level == QualityLevel::High ? QualityLevel::Low : QualityLevel::High;
        EXPECT_TRUE(ParseQualityLevel(QualityLevelName(level), read)) << QualityLevelName(level);
        EXPECT_EQ(read, level);
    }
    for (const char* bad : {"", "Low", "ultra", "high ", "medium\n"}) {
        QualityLevel read = QualityLevel::Medium;
        EXPECT_FALSE(ParseQualityLevel(bad, read)) << '"' << bad << '"';
        EXPECT_EQ(read, QualityLevel::Medium);
    }
}

} // namespace
} // namespace Mavowing::Engine
