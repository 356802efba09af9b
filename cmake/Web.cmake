# The browser build: the game as WebAssembly with WebGL2, Web Audio and IndexedDB, made by the web
# preset (scripts/web). The C libraries come from scripts/web-deps's cache; the header-only ones
# (GLM, nlohmann/json, stb) are Debian's own, seen through a folder that holds only them so that
# no other system header reaches the cross compiler. Only the game and what it links are built:
# the room service, the tests and the benchmarks stay desktop programs.

set(MAVOWING_WEB_PREFIX "" CACHE PATH "Prefix of the WebAssembly libraries (scripts/web-deps prints it)")
if(NOT MAVOWING_WEB_PREFIX)
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/web-deps"
                  OUTPUT_VARIABLE _deps_out RESULT_VARIABLE _deps_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _deps_rc EQUAL 0)
    message(FATAL_ERROR "scripts/web-deps failed")
  endif()
  string(REGEX REPLACE ".*\n" "" _deps_out "${_deps_out}")
  set(MAVOWING_WEB_PREFIX "${_deps_out}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${MAVOWING_WEB_PREFIX}/.complete")
  message(FATAL_ERROR "no WebAssembly libraries at ${MAVOWING_WEB_PREFIX} (run scripts/web-deps)")
endif()
set(_p "${MAVOWING_WEB_PREFIX}")

# Every object shares the one memory of the page's threads, and the game's own error paths
# (a damaged preferences file, say) use exceptions.
add_compile_options(-pthread -fexceptions)
add_link_options(-pthread -fexceptions)

set(_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_headers}")
foreach(h glm nlohmann stb)
  if(NOT EXISTS "${_headers}/${h}")
    file(CREATE_LINK "/usr/include/${h}" "${_headers}/${h}" SYMBOLIC)
  endif()
endforeach()

add_library(glm::glm INTERFACE IMPORTED)
target_include_directories(glm::glm SYSTEM INTERFACE "${_headers}")
target_compile_definitions(glm::glm INTERFACE GLM_FORCE_PURE=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_headers}")
add_library(PkgConfig::STB INTERFACE IMPORTED)
target_include_directories(PkgConfig::STB SYSTEM INTERFACE "${_headers}/stb")
add_library(SDL2::SDL2 INTERFACE IMPORTED)
target_include_directories(SDL2::SDL2 SYSTEM INTERFACE "${_p}/include/SDL2")
target_link_libraries(SDL2::SDL2 INTERFACE "${_p}/lib/libSDL2.a")
add_library(Freetype::Freetype INTERFACE IMPORTED)
target_include_directories(Freetype::Freetype SYSTEM INTERFACE "${_p}/include/freetype2")
target_link_libraries(Freetype::Freetype INTERFACE "${_p}/lib/libfreetype.a")
add_library(OpenAL::OpenAL INTERFACE IMPORTED)
target_link_libraries(OpenAL::OpenAL INTERFACE openal)
# WebGL2 through the GLES3 headers of the toolchain; there is no EGL on the page.
add_library(PkgConfig::GLES INTERFACE IMPORTED)
target_link_options(PkgConfig::GLES INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
add_library(PkgConfig::EGL INTERFACE IMPORTED)
add_library(Threads::Threads INTERFACE IMPORTED)
set(BULLET_INCLUDE_DIRS "${_p}/include/bullet")
set(BULLET_LIBRARIES "${_p}/lib/libBulletCollision.a" "${_p}/lib/libLinearMath.a")

# The fonts: subsets of the desktop's font holding every glyph a text or a nickname can show.
set(MAVOWING_ASSET_DIR "${CMAKE_BINARY_DIR}/assets")
file(MAKE_DIRECTORY "${MAVOWING_ASSET_DIR}/fonts")
find_file(MAVOWING_FONT_REGULAR NanumGothic.ttf PATHS /usr/share/fonts/truetype/nanum REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(MAVOWING_FONT_BOLD NanumGothicBold.ttf PATHS /usr/share/fonts/truetype/nanum REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# Debian's own Python, which has Debian's font tools.
find_program(MAVOWING_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
file(GLOB_RECURSE _texts CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.h")
set(MAVOWING_WEB_FONTS)
foreach(pair "${MAVOWING_FONT_REGULAR}|FlightHangul.ttf" "${MAVOWING_FONT_BOLD}|FlightHangul-Bold.ttf")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _from)
  list(GET pair 1 _to)
  add_custom_command(OUTPUT "${MAVOWING_ASSET_DIR}/fonts/${_to}"
    COMMAND "${MAVOWING_PYTHON}" "${PROJECT_SOURCE_DIR}/web/subset-font.py" "${_from}"
            "${MAVOWING_ASSET_DIR}/fonts/${_to}" "${PROJECT_SOURCE_DIR}/src"
    DEPENDS "${_from}" "${PROJECT_SOURCE_DIR}/web/subset-font.py" ${_texts}
    COMMENT "Font subset ${_to}")
  list(APPEND MAVOWING_WEB_FONTS "${MAVOWING_ASSET_DIR}/fonts/${_to}")
endforeach()
add_custom_target(web_fonts DEPENDS ${MAVOWING_WEB_FONTS})

add_subdirectory(src/sim)
add_subdirectory(src/engine)
add_subdirectory(src/game)
add_subdirectory(web)
