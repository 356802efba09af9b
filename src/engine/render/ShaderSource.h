#pragma once
// Turns a shader asset's GLSL ES 3.00 source into the source the current context compiles.
//
// Shaders are written once, in GLSL ES 3.00. On an ES context they run as written; on a desktop
// GL 3.3 core context the version line becomes "#version 330 core" and precision statements are
// dropped. Line numbers are kept, so a compile error points at the line the author wrote.
// No GL here: tests check the translation without a context.

#include <string>
#include <string_view>

namespace Mavowing::Engine {

enum class ShaderDialect {
    Es300,   // OpenGL ES 3.0 or later
    Core330, // desktop OpenGL 3.3 core profile
};

// The source to hand to the compiler. A source without a version line gets the dialect's version
// line in front of it and a #line directive, so its own first line is still line 1.
std::string PrepareShaderSource(std::string_view source, ShaderDialect dialect);

} // namespace Mavowing::Engine
