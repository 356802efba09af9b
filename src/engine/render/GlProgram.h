#pragma once
// One linked GL program made from a shader asset's two sources, with its table of uniforms.
//
// Building logs the compiler's and linker's messages with the shader's name and stage. After
// linking, the active uniforms are read once into a fixed table: each sampler gets its own texture
// unit, and material properties are later bound by walking this table, so binding a material
// costs one name lookup per uniform the program really uses.

#include "engine/render/GlApi.h"

#include <string>
#include <string_view>
#include <vector>

namespace Mavowing::Engine {

// Fixed vertex attribute locations shared by every shader: a shader declares the inputs it needs
// under these names and the renderer feeds the mesh's channels to them.
enum VertexAttribute : GLuint {
    AttributePosition = 0, // "a_Position", vec3
    AttributeNormal = 1,   // "a_Normal", vec3
    AttributeColor = 2,    // "a_Color", vec4 (white when the mesh has no colours)
    AttributeUv = 3,       // "a_UV", vec2, the first texture channel
    AttributeUv2 = 4,      // "a_UV2", vec2, the second texture channel
    // The GUI's extra inputs (rounded quads).
    AttributeLocal = 5,    // "a_Local", vec2, pixels from the quad's centre
    AttributeHalfSize = 6, // "a_HalfSize", vec2, the quad's half size in pixels
    AttributeRadius = 7,   // "a_Radius", float, corner radius in pixels
};

struct GlUniform {
    std::string name; // as written in the shader, "[0]" removed for arrays
    GLint location;   // uniform location
    GLenum type;      // GL_FLOAT_VEC4, GL_SAMPLER_2D, ...
    GLint count;      // array length, 1 for a plain uniform
    int unit;         // texture unit for samplers, -1 otherwise
};

class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Compiles and links; on failure logs why (with `name`), keeps no program and returns false.
    bool Build(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource,
               ShaderDialect dialect);
    void Release();

    bool Valid() const { return program != 0; }
    GLuint Id() const { return program; }
    const std::vector<GlUniform>& Uniforms() const { return uniforms; }
    int SamplerCount() const { return samplers; }

    // Location of a uniform by name, -1 when the program does not use it. Linear in the table,
    // which holds a few dozen entries at most; the renderer caches its own engine uniforms.
    GLint Location(std::string_view uniformName) const;
    // The table entry of a uniform, or nullptr.
    const GlUniform* Find(std::string_view uniformName) const;

private:
    GLuint program = 0;              // GL name, 0 when not built
    std::vector<GlUniform> uniforms; // active uniforms, read once at link
    int samplers = 0;                // texture units used, 0..samplers-1
};

// Compiles one stage; logs the errors with the shader's name and stage and returns 0 on failure.
GLuint CompileShaderStage(GLenum stage, std::string_view name, std::string_view source, ShaderDialect dialect);

} // namespace Mavowing::Engine
