#include "engine/text/FreeTypeLibrary.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/log/Log.h"

namespace Mavowing::Engine::Text {

FT_LibraryRec_* FreeTypeLibrary() {
    // Never released: fonts held in static objects may close their faces at exit after any
    // function-local static would already be gone.
    static FT_Library library = [] {
        FT_Library handle = nullptr;
        if (FT_Init_FreeType(&handle) != 0) {
            Log::Warn("Font: FreeType could not start; no text is drawn");
            return static_cast<FT_Library>(nullptr);
        }
        return handle;
    }();
    return library;
}

} // namespace Mavowing::Engine::Text
