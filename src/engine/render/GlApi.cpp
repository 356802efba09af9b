/*
 * Defines the storage for the renderer's GL function pointers, fills it from a loader and records
 * which shading language the context speaks. Load must succeed with the context current before the
 * other functions are of use, because the pointers start out null. CheckErrors then drains the GL
 * error queue on demand.
 */
#include "engine/render/GlApi.h"

#include "engine/log/Log.h"

#include <cstring>

namespace Mavowing::Engine::Gl {

#define MAVOWING_GL_DEFINE(type, name) type name = nullptr;
MAVOWING_GL_FUNCTIONS(MAVOWING_GL_DEFINE)
#undef MAVOWING_GL_DEFINE

namespace {
ShaderDialect currentDialect = ShaderDialect::Es300; // set by Load from the context's version string
}

bool Load(ProcLoader loader) {
    if (loader == nullptr) {
        Log::Warn("Renderer: no GL entry-point loader was given");
        return false;
    }
    // Fetching goes on after a miss, so a single start-up log names each absent entry point.
    bool complete = true;
#define MAVOWING_GL_FETCH(type, name)                                                              \
    name = reinterpret_cast<type>(loader(#name));                                   \
    if (name == nullptr) {                                                                         \
        Log::Warn("Renderer: GL entry point %s is missing", #name);                                \
        complete = false;                                                                          \
    }
    MAVOWING_GL_FUNCTIONS(MAVOWING_GL_FETCH)
#undef MAVOWING_GL_FETCH
    if (!complete) return false;

    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr) {
        Log::Warn("Renderer: no current GL context");
        return false;
    }
    // The ES standard puts this text into the version string; a desktop context's string lacks it,
    // which selects Core330.
    currentDialect = std::strstr(version, "OpenGL ES") != nullptr ? ShaderDialect::Es300 : ShaderDialect::Core330;
    return true;
}

ShaderDialect CurrentDialect() { return currentDialect; }

bool CheckErrors(const char* where) {
    // A fault that repeats every frame is told a few dozen times, not sixty times a second.
    constexpr int MaxLogged = 32;
    static int logged = 0; // error lines written since start
    bool clean = true;
    for (int guard = 0; guard < 16; ++guard) { // a lost context can report errors forever
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        clean = false;
        // Errors past the limit are still cleared and still make the result false; just the log
        // line is dropped. The counter is shared by the callers, whatever place they name.
        if (logged < MaxLogged) {
            Log::Warn("Renderer: GL error 0x%04x at %s", static_cast<unsigned>(error), where);
            if (++logged == MaxLogged) Log::Warn("Renderer: further GL errors are not logged");
        }
    }
    return clean;
}

} // namespace Mavowing::Engine::Gl
