# Shared build settings and helpers for every Mavowing target.

add_library(mavowing_warnings INTERFACE)
target_compile_options(mavowing_warnings INTERFACE -Wall -Wextra)

if(MAVOWING_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# mavowing_module(NAME DIR... [DEPS lib...])
# A static library built from every .cpp under the listed folders (relative to src/).
function(mavowing_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(d IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${d}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE mavowing_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# mavowing_test(NAME DIR [LIBS lib...] [LABELS label...])
# One GoogleTest executable from every .cpp in tests/DIR, registered with CTest.
function(mavowing_test name dir)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock mavowing_warnings)
  target_compile_definitions(${name} PRIVATE
    MAVOWING_ASSET_DIR="${MAVOWING_ASSET_DIR}"
    MAVOWING_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAVOWING_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
endfunction()

# mavowing_bench(NAME SOURCES... [LIBS lib...])
function(mavowing_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark mavowing_warnings)
  target_compile_definitions(${name} PRIVATE MAVOWING_ASSET_DIR="${MAVOWING_ASSET_DIR}")
endfunction()
