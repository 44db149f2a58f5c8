# Shared build helpers. Every subsystem of the application is two static
# libraries made from the sources of its folder, split by folder:
#   vyk_<name>          the logic: every file outside screens/ and wiring/.
#                       Qt Widgets is neither linked nor precompiled for it.
#   vyk_<name>_screens  screens/ and wiring/: screens, the state holders that
#                       own widgets, routes. Links vyk_<name>, the shared kit
#                       (vyk_shell_screens) and the screens libraries of its
#                       dependencies.
# The shared library vyk_app takes them all whole. Tests and benchmarks link
# only the libraries they use. The ctest check "layering" keeps the logic
# folders free of widget and screens headers.

set(VYK_ROOT ${CMAKE_SOURCE_DIR})

# Unity builds compile a library's files in batches of up to 32 as one
# translation unit (vyk_unity_batches): far less CPU for a cold build (CI),
# slower one-file rebuilds (so off in the development build). About half of a
# batch's object code is the inline and template code of Qt's and our
# headers, compiled once per batch: two batches of 16 merged into one took a
# tenth off their compile time. A library whose files share a private name
# (the same helper in two anonymous namespaces) can be listed in
# VYK_UNITY_SKIP until it is renamed; none is today.
option(VYK_UNITY "Unity (jumbo) builds of the application libraries" OFF)
# Libraries whose files share a private name in a batch of 32 (a helper or
# struct of the same name in two files' anonymous namespaces) keep batches of
# 16 until it is renamed; none now.
set(VYK_UNITY_16 "")
# The test suites too, a suite in one batch of up to 32 files: most of a test
# file's compile time is the Qt and GoogleTest headers and the inline code
# every file uses, paid once per batch instead of per file.
option(VYK_TEST_UNITY "Unity (jumbo) builds of the test suites" OFF)
set(VYK_UNITY_SKIP "" CACHE STRING "Libraries built without unity batches even when VYK_UNITY is on")
# A build folder configured earlier still holds one of the old default lists.
if(VYK_UNITY_SKIP STREQUAL "vyk_shell_screens;vyk_catalog_screens"
   OR VYK_UNITY_SKIP STREQUAL "vyk_shell_screens;vyk_catalog_screens;vyk_lan_screens")
  set_property(CACHE VYK_UNITY_SKIP PROPERTY VALUE "")
  set(VYK_UNITY_SKIP "")
endif()

# Extra compile options of the application libraries alone (and of the
# precompiled headers they reuse). CI gives -O1: the code under test then runs
# with an optimised build's timing, while the tests themselves stay quick to
# compile.
set(VYK_APP_COMPILE_OPTIONS "" CACHE STRING "Compile options added to the application libraries only")
# Compile options of the screens libraries (vyk_<name>_screens) after those: CI
# gives -Og, the -O1 pipeline less a few passes (dead stores, points-to, scalar
# replacement, if-conversion): the screens still run optimised, inlined and
# register-allocated, and compile in a sixth to a fifth less time (their long
# constructors are most of the libraries' compile time). Their precompiled
# header stays the -O1 one, which GCC takes for -Og.
set(VYK_SCREENS_COMPILE_OPTIONS "" CACHE STRING "Compile options added to the screens libraries after the application ones")

# Qt modules whose use makes a library a widget library.
set(VYK_WIDGET_MODULES Qt6::Widgets Qt6::PdfWidgets Qt6::MultimediaWidgets Qt6::PrintSupport
    Qt6::SvgWidgets Qt6::OpenGLWidgets)

# The Qt headers are precompiled once per kind of target (their code-model
# flags differ): the logic libraries (no QtWidgets), the widget libraries,
# the executables. Every target reuses one of them.
set(VYK_PCH_PREPROCESS "")
if(VYK_PCH AND VYK_CCACHE_ACTIVE)
  set(VYK_PCH_PREPROCESS -fpch-preprocess)
endif()
# Compile options of the code under test (app/, host/) and of the code
# around it (tests, benchmarks). The tests' own code has AddressSanitizer
# alone: a test that reads freed memory (a reference into a list returned by
# copy) read the old values under the sanitizer and failed only in an
# optimised build, where the memory is reused at once.
set(VYK_INSTRUMENTED_COMPILE ${VYK_SANITIZE_COMPILE} ${VYK_PCH_PREPROCESS})
set(VYK_PLAIN_COMPILE ${VYK_PCH_PREPROCESS})
if(VYK_SANITIZE)
  list(PREPEND VYK_PLAIN_COMPILE -fsanitize=address -fno-omit-frame-pointer ${VYK_ASAN_OUTLINE})
endif()
if(VYK_PCH)
  add_library(vyk_pch_core STATIC ${VYK_ROOT}/cmake/pch_unit.cpp)
  target_link_libraries(vyk_pch_core PUBLIC Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent)
  target_precompile_headers(vyk_pch_core PRIVATE ${VYK_ROOT}/cmake/pch_core.h)
  add_library(vyk_pch_lib STATIC ${VYK_ROOT}/cmake/pch_unit.cpp)
  target_link_libraries(vyk_pch_lib PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(vyk_pch_lib PRIVATE ${VYK_ROOT}/cmake/pch.h)
  target_compile_options(vyk_pch_core PRIVATE ${VYK_INSTRUMENTED_COMPILE} ${VYK_APP_COMPILE_OPTIONS})
  target_compile_options(vyk_pch_lib PRIVATE ${VYK_INSTRUMENTED_COMPILE} ${VYK_APP_COMPILE_OPTIONS})
  set(pch_targets vyk_pch_core vyk_pch_lib)
  # The benchmarks' header (the tests have theirs, vyk_test_pch).
  if(VYK_BUILD_BENCH)
    add_executable(vyk_pch_exe ${VYK_ROOT}/cmake/pch_unit.cpp ${VYK_ROOT}/cmake/pch_main.cpp)
    target_link_libraries(vyk_pch_exe PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets)
    target_precompile_headers(vyk_pch_exe PRIVATE ${VYK_ROOT}/cmake/pch.h)
    target_compile_options(vyk_pch_exe PRIVATE ${VYK_PLAIN_COMPILE})
    list(APPEND pch_targets vyk_pch_exe)
  endif()
  # No QObject here: no moc step and no empty moc unit to compile.
  set_target_properties(${pch_targets} PROPERTIES AUTOMOC OFF)
  if(VYK_CCACHE_ACTIVE)
    foreach(pch_target ${pch_targets})
      set_target_properties(${pch_target} PROPERTIES
        CXX_COMPILER_LAUNCHER "sh;${VYK_ROOT}/cmake/fresh_gch.sh;${vyk_launcher}")
    endforeach()
  endif()
endif()

# Widget folders of a subsystem besides screens/ and wiring/ (the shell's
# kit and application frame). Folder names relative to the subsystem.
set(VYK_SCREENS_FOLDERS_shell widgets router startup scope errors feedback theme input selection)

function(vyk_use_pch target kind)
  target_compile_options(${target} PRIVATE ${VYK_APP_COMPILE_OPTIONS})
  if(VYK_PCH)
    target_precompile_headers(${target} REUSE_FROM vyk_pch_${kind})
  endif()
  if(VYK_UNITY AND target IN_LIST VYK_UNITY_16)
    vyk_unity_batches(${target} 16)
  elseif(VYK_UNITY AND NOT target IN_LIST VYK_UNITY_SKIP)
    vyk_unity_batches(${target})
  endif()
endfunction()

# The target's .cpp files in batches of at most 32 (or [size]) files, as
# many files in each, each batch one generated file
# (a file with definitions or options of its own is compiled alone)
# that includes them by a path relative to itself. CMake's own unity files
# include by absolute path, which puts the clone's folder into every batch
# and so no second clone ever took one from the compiler cache. A batch is
# rewritten only when its list changes.
# The first file of a batch is compiled as if alone (the compile check checks
# the others on their own): the file that includes the most of our headers,
# the costliest to check, goes first.
function(vyk_unity_batches target)
  set(size 32)
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  # Evenly filled: 33 files make batches of 17 and 16, not of 32 and 1.
  set(batched 0)
  foreach(s ${srcs})
    if(s MATCHES "\\.cpp$")
      get_source_file_property(own_defs ${s} COMPILE_DEFINITIONS)
      get_source_file_property(own_opts ${s} COMPILE_OPTIONS)
      if(NOT own_defs AND NOT own_opts)
        math(EXPR batched "${batched} + 1")
      endif()
    endif()
  endforeach()
  if(batched GREATER 0)
    math(EXPR parts "(${batched} + ${size} - 1) / ${size}")
    math(EXPR size "(${batched} + ${parts} - 1) / ${parts}")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity_${target})
  set(batches)
  set(members)
  set(index 0)
  set(added 0)
  # The moc output of the target goes into its last batch: compiled on its
  # own it parsed the precompiled header and the classes' headers once more.
  set(moc_include "")
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set(mocs ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp)
    set_source_files_properties(${mocs} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
    file(RELATIVE_PATH rel ${dir} ${mocs})
    set(moc_include "#include \"${rel}\"\n")
  endif()
  foreach(s ${srcs})
    set(own_flags "")
    if(s MATCHES "\\.cpp$")
      get_source_file_property(own_defs ${s} COMPILE_DEFINITIONS)
      get_source_file_property(own_opts ${s} COMPILE_OPTIONS)
      if(own_defs OR own_opts)
        set(own_flags TRUE)
      endif()
    endif()
    if(s MATCHES "\\.cpp$" AND NOT own_flags)
      if(NOT IS_ABSOLUTE "${s}")
        set(s ${src_dir}/${s})
      endif()
      list(APPEND members ${s})
      set_source_files_properties(${s} PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR added "${added} + 1")
    else()
      continue()
    endif()
    list(LENGTH members count)
    if(count EQUAL size OR added EQUAL batched)
      set(first "")
      set(most -1)
      foreach(m ${members})
        file(STRINGS ${m} own_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        list(LENGTH own_includes n)
        if(n GREATER most)
          set(first ${m})
          set(most ${n})
        endif()
      endforeach()
      if(first)
        list(REMOVE_ITEM members ${first})
        list(PREPEND members ${first})
      endif()
      set(content "")
      foreach(m ${members})
        file(RELATIVE_PATH rel ${dir} ${m})
        string(APPEND content "#include \"${rel}\"\n")
      endforeach()
      if(added EQUAL batched)
        string(APPEND content "${moc_include}")
      endif()
      set(batch ${dir}/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch})
      set(members)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(batched EQUAL 0 AND moc_include)
    set(batch ${dir}/batch_0.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${moc_include}" @ONLY)
    list(APPEND batches ${batch})
  endif()
  target_sources(${target} PRIVATE ${batches})
endfunction()

# vyk_subsystem(<name> [DEPS <targets>...] [SCREENS_DEPS <targets>...]
#               [EXCLUDE <folders>...])
# DEPS names other subsystems (vyk_<other>) and outside libraries; widget
# modules among them go to the screens library only. SCREENS_DEPS are linked
# by the screens library alone. EXCLUDE names sub-folders that are libraries of
# their own (with their own CMakeLists.txt), e.g. code that needs subsystems
# which themselves depend on this one.
function(vyk_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;SCREENS_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE all_srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(srcs)
  foreach(f ${all_srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    set(excluded FALSE)
    foreach(folder ${ARG_EXCLUDE})
      if(rel MATCHES "^${folder}/")
        set(excluded TRUE)
      endif()
    endforeach()
    if(NOT excluded)
      list(APPEND srcs ${f})
    endif()
  endforeach()
  set(ui_folders screens wiring ${VYK_SCREENS_FOLDERS_${name}})
  set(core_srcs)
  set(ui_srcs)
  foreach(f ${srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    set(is_ui FALSE)
    foreach(folder ${ui_folders})
      if(rel MATCHES "(^|/)${folder}/")
        set(is_ui TRUE)
      endif()
    endforeach()
    if(is_ui)
      list(APPEND ui_srcs ${f})
    else()
      list(APPEND core_srcs ${f})
    endif()
  endforeach()

  set(sub_deps)
  set(core_ext)
  set(ui_ext)
  foreach(d ${ARG_DEPS})
    if(d MATCHES "^vyk_")
      list(APPEND sub_deps ${d})
    elseif(d IN_LIST VYK_WIDGET_MODULES)
      list(APPEND ui_ext ${d})
    else()
      list(APPEND core_ext ${d})
    endif()
  endforeach()

  if(NOT core_srcs)
    set(core_srcs ${VYK_ROOT}/cmake/pch_unit.cpp)
  endif()
  add_library(vyk_${name} STATIC ${core_srcs})
  target_include_directories(vyk_${name} PUBLIC ${VYK_ROOT}/app)
  target_link_libraries(vyk_${name} PUBLIC ${sub_deps} ${core_ext}
    Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent)
  vyk_use_pch(vyk_${name} core)
  set_property(GLOBAL APPEND PROPERTY VYK_SUBSYSTEMS vyk_${name})

  if(ui_srcs)
    add_library(vyk_${name}_screens STATIC ${ui_srcs})
    set(ui_deps)
    foreach(d ${sub_deps})
      list(APPEND ui_deps $<TARGET_NAME_IF_EXISTS:${d}_screens>)
    endforeach()
    if(NOT name STREQUAL "shell")
      list(APPEND ui_deps vyk_shell_screens)
    endif()
    target_link_libraries(vyk_${name}_screens PUBLIC vyk_${name} ${ui_deps} ${ui_ext} ${ARG_SCREENS_DEPS} Qt6::Widgets)
    vyk_use_pch(vyk_${name}_screens lib)
    target_compile_options(vyk_${name}_screens PRIVATE ${VYK_SCREENS_COMPILE_OPTIONS})
    set_property(GLOBAL APPEND PROPERTY VYK_SUBSYSTEMS vyk_${name}_screens)
  endif()
endfunction()

# A test or benchmark that links vyk_<name> may drive its screens too: it
# also gets vyk_<name>_screens when the subsystem has one.
function(vyk_link_screens_of target)
  foreach(lib ${ARGN})
    if(lib MATCHES "^vyk_[a-z_]+$" AND NOT lib MATCHES "_screens$")
      target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:${lib}_screens>)
    endif()
  endforeach()
endfunction()

# The test programs' precompiled header (pch_test.h): the executables' one
# and GoogleTest, GoogleMock and Qt Test, which cost a test file some 2 s of
# its own (3 s of a file's 4 s in the compile check). Made in tests/, once
# the test libraries are known; its Qt modules and definitions are those
# every suite has through vyk_testsupport.
function(vyk_test_pch)
  if(TARGET vyk_pch_test)
    return()
  endif()
  add_executable(vyk_pch_test ${VYK_ROOT}/cmake/pch_unit.cpp ${VYK_ROOT}/cmake/pch_main.cpp)
  target_link_libraries(vyk_pch_test PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent
    vyk_qttest GTest::gtest GTest::gmock)
  target_precompile_headers(vyk_pch_test PRIVATE ${VYK_ROOT}/cmake/pch_test.h)
  target_compile_options(vyk_pch_test PRIVATE ${VYK_PLAIN_COMPILE})
  set_target_properties(vyk_pch_test PROPERTIES AUTOMOC OFF)
  if(VYK_CCACHE_ACTIVE)
    set_target_properties(vyk_pch_test PROPERTIES
      CXX_COMPILER_LAUNCHER "sh;${VYK_ROOT}/cmake/fresh_gch.sh;${vyk_launcher}")
  endif()
endfunction()

# vyk_test(<name> SOURCES <files>... LIBS <targets>...)
function(vyk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # No test declares a QObject class of its own: no moc step, and no empty
  # moc unit to compile against the precompiled headers.
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_include_directories(${name} PRIVATE ${VYK_ROOT}/app ${VYK_ROOT}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vyk_testsupport GTest::gtest GTest::gmock)
  vyk_link_screens_of(${name} ${ARG_LIBS})
  if(VYK_PCH)
    vyk_test_pch()
    target_precompile_headers(${name} REUSE_FROM vyk_pch_test)
  endif()
  if(VYK_TEST_UNITY)
    # At the end of the folder: a file given definitions of its own after
    # this call must stay out of the batches.
    # (a deferred call reads its variables when it runs, hence the EVAL).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vyk_unity_batches [[${name}]] 32)")
    # A fixture in a file's anonymous namespace is fine in a batch too.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  add_dependencies(${name} vyk_fonts)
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
  vyk_link_screens_of(${name} ${ARG_LIBS})
  # Compiled with the executables' options, so it reads their header (without
  # it a benchmark file parsed the Qt headers itself: twice the time). The
  # header holds the widgets, which GCC reads only where Qt Widgets is linked.
  if(VYK_PCH)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    target_precompile_headers(${name} REUSE_FROM vyk_pch_exe)
  endif()
endfunction()
