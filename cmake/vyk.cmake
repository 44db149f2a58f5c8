# Shared build helpers. Every subsystem of the application is a static library
# (vyk_<name>) built from the sources of its folder; the shared library vyk_app
# takes them all whole. Tests and benchmarks link only the subsystems they use.

set(VYK_ROOT ${CMAKE_SOURCE_DIR})

# The Qt headers are precompiled once for the libraries and once for the
# executables (their code-model flags differ); every target reuses them.
if(VYK_PCH)
  add_library(vyk_pch_lib STATIC ${VYK_ROOT}/cmake/pch_unit.cpp)
  target_link_libraries(vyk_pch_lib PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(vyk_pch_lib PRIVATE ${VYK_ROOT}/cmake/pch.h)
  add_executable(vyk_pch_exe ${VYK_ROOT}/cmake/pch_unit.cpp ${VYK_ROOT}/cmake/pch_main.cpp)
  target_link_libraries(vyk_pch_exe PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(vyk_pch_exe PRIVATE ${VYK_ROOT}/cmake/pch.h)
endif()

# vyk_subsystem(<name> [DEPS <targets>...])
function(vyk_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(vyk_${name} STATIC ${srcs})
  target_include_directories(vyk_${name} PUBLIC ${VYK_ROOT}/app)
  target_link_libraries(vyk_${name} PUBLIC ${ARG_DEPS}
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent)
  if(VYK_PCH)
    target_precompile_headers(vyk_${name} REUSE_FROM vyk_pch_lib)
  endif()
  set_property(GLOBAL APPEND PROPERTY VYK_SUBSYSTEMS vyk_${name})
endfunction()

# vyk_test(<name> SOURCES <files>... LIBS <targets>...)
function(vyk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${VYK_ROOT}/app ${VYK_ROOT}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vyk_testsupport GTest::gtest GTest::gmock)
  if(VYK_PCH)
    target_precompile_headers(${name} REUSE_FROM vyk_pch_exe)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VYK_TEST_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;VYK_SOURCE_DIR=${VYK_ROOT};ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 900)
endfunction()

# vyk_bench(<name> SOURCES <files>... LIBS <targets>...)
function(vyk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${VYK_ROOT}/app ${VYK_ROOT}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
