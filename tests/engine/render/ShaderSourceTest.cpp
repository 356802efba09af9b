/*
 * Checks how shader text is adapted to an ES or a desktop core context. A table of sources and
 * expected results runs through one parameterised test that compares the whole text, and a
 * separate test checks that core output keeps the source's line count.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/render/ShaderSource.h"

namespace Mavowing::Engine {
namespace {

struct Case {
    const char* what;
    const char* source;
    ShaderDialect dialect;
    const char* expected;
};

// Adds no state; it only ties the table of cases to the test body.
class PrepareShaderSourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrepareShaderSourceTest, GivesTheContextsDialect) {
    const Case& c = GetParam();
    EXPECT_EQ(PrepareShaderSource(c.source, c.dialect), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PrepareShaderSourceTest,
    ::testing::Values(
        Case{"ES runs as written", "#version 300 es\nprecision mediump float;\nvoid main() {}\n", ShaderDialect::Es300,
             "#version 300 es\nprecision mediump float;\nvoid main() {}\n"},
        Case{"core swaps the version and blanks precision lines, keeping the numbering",
             "#version 300 es\nprecision mediump float;\n  precision highp sampler2DShadow;\nvoid main() {}",
             ShaderDialect::Core330, "#version 330 core\n\n\nvoid main() {}"},
        Case{"a leading comment may precede the version line", "// lit paper\n#version 300 es\nvoid main() {}",
             ShaderDialect::Core330, "// lit paper\n#version 330 core\nvoid main() {}"},
        Case{"without a version line one is put in front, numbering restored", "in vec3 a_Position;\nvoid main() {}",
             ShaderDialect::Es300, "#version 300 es\n#line 1\nin vec3 a_Position;\nvoid main() {}"},
        Case{"names that only start with 'precision' stay", "#version 300 es\nfloat precisionScale = 1.0;",
             ShaderDialect::Core330, "#version 330 core\nfloat precisionScale = 1.0;"},
        Case{"a second version-like line inside the code is left alone",
             "#version 300 es\nvoid main() {}\n#version 100", ShaderDialect::Core330,
             "#version 330 core\nvoid main() {}\n#version 100"}));

TEST(PrepareShaderSource, CoreKeepsEveryLineSoErrorsPointAtTheAuthorsLine) {
    const std::string source = "#version 300 es\nprecision highp float;\nin vec4 v;\nprecision lowp int;\nout vec4 c;\n"
                               "void main() { c = v; }\n";
    const std::string core = PrepareShaderSource(source, ShaderDialect::Core330);
    // Equal newline counts, six here, show that the two precision lines were emptied and not
    // removed.
    EXPECT_EQ(std::count(core.begin(), core.end(), '\n'), std::count(source.begin(), source.end(), '\n'));
    // A plain search is enough because this source uses the word only in its precision statements.
    EXPECT_EQ(core.find("precision"), std::string::npos);
}

} // namespace
} // namespace Mavowing::Engine
