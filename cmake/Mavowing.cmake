# Shared build settings and helpers for every Mavowing target.

add_library(mavowing_warnings INTERFACE)
target_compile_options(mavowing_warnings INTERFACE -Wall -Wextra)

if((MAVOWING_SANITIZE AND MAVOWING_TSAN) OR (MAVOWING_TSAN AND MAVOWING_FUZZ))
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer or the fuzzers")
endif()

# AddressSanitizer + UndefinedBehaviorSanitizer; any report stops the program (no recovery).
if(MAVOWING_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every executable of a sanitizer build keeps the libraries it loads until exit (see
# sanitizers/KeepLibrariesLoaded.cpp), so leaks inside the GL driver can be suppressed by name.
add_library(mavowing_sanitizer_support INTERFACE)
if(MAVOWING_SANITIZE OR MAVOWING_TSAN)
  target_sources(mavowing_sanitizer_support INTERFACE "${PROJECT_SOURCE_DIR}/sanitizers/KeepLibrariesLoaded.cpp")
endif()

# ThreadSanitizer for the tests that start threads. MAVOWING_TSAN is also a preprocessor symbol
# so code that cannot run under it (replacing operator new, for one) can choose another way.
if(MAVOWING_TSAN)
  # -Wno-tsan: every file that includes the network library's headers warns that ThreadSanitizer
  # does not model atomic_thread_fence, a thousand lines that would bury any warning of ours.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(MAVOWING_TSAN=1)
endif()

# The fuzzers: every library is instrumented for coverage and checked by ASan + UBSan; only the
# harness executables link libFuzzer's main (see mavowing_fuzzer).
if(MAVOWING_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MAVOWING_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
  # One line per harness: name, executable, seed corpus folder (scripts/fuzz reads it).
  set(MAVOWING_FUZZ_MANIFEST "${PROJECT_BINARY_DIR}/fuzzers.txt")
  file(WRITE "${MAVOWING_FUZZ_MANIFEST}" "")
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

# mavowing_test(NAME DIR [LIBS lib...] [LABELS label...] [THREADS] [ONE_PROCESS])
# One GoogleTest executable from every .cpp in tests/DIR, registered with CTest. THREADS marks a
# program whose tests start threads (network, audio, preferences, log, the app): it gets the
# label "threads" and joins the target threaded_tests, which the tsan preset builds and runs.
# ONE_PROCESS registers the program as one CTest test instead of one per case: for a suite whose
# cases share an expensive SetUpTestSuite (a whole showcase rendered once), which CTest would
# otherwise run again for every case.
add_custom_target(threaded_tests)
function(mavowing_test name dir)
  cmake_parse_arguments(T "THREADS;ONE_PROCESS" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT found)
    return()
  endif()
  # The screenshot tests can be left out of a build (CI runs them on the optimised one only).
  if(NOT MAVOWING_PICTURE_TESTS AND "visual" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${name} ${found})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock mavowing_warnings
                                        mavowing_sanitizer_support)
  target_compile_definitions(${name} PRIVATE
    MAVOWING_ASSET_DIR="${MAVOWING_ASSET_DIR}"
    MAVOWING_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAVOWING_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_THREADS)
    list(APPEND T_LABELS threads)
    add_dependencies(threaded_tests ${name})
  endif()
  if(T_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
endfunction()

# mavowing_fuzzer(NAME SOURCES file.cpp... [LIBS lib...])
# A libFuzzer harness (only with MAVOWING_FUZZ). Its seed corpus is the corpus/ folder beside the
# calling CMakeLists.txt; an optional NAME.dict there is handed to libFuzzer as its dictionary.
function(mavowing_fuzzer name)
  if(NOT MAVOWING_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/fuzz")
  target_link_libraries(${name} PRIVATE ${F_LIBS} mavowing_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${name} PRIVATE MAVOWING_ASSET_DIR="${MAVOWING_ASSET_DIR}")
  add_dependencies(fuzzers ${name})
  file(APPEND "${MAVOWING_FUZZ_MANIFEST}"
       "${name}\t${CMAKE_CURRENT_BINARY_DIR}/${name}\t${CMAKE_CURRENT_SOURCE_DIR}/corpus\n")
endfunction()

# mavowing_bench(NAME SOURCES... [LIBS lib...])
function(mavowing_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark mavowing_warnings)
  target_compile_definitions(${name} PRIVATE MAVOWING_ASSET_DIR="${MAVOWING_ASSET_DIR}")
endfunction()
