/*
 * Compiles two shader sources into a linked GL program and reads back the uniforms the linker
 * kept. Build runs each stage through CompileShaderStage, which first adapts the source to the
 * dialect, then fixes the attribute locations, links, and fills the table that Find and Location
 * search. A failed step logs its reason, frees what it had made and leaves the object without a
 * program. Building changes the program in use and ends with none, so a caller that caches the
 * current program must forget it.
 */
#include "engine/render/GlProgram.h"

#include "engine/log/Log.h"

#include <cstring>

namespace Mavowing::Engine {

using namespace Gl;

namespace {

// A type missing here is treated as a plain value: it gets unit -1 and no texture unit is set
// aside for it.
bool IsSampler(GLenum type) {
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_2D_ARRAY:
        return true;
    default:
        return false;
    }
}

// Writes a long info log line by line, so each line stays under the log's line limit.
void LogInfoLog(const char* what, std::string_view name, const std::string& log) {
    // The name is a string_view, which need not end in a zero byte, so its length is passed along
    // with the pointer.
    Log::Warn("Renderer: %s of shader \"%.*s\" failed:", what, static_cast<int>(name.size()), name.data());
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (end > start) Log::Warn("  %.*s", static_cast<int>(end - start), log.data() + start);
        start = end + 1;
    }
}

} // namespace

GLuint CompileShaderStage(GLenum stage, std::string_view name, std::string_view source, ShaderDialect dialect) {
    const std::string prepared = PrepareShaderSource(source, dialect);
    GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        Log::Warn("Renderer: could not create a shader object for \"%.*s\"", static_cast<int>(name.size()), name.data());
        return 0;
    }
    const char* text = prepared.c_str();
    const GLint length = static_cast<GLint>(prepared.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        // At least one byte is reserved, so data() is valid even when the driver reports no log.
        // The buffer is then cut at the first zero byte, dropping the terminator that the reported
        // length includes.
        std::string log(static_cast<size_t>(logLength > 1 ? logLength : 1), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        LogInfoLog(stage == GL_VERTEX_SHADER ? "vertex stage" : "fragment stage", name, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GlProgram::~GlProgram() { Release(); }

void GlProgram::Release() {
    // A program object may be destroyed where no GL was ever loaded; the pointer is then still
    // null and must not be called.
    if (program != 0 && glDeleteProgram != nullptr) glDeleteProgram(program);
    program = 0;
    uniforms.clear();
    samplers = 0;
}

bool GlProgram::Build(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource,
                      ShaderDialect dialect) {
    Release();
    GLuint vs = CompileShaderStage(GL_VERTEX_SHADER, name, vertexSource, dialect);
    if (vs == 0) return false;
    GLuint fs = CompileShaderStage(GL_FRAGMENT_SHADER, name, fragmentSource, dialect);
    if (fs == 0) {
        glDeleteShader(vs);
        return false;
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    // Locations bound by hand take effect at the next link, so these calls must come before
    // glLinkProgram. Names the shader does not use are ignored by GL.
    glBindAttribLocation(id, AttributePosition, "a_Position");
    glBindAttribLocation(id, AttributeNormal, "a_Normal");
    glBindAttribLocation(id, AttributeColor, "a_Color");
    glBindAttribLocation(id, AttributeUv, "a_UV");
    glBindAttribLocation(id, AttributeUv2, "a_UV2");
    glBindAttribLocation(id, AttributeLocal, "a_Local");
    glBindAttribLocation(id, AttributeHalfSize, "a_HalfSize");
    glBindAttribLocation(id, AttributeRadius, "a_Radius");
    glLinkProgram(id);
    // A deleted stage lives on while it is attached, so detaching first lets the deletes below
    // free both stages at once.
    glDetachShader(id, vs);
    glDetachShader(id, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);

    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint logLength = 0;
        glGetProgramiv(id, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(static_cast<size_t>(logLength > 1 ? logLength : 1), '\0');
        glGetProgramInfoLog(id, logLength, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        LogInfoLog("linking", name, log);
        glDeleteProgram(id);
        return false;
    }
    program = id;

    // The uniform table, with a texture unit per sampler.
    GLint active = 0;
    glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &active);
    uniforms.reserve(static_cast<size_t>(active));
    // glUniform1i writes to the program in use, so it must be current while the sampler units are
    // handed out.
    glUseProgram(id);
    for (GLint i = 0; i < active; ++i) {
        char buffer[128];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(id, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
        std::string uniformName(buffer, static_cast<size_t>(length));
        GLint location = glGetUniformLocation(id, uniformName.c_str());
        if (location < 0) continue; // a member of a uniform block
        // GL reports an array under its first element: "u_Lights[0]" is stored as "u_Lights", so
        // lookups need no index.
        if (uniformName.size() > 3 && uniformName.compare(uniformName.size() - 3, 3, "[0]") == 0)
            uniformName.resize(uniformName.size() - 3);
        int unit = -1;
        if (IsSampler(type)) {
            unit = samplers++;
            glUniform1i(location, unit);
        }
        uniforms.push_back(GlUniform{std::move(uniformName), location, type, size, unit});
    }
    glUseProgram(0);
    return true;
}

// The pointer leads into the table and is good until the next Build or Release.
const GlUniform* GlProgram::Find(std::string_view uniformName) const {
    for (const GlUniform& u : uniforms)
        if (u.name == uniformName) return &u;
    return nullptr;
}

GLint GlProgram::Location(std::string_view uniformName) const {
    const GlUniform* u = Find(uniformName);
    return u != nullptr ? u->location : -1;
}

} // namespace Mavowing::Engine
