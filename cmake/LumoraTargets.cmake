include(LumoraUnity)

# Helpers that give every area of the tree the same shape:
#   <dir>/*.cpp            the library (or program) itself
#   <dir>/Tests/*.cpp      one GoogleTest program per library, registered with CTest
#   <dir>/Fuzz/*.cpp       one libFuzzer target per file (LUMORA_BUILD_FUZZERS only)
# Sub-directories listed in SUBDIRS contribute their *.cpp (and Tests/, Fuzz/) to the same target.

function(_lumora_collect out dir subdirs pattern)
  set(result)
  foreach(sub "" ${subdirs})
    if(sub STREQUAL "")
      set(base ${dir})
    else()
      set(base ${dir}/${sub})
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${base}/${pattern})
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Include trees. Every header is included by its path from the repository root
# ("Outside/Base/URL.h"), but no target sees the root itself: each target gets trees of
# symbolic links under <build>/headers/<target>/, laid out by the headers' paths from the root:
#   public/   its public headers, exported to whatever links the target;
#   private/  its `_` headers, for the target itself and its test program;
#   tests/    the headers of its Tests/ folders (and their Helpers/), for its test program.
# A target so reaches its own headers and the public headers of what it links, and the
# compiler refuses another area's private header (the layer check refuses it too). The links
# are made when CMake configures: a header added to or removed from a folder reconfigures the
# tree, as a new source does. Include paths lie inside the build tree, which lies inside the
# checkout, so ccache sees them relative to the project root and serves another clone.

# _lumora_link_tree(TREE HEADERS...): TREE holds a link to each header at its path from the
# root, and nothing else (a link left by a header that moved or was renamed goes).
function(_lumora_link_tree tree)
  set(wanted)
  foreach(header ${ARGN})
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    set(link ${tree}/${rel})
    list(APPEND wanted ${link})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
      if(current STREQUAL header)
        continue()
      endif()
    endif()
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${link} SYMBOLIC)
  endforeach()
  if(IS_DIRECTORY ${tree})
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${tree}/*)
    list(REMOVE_ITEM present ${wanted})
    if(present)
      file(REMOVE ${present})
    endif()
  endif()
endfunction()

# lumora_headers(TARGET DIRS dir...)
# Lays out the headers of DIRS (folders relative to the calling CMakeLists.txt, not their
# sub-folders) as TARGET's trees: the public one is TARGET's PUBLIC include path (an
# executable's PRIVATE one), the private one its PRIVATE one; the tests tree waits for a test
# program (lumora_share_headers()).
function(lumora_headers target)
  cmake_parse_arguments(A "" "" "DIRS" ${ARGN})
  set(patterns)
  set(folders)
  foreach(dir ${A_DIRS})
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    string(REGEX REPLACE "/$" "" dir "${dir}")
    list(APPEND folders ${dir})
    list(APPEND patterns ${dir}/*.h ${dir}/Tests/*.h ${dir}/Tests/Helpers/*.h)
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS ${patterns})
  set(public)
  set(private)
  set(tests)
  foreach(header ${found})
    cmake_path(GET header FILENAME file)
    cmake_path(GET header PARENT_PATH folder)
    if(NOT folder IN_LIST folders)
      list(APPEND tests ${header})
    elseif(file MATCHES "^_")
      list(APPEND private ${header})
    else()
      list(APPEND public ${header})
    endif()
  endforeach()
  set(root ${PROJECT_BINARY_DIR}/headers/${target})
  _lumora_link_tree(${root}/public ${public})
  _lumora_link_tree(${root}/private ${private})
  _lumora_link_tree(${root}/tests ${tests})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root}/public)
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    target_include_directories(${target} PUBLIC ${root}/public)
  endif()
  if(private)
    target_include_directories(${target} PRIVATE ${root}/private)
  endif()
  set_target_properties(${target} PROPERTIES LUMORA_PRIVATE_HEADERS "${private}" LUMORA_TEST_HEADERS "${tests}")
endfunction()

# lumora_share_headers(CONSUMER OF target... [PRIVATE] [TESTS])
# CONSUMER also sees the private (PRIVATE) or test (TESTS) headers of each target: for a
# target's own programs and test helpers, and for test programs that use another area's test
# support. No library of another area asks for them.
function(lumora_share_headers consumer)
  cmake_parse_arguments(A "PRIVATE;TESTS" "" "OF" ${ARGN})
  foreach(target ${A_OF})
    set(root ${PROJECT_BINARY_DIR}/headers/${target})
    get_target_property(private ${target} LUMORA_PRIVATE_HEADERS)
    get_target_property(tests ${target} LUMORA_TEST_HEADERS)
    if(A_PRIVATE AND private)
      target_include_directories(${consumer} PRIVATE ${root}/private)
    endif()
    if(A_TESTS AND tests)
      target_include_directories(${consumer} PRIVATE ${root}/tests)
    endif()
  endforeach()
endfunction()

# lumora_path_definitions(TARGET NAME=VALUE...)
# Definitions whose values are absolute paths of this checkout or build tree reach only the
# sources of TARGET that use them, directly or through a header in their own folder. Every
# other translation unit then compiles to the same command in any clone, so ccache serves a
# fresh clone from what another checkout compiled.
function(lumora_path_definitions target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(absolute)
  foreach(src ${sources})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    list(APPEND absolute ${path})
  endforeach()
  foreach(definition ${ARGN})
    string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" macro "${definition}")
    set(pattern "${macro}")
    # Headers beside the sources that use the macro, or include such a header, until no
    # more are found.
    set(folders)
    foreach(path ${absolute})
      cmake_path(GET path PARENT_PATH folder)
      list(APPEND folders ${folder})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(candidates)
    foreach(folder ${folders})
      file(GLOB headers ${folder}/*.h)
      list(APPEND candidates ${headers})
    endforeach()
    set(grown TRUE)
    while(grown)
      set(grown FALSE)
      set(remaining)
      foreach(header ${candidates})
        file(STRINGS ${header} hits REGEX "${pattern}")
        if(hits)
          cmake_path(GET header FILENAME header_name)
          string(REPLACE "." "[.]" header_name "${header_name}")
          string(APPEND pattern "|\"${header_name}\"|/${header_name}\"")
          set(grown TRUE)
        else()
          list(APPEND remaining ${header})
        endif()
      endforeach()
      set(candidates ${remaining})
    endwhile()
    foreach(path ${absolute})
      file(STRINGS ${path} hits REGEX "${pattern}")
      if(hits)
        set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
      endif()
    endforeach()
  endforeach()
endfunction()

# lumora_internal_build_definitions(TARGET...)
# The internal variant (LUMORA_INTERNAL_BUILD) compiles in internal-only code, such as the
# software test authenticator. Only the sources that test the macro, directly or through a
# header of their folder, get it: switching a tree between the variants then recompiles those
# few files instead of whole targets (and the libraries below everything, such as Base).
function(lumora_internal_build_definitions)
  if(LUMORA_INTERNAL_BUILD)
    set(value 1)
  else()
    set(value 0)
  endif()
  foreach(target ${ARGN})
    if(TARGET ${target})
      lumora_path_definitions(${target} LUMORA_INTERNAL_BUILD=${value})
    endif()
  endforeach()
endfunction()

# lumora_precompiled_headers(TARGET [TESTS] [VIEWS] [OWN])
# Gives TARGET a precompiled header of what nearly every one of its sources includes: the
# common standard headers, GoogleTest for a test program (TESTS), and the view layer for a
# target that builds views (VIEWS). A header belongs here when most translation units of the
# targets that get it include it and it changes rarely: every change to it rebuilds them all.
#
# The header is made once per kind (library or test program, with or without views) by a
# small host target, and every target of that kind reuses it: a precompiled header weighs
# over 100 MB under the sanitizers and takes as long to make as several sources, so one per
# target cost gigabytes of disk and minutes of a two-core run. The compiler uses it only
# when a target's flags match the host's (position-independent code for libraries,
# position-independent executables for tests, the same definitions where the headers test
# them); -Winvalid-pch turns a silent mismatch into a build error.
set(LUMORA_PCH_STANDARD <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <variant> <vector>)
set(LUMORA_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)
# Quoted, so the generated header names them from the include root and reads the same in
# every clone (ccache then serves the precompiled header to another checkout).
set(LUMORA_PCH_VIEWS [["Outside/UI/UI.h"]] [["Outside/UI/Observe.h"]] [["Outside/UI/Inspector.h"]])
if(LUMORA_PRECOMPILED_HEADERS)
  add_compile_options(-Winvalid-pch)
endif()
function(_lumora_pch_host host tests views)
  if(TARGET ${host})
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/${host}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Only here so that the build makes this kind's precompiled header.\n")
  endif()
  add_library(${host} OBJECT ${source})
  set(headers ${LUMORA_PCH_STANDARD})
  if(tests)
    # Test programs are executables: the header is made as for them.
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE -fPIE)
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
    list(APPEND headers ${LUMORA_PCH_TESTS})
  endif()
  if(views)
    # The view layer's headers as its users see them: through its public tree (and those of
    # what it links), so the precompiled header and its users name the same files.
    target_include_directories(${host} PRIVATE $<TARGET_PROPERTY:OutsideUI,INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND headers ${LUMORA_PCH_VIEWS})
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
endfunction()
function(lumora_precompiled_headers target)
  if(NOT LUMORA_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(A "TESTS;VIEWS;OWN" "" "" ${ARGN})
  if(A_OWN)
    # A test program that links Qt is built position-independent as Qt asks, unlike the
    # others: it makes its own header.
    set(headers ${LUMORA_PCH_STANDARD} ${LUMORA_PCH_TESTS})
    if(A_VIEWS)
      list(APPEND headers ${LUMORA_PCH_VIEWS})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  set(host LumoraPrecompiled)
  if(A_TESTS)
    string(APPEND host Tests)
  endif()
  if(A_VIEWS)
    string(APPEND host Views)
  endif()
  _lumora_pch_host(${host} "${A_TESTS}" "${A_VIEWS}")
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# lumora_gtest(TARGET [ENVIRONMENT var=value...])
# Registers the GoogleTest program TARGET with CTest as a few shards (GoogleTest's own
# sharding), each one process running its share of the tests: a fixture a program shares is
# built once per shard rather than once per test, and starting a sanitized process per test
# no longer dominates. A failing shard's output names each failed test. One shard per four
# test sources, at most 16, keeps the shards short enough for CTest to balance them over
# the cores. A single test still runs alone with the program's --gtest_filter.
#
# Tests named in LUMORA_TESTS_ALONE ("Program:Suite.Test") run in a process of their own instead:
# for a test whose timing depends on what earlier tests left in the process (run-loop
# observers, timers), until that state is per test; for a test of what a process does before
# its first use of something; and for a test that forks a helper, which
# the agent does while it has a single thread (a thread an earlier test left can hold a lock at
# the fork that the helper then waits on for ever).
set(LUMORA_TESTS_ALONE
  "KeyminderAgentTests:ExtensionLauncherTest.OnlyAnEnabledExtensionDeclaringCredentialUpdatesIsStarted"
  "KeyminderAgentTests:SecurityKeyPINHelper.TheSheetProgramsPINReachesTheAgent"
  "LockwellTests:ScrollTestModelTest.WithTenAccountsTheSelectionScenarioMeasuresNineSelectionsBetweenPauses"
  "LockwellTests:ScrollTestModelTest.ACancelledPauseEndsTheTaskWithoutFinishingOrFailing"
  "LockwellTests:ScrollTestModifierTest.EveryScenarioRunsThroughTheHarnessOverTheGeneratedAccounts"
  "LockwellTests:MockEnvironmentFixture.ThePasswordManagersPaneCarriesTheScenarios"
  "LockwellTests:DesqApplicationDelegateTest.AFetchedBatchBecomesTheImportModelAndAFailureIsOnlyLogged"
  "LockwellTests:Engines/GroupAccountsRoadTest.LeavingTakesTheOthersAccountsFromTheShownStoreAtOnce/sqlite"
  "LockwellTests:Engines/GroupAccountsRoadTest.LeavingTakesTheOthersAccountsFromTheShownStoreAtOnce/postgresql"
  "LockwellTests:Engines/GroupAccountsRoadTest.WhatAMemberSharedLeavesTheGroupWithThem/sqlite"
  "LockwellTests:Engines/GroupAccountsRoadTest.WhatAMemberSharedLeavesTheGroupWithThem/postgresql"
  "PanemoorTests:VimbleExtensionsAvailability.EachManagedExtensionsChangeIsPassedOnOnceFromTheFirstReadOfTheName")
function(lumora_gtest target)
  cmake_parse_arguments(A "" "" "ENVIRONMENT" ${ARGN})
  set(alone)
  foreach(entry ${LUMORA_TESTS_ALONE})
    if(entry MATCHES "^${target}:(.+)$")
      list(APPEND alone ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(filter)
  if(alone)
    list(JOIN alone ":" joined)
    set(filter "--gtest_filter=-${joined}")
  endif()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  math(EXPR shards "(${count} + 3) / 4")
  if(shards GREATER 16)
    set(shards 16)
  endif()
  math(EXPR last "${shards} - 1")
  set(names)
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${target}.shard${number}of${shards})
    add_test(NAME ${test} COMMAND ${target} --gtest_brief=1 ${filter})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${A_ENVIRONMENT}"
      LABELS ${target})
    list(APPEND names ${test})
  endforeach()
  foreach(name ${alone})
    set(test ${target}.${name})
    add_test(NAME ${test} COMMAND ${target} --gtest_filter=${name})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}" LABELS ${target})
    list(APPEND names ${test})
  endforeach()
  # Areas that give their tests more properties (fixtures, environment) read the names here.
  set_property(TARGET ${target} PROPERTY LUMORA_TESTS ${names})
endfunction()

# lumora_install_prefix_runpath(TARGET DESTINATION)
# Makes the installed TARGET (under DESTINATION of the prefix) look for libraries in
# $ORIGIN/../lib and then in the prefix's lib by its absolute path, the one `cmake --install
# --prefix` names. The loader ignores $ORIGIN for a set-group-ID program and for each library
# such a program loads, so those programs and every library carry the second entry; ldconfig
# is not needed. A prefix the search path cannot hold (a colon) is refused.
find_program(LUMORA_PATCHELF patchelf)
function(lumora_install_prefix_runpath target destination)
  set(code [==[
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE lumora_prefix)
    string(REGEX REPLACE "(.)/$" "\\1" lumora_prefix "${lumora_prefix}")
    if(lumora_prefix MATCHES ":")
      message(FATAL_ERROR "The prefix ${lumora_prefix} holds a colon, which the library search path of @NAME@ cannot hold")
    endif()
    if(NOT EXISTS "@PATCHELF@")
      message(FATAL_ERROR "patchelf is not installed: @NAME@ needs the prefix's lib in its library search path (scripts/setup.sh installs it)")
    endif()
    if(lumora_prefix STREQUAL "/")
      set(lumora_prefix "")
    endif()
    execute_process(COMMAND "@PATCHELF@" --set-rpath "$ORIGIN/../lib:${lumora_prefix}/lib"
      "$ENV{DESTDIR}${lumora_prefix}/@DESTINATION@/@NAME@" COMMAND_ERROR_IS_FATAL ANY)
  ]==])
  string(REPLACE "@PATCHELF@" "${LUMORA_PATCHELF}" code "${code}")
  string(REPLACE "@DESTINATION@" "${destination}" code "${code}")
  string(REPLACE "@NAME@" "$<TARGET_FILE_NAME:${target}>" code "${code}")
  install(CODE "${code}")
endfunction()

# lumora_library(NAME [SHARED|STATIC] [SUBDIRS d...] [PUBLIC_DEPS t...] [PRIVATE_DEPS t...]
#                [TEST_DEPS t...] [TEST_HEADERS_OF t...])
# The headers of <dir> and SUBDIRS are the target's (lumora_headers()); its test program also
# sees the test support headers of the targets in TEST_HEADERS_OF.
function(lumora_library name)
  cmake_parse_arguments(A "SHARED;STATIC" "" "SUBDIRS;PUBLIC_DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_HEADERS_OF" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  _lumora_collect(sources ${dir} "${A_SUBDIRS}" "*.cpp")
  if(NOT sources)
    # An area whose first sources have not landed yet: nothing to build.
    return()
  endif()
  if(A_STATIC)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} SHARED ${sources})
    # Installed beside the others: the programs find them through $ORIGIN/../lib, and a
    # set-group-ID program by the prefix's own lib (lumora_install_prefix_runpath()).
    install(TARGETS ${name} LIBRARY DESTINATION lib)
    lumora_install_prefix_runpath(${name} lib)
  endif()
  _lumora_unity_groups(${name} ${sources})
  lumora_headers(${name} DIRS . ${A_SUBDIRS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set(views)
  if(OutsideUI IN_LIST A_PUBLIC_DEPS OR OutsideUI IN_LIST A_PRIVATE_DEPS OR name STREQUAL "OutsideUI")
    set(views VIEWS)
  endif()
  lumora_precompiled_headers(${name} ${views})

  if(LUMORA_BUILD_TESTS)
    _lumora_collect(tests ${dir} "${A_SUBDIRS}" "Tests/*.cpp")
    if(tests)
      add_executable(${name}Tests ${tests})
      _lumora_unity_groups(${name}Tests ${tests})
      # LumoraPrivateTestHome keeps the program and all it starts out of the real home.
      target_link_libraries(${name}Tests PRIVATE ${name} ${A_TEST_DEPS} LumoraPrivateTestHome GTest::gtest GTest::gmock GTest::gtest_main)
      lumora_share_headers(${name}Tests OF ${name} PRIVATE TESTS)
      lumora_share_headers(${name}Tests OF ${A_TEST_HEADERS_OF} TESTS)
      lumora_path_definitions(${name}Tests
        LUMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
      set(own)
      if(A_TEST_DEPS MATCHES "Qt6::" OR A_PUBLIC_DEPS MATCHES "Qt6::")
        set(own OWN)
      endif()
      lumora_precompiled_headers(${name}Tests TESTS ${views} ${own})
      lumora_gtest(${name}Tests ENVIRONMENT "LUMORA_BINARY_DIR=${PROJECT_BINARY_DIR}")
    endif()
  endif()

  if(LUMORA_BUILD_FUZZERS)
    _lumora_collect(fuzzers ${dir} "${A_SUBDIRS}" "Fuzz/*.cpp")
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      add_executable(${stem} ${f})
      target_compile_options(${stem} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${stem} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_libraries(${stem} PRIVATE ${name} ${A_TEST_DEPS})
      lumora_share_headers(${stem} OF ${name} PRIVATE TESTS)
      lumora_fuzz_replay(${stem} ${f})
    endforeach()
  endif()
endfunction()

# lumora_fuzz_replay(TARGET SOURCE): every fuzz target keeps a seed corpus beside its source,
# in Fuzz/corpus/<TARGET>/. With the tests built, the test Fuzz.<TARGET> runs the target once
# over each file of it (libFuzzer's -runs=0 reads the folder and stops), so the inputs that
# once crashed it, and the seeds, stay passing; scripts/fuzz.sh fuzzes from the same folder.
function(lumora_fuzz_replay target source)
  cmake_path(GET source PARENT_PATH folder)
  set(corpus ${folder}/corpus/${target})
  if(NOT IS_DIRECTORY ${corpus})
    message(SEND_ERROR "The fuzz target ${target} has no seed corpus: add a few inputs to ${corpus}")
    return()
  endif()
  if(LUMORA_BUILD_TESTS)
    # -runs=0: the corpus alone; the folder is read, never written.
    add_test(NAME Fuzz.${target} COMMAND ${target} -runs=0 -rss_limit_mb=4096 ${corpus})
    set_tests_properties(Fuzz.${target} PROPERTIES LABELS Fuzz TIMEOUT 300)
  endif()
endfunction()

# lumora_program(NAME SOURCES... [DEPS t...] [NO_INSTALL])
# The headers beside its sources are the program's own. The program is installed to bin
# unless NO_INSTALL (a build for the tests only); LUMORA_INSTALLED tells which.
function(lumora_program name)
  cmake_parse_arguments(A "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(NOT A_NO_INSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
    set_target_properties(${name} PROPERTIES LUMORA_INSTALLED TRUE)
  endif()
  set(dirs)
  foreach(src ${A_SOURCES})
    cmake_path(GET src PARENT_PATH folder)
    if(folder STREQUAL "")
      set(folder .)
    endif()
    list(APPEND dirs ${folder})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  lumora_headers(${name} DIRS ${dirs})
endfunction()

# lumora_bundle_resources(NAME DIRECTORY dir [NO_INSTALL])
# Gives the bundle NAME the resources in <dir> (relative to the calling CMakeLists.txt):
# copied to <build>/share/lumora/NAME/Resources at build time and installed to
# <prefix>/share/lumora/NAME/Resources, the two places outside::Bundle::named() searches
# (NO_INSTALL: a bundle of the tests, in the build tree only). Makes the target NAMEResources.
# A program's own bundle: share/lumora/<name>/Info.json saying what the bundle is (its short
# version, the project's), in the build tree and in the installation.
function(lumora_bundle_info name)
  set(info ${PROJECT_BINARY_DIR}/share/lumora/${name}/Info.json)
  file(CONFIGURE OUTPUT ${info} CONTENT "{\"ShortVersion\": \"${PROJECT_VERSION}\"}\n")
  install(FILES ${info} DESTINATION share/lumora/${name})
endfunction()

function(lumora_bundle_resources name)
  cmake_parse_arguments(A "NO_INSTALL" "DIRECTORY" "" ${ARGN})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIRECTORY})
  set(destination ${PROJECT_BINARY_DIR}/share/lumora/${name}/Resources)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}Resources.stamp)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*)
  # Replaced as a whole so that a file deleted from the sources leaves the copy too.
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${destination}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${destination}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files}
    COMMENT "Copying the resources of bundle ${name}")
  add_custom_target(${name}Resources ALL DEPENDS ${stamp})
  if(NOT A_NO_INSTALL)
    install(DIRECTORY ${source}/ DESTINATION share/lumora/${name}/Resources)
    # The installed-product test checks each is there (scripts/installed/resources.sh).
    set_property(GLOBAL APPEND PROPERTY LUMORA_SHIPPED_RESOURCES share/lumora/${name}/Resources)
  endif()
endfunction()

# Every test program links LumoraPrivateTestHome: ctest runs a program's cases as processes at
# once, and those of one program in one home would read and remove each other's settings.
# Called at the end of the top-level list, when every target is known.
function(lumora_check_test_homes)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(missing)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT libraries)
        continue()
      endif()
      if("GTest::gtest" IN_LIST libraries AND NOT "LumoraPrivateTestHome" IN_LIST libraries)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "Test programs without LumoraPrivateTestHome (they would share the tester's home): ${missing}")
  endif()
endfunction()
