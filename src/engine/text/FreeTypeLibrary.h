#pragma once
// The one FreeType library instance of the process, created on first use and released at exit.

struct FT_LibraryRec_;

namespace Mavowing::Engine::Text {

// nullptr (with a warning, once) when FreeType cannot start.
FT_LibraryRec_* FreeTypeLibrary();

} // namespace Mavowing::Engine::Text
