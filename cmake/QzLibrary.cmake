# Build helpers shared by every module.
#
# qz_add_deliverable_library(NAME <name> DEF <file.def> SOURCES ... [LINK ...])
#   Builds lib<name>.so whose only visible symbols are those listed under
#   EXPORTS in the module-definition file. The .def file is turned into a
#   linker version script at configure time; an export test (labelled with the
#   library's name) opens the built library and checks that its dynamic
#   symbols are exactly that list. In the layout-only build the sources are
#   compiled as an object library and nothing is linked.

function(qz_read_def def out_names)
  file(STRINGS "${def}" lines)
  set(in_exports FALSE)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^;")
      continue()
    endif()
    if(line MATCHES "^EXPORTS")
      set(in_exports TRUE)
      continue()
    endif()
    if(line MATCHES "^LIBRARY")
      continue()
    endif()
    if(in_exports)
      string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${line}")
      if(name)
        list(APPEND names "${name}")
      endif()
    endif()
  endforeach()
  set(${out_names} "${names}" PARENT_SCOPE)
endfunction()

function(qz_add_deliverable_library)
  cmake_parse_arguments(Q "" "NAME;DEF" "SOURCES;LINK" ${ARGN})
  get_filename_component(def "${Q_DEF}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def}")
  if(QZ_LAYOUT_ONLY)
    add_library(${Q_NAME}_layout OBJECT ${Q_SOURCES})
    target_link_libraries(${Q_NAME}_layout PRIVATE ${Q_LINK})
    return()
  endif()
  qz_read_def("${def}" names)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}.map")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}.exports")
  set(text "{\n")
  if(names)
    string(APPEND text "  global:\n")
    foreach(n IN LISTS names)
      string(APPEND text "    ${n};\n")
    endforeach()
  endif()
  string(APPEND text "  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${map}" CONTENT "${text}" @ONLY)
  string(REPLACE ";" "\n" list_text "${names}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n" @ONLY)

  add_library(${Q_NAME} SHARED ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK})
  target_link_options(${Q_NAME} PRIVATE
    "-Wl,--version-script=${map}" "-Wl,-Bsymbolic")
  set_property(TARGET ${Q_NAME} APPEND PROPERTY LINK_DEPENDS "${map}")
  add_test(NAME ${Q_NAME}.exports
           COMMAND qz_export_check $<TARGET_FILE:${Q_NAME}> "${list_file}")
  set_tests_properties(${Q_NAME}.exports PROPERTIES LABELS ${Q_NAME})
  set_property(GLOBAL APPEND PROPERTY QZ_DELIVERABLE_LIBRARIES ${Q_NAME})
endfunction()

# qz_compile_as_test(<target>): a test program's sources get the test
# programs' own options (QZ_TEST_COMPILE_OPTIONS) and their precompiled
# header, where the build makes it.
function(qz_compile_as_test target)
  target_compile_options(${target} PRIVATE ${QZ_TEST_COMPILE_OPTIONS})
  if(QZ_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QZ_TEST_UNITY_BATCH})
  endif()
  if(TARGET qz_test_pch)
    target_precompile_headers(${target} REUSE_FROM qz_test_pch)
  endif()
endfunction()

# qz_test_sources_alone(<source>...): test sources compiled as their own
# unit in the batched build (QZ_TEST_UNITY), where a file's own helpers
# share a name with another file's of the same program, or it includes two
# libraries' headers that declare the same C functions.
function(qz_test_sources_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# qz_discover_suites(<target> <label>): after each build of the test
# program, cmake/TestSuites.cmake lists its suites and registers one CTest
# test per suite, <target>:<suite>, labelled <label>, run in the current
# binary folder. Until the program is built, a placeholder test says so.
function(qz_discover_suites target label)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_TARGET=${target}"
            -D "TEST_LABEL=${label}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "CTEST_FILE=${ctest_file}"
            -D "DISCOVERY_TIMEOUT=60"
            -P "${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qz_add_test(NAME <name> LABEL <deliverable> SOURCES ... [LINK ...])
#   One GoogleTest program per module; each suite is a CTest test
#   (qz_discover_suites), each test case in the end-to-end programs. Every
#   test program links the shared test support (testsupport/).
#   Without QZ_BUILD_TESTS (the release and clang presets) the program is
#   defined but left out of the default build, and no test is registered;
#   so too in the ThreadSanitizer build with NO_TSAN, for a program of a
#   threaded module's label whose code under test starts no thread.
#   The test programs share one precompiled header (GoogleTest and the
#   heavy standard headers, cmake/TestPch.h), made once by qz_test_pch.
function(qz_add_test)
  cmake_parse_arguments(Q "NO_TSAN" "NAME;LABEL" "SOURCES;LINK" ${ARGN})
  if(QZ_LAYOUT_ONLY)
    return()
  endif()
  if(NOT QZ_BUILD_TESTS OR (QZ_TSAN AND Q_NO_TSAN))
    add_executable(${Q_NAME} EXCLUDE_FROM_ALL ${Q_SOURCES})
    target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK} qz_testsupport GTest::gtest GTest::gtest_main)
    # Made on demand in the optimised and the portable builds to check the
    # libraries' code as it ships or as it is built without its fast forms:
    # the test program's own sources need no optimising, and are batched
    # and take the precompiled header as in the test build.
    if(NOT QZ_BUILD_TESTS)
      target_compile_options(${Q_NAME} PRIVATE -O0)
      if(QZ_TEST_UNITY)
        set_target_properties(${Q_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QZ_TEST_UNITY_BATCH})
      endif()
      if(TARGET qz_test_pch)
        target_precompile_headers(${Q_NAME} REUSE_FROM qz_test_pch)
      endif()
    endif()
    return()
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK} qz_testsupport GTest::gtest GTest::gtest_main)
  qz_compile_as_test(${Q_NAME})
  # The end-to-end programs' tests start several programs each
  # (QZ_MULTIPROCESS_PROGRAMS): each test case is a CTest test, and at most
  # two of them run at once. Every other program's tests are registered a
  # suite at a time (cmake/TestSuites.cmake).
  if(Q_NAME IN_LIST QZ_MULTIPROCESS_PROGRAMS)
    gtest_discover_tests(${Q_NAME} PROPERTIES LABELS "${Q_LABEL}" RESOURCE_GROUPS "e2e:1" DISCOVERY_TIMEOUT 60)
  else()
    qz_discover_suites(${Q_NAME} "${Q_LABEL}")
  endif()
  # The threaded modules' programs (QZ_TSAN_LABELS), for the tsan preset.
  if(Q_LABEL IN_LIST QZ_TSAN_LABELS)
    set_property(GLOBAL APPEND PROPERTY QZ_TSAN_TESTS ${Q_NAME})
  endif()
endfunction()

# qz_add_fuzzer(NAME <name> LABEL <deliverable> SOURCES ... LINK <object libraries...>
#               [RUNS <n>] [MIN_COVERAGE <edges>] [DICT <file>])
#   A libFuzzer target, made only in the fuzz build (QZ_FUZZ, the clang
#   preset). It is linked from the module's objects, which that build
#   compiles with the coverage instrumentation, never from a deliverable
#   (whose code would run uninstrumented, so the fuzzer would run blind).
#   The test <name>.run runs it RUNS times (default 20000) from seed 1 on an
#   empty corpus; with MIN_COVERAGE it also fails unless the run reaches at
#   least that many coverage edges, which an uninstrumented module never
#   gives. DICT (relative to the calling folder) is a libFuzzer dictionary
#   of the format's tokens.
function(qz_add_fuzzer)
  cmake_parse_arguments(Q "" "NAME;LABEL;RUNS;MIN_COVERAGE;DICT" "SOURCES;LINK" ${ARGN})
  if(NOT QZ_FUZZ)
    return()
  endif()
  if(NOT Q_RUNS)
    set(Q_RUNS 20000)
  endif()
  if(NOT Q_MIN_COVERAGE)
    set(Q_MIN_COVERAGE 0)
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK})
  target_include_directories(${Q_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${Q_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QZ_FUZZERS ${Q_NAME})
  set(dict "")
  if(Q_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${Q_DICT})
  endif()
  add_test(NAME ${Q_NAME}.run
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${Q_NAME}> -DRUNS=${Q_RUNS}
                   -DMIN_COVERAGE=${Q_MIN_COVERAGE} "-DDICT=${dict}" -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  set_tests_properties(${Q_NAME}.run PROPERTIES LABELS "fuzz;${Q_LABEL}" TIMEOUT 300)
endfunction()

# qz_install_into_build_root(<target> <FILE.NAME>)
#   Copies the target's file, after each build of it, into the system
#   directory of the build's root (build/<preset>/root) under its Windows name.
function(qz_install_into_build_root target name)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/root/windows/system"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
            "${CMAKE_BINARY_DIR}/root/windows/system/${name}"
    VERBATIM)
endfunction()

# qz_add_x11_test(TARGET) registers a test program to run on a fresh X
# display under xvfb-run (label x11), when xvfb-run is installed, and
# compiles it as qz_add_test's programs are. Every such
# test holds the lock xvfb_display: two xvfb-run -a starting at once can pick
# the same free display number.
find_program(QZ_XVFB_RUN xvfb-run)
function(qz_add_x11_test target)
  if(NOT QZ_BUILD_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  qz_compile_as_test(${target})
  if(QZ_XVFB_RUN)
    add_test(NAME ${target}
             COMMAND ${QZ_XVFB_RUN} -a -s "-screen 0 1024x768x24 -noreset" $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS "x11" TIMEOUT 300 RESOURCE_LOCK xvfb_display)
  endif()
endfunction()

# qz_test_pch(): the target whose precompiled header the test programs
# reuse (a program of one empty source, built like them, so the header's
# flags match theirs: the compiler refuses a header made with others, and
# -Winvalid-pch with -Werror makes that an error, not a silent slow build).
# Without QZ_BUILD_TESTS it is made only for a test program made on demand,
# unoptimised as those are.
function(qz_test_pch)
  set(src ${CMAKE_BINARY_DIR}/qz_test_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The test programs' precompiled header is made with this program.\n")
  add_executable(qz_test_pch ${src})
  target_link_libraries(qz_test_pch PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_options(qz_test_pch PRIVATE ${QZ_TEST_COMPILE_OPTIONS})
  if(NOT QZ_BUILD_TESTS)
    set_target_properties(qz_test_pch PROPERTIES EXCLUDE_FROM_ALL ON)
    target_compile_options(qz_test_pch PRIVATE -O0)
  endif()
  target_precompile_headers(qz_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/TestPch.h)
endfunction()

# qz_lib_pch(): once every target is defined, the libraries and programs
# that are not test programs reuse one of two precompiled headers of the
# standard headers they include most (cmake/LibPch.h): one made
# position-independent for the libraries, one for the programs. The
# compiler refuses a header made with another code model, optimisation
# level or instruction set (and -Winvalid-pch with -Werror makes that an
# error), so targets with their own compile options or symbol visibility,
# and sources with their own options (SKIP_PRECOMPILE_HEADERS), go without.
function(qz_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qz_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qz_lib_pch)
  set(src ${CMAKE_BINARY_DIR}/qz_lib_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The libraries' precompiled header is made with this object.\n")
  set(main ${CMAKE_BINARY_DIR}/qz_program_pch.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "// The programs' precompiled header is made with this program.\nint main() { return 0; }\n")
  add_library(qz_lib_pch OBJECT ${src})
  target_precompile_headers(qz_lib_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/LibPch.h)
  add_executable(qz_program_pch ${main})
  set_target_properties(qz_program_pch PROPERTIES EXCLUDE_FROM_ALL ON)
  target_precompile_headers(qz_program_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/LibPch.h)
  # Every target starts with the top directory's options; one with more
  # has its own.
  get_directory_property(base DIRECTORY "${PROJECT_SOURCE_DIR}" COMPILE_OPTIONS)
  qz_collect_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(t IN LISTS targets)
    if(t STREQUAL "qz_lib_pch" OR t STREQUAL "qz_program_pch")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(from qz_program_pch)
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(from qz_lib_pch)
    else()
      continue()
    endif()
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(options ${t} COMPILE_OPTIONS)
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    # A header parsed with hidden visibility gives its types hidden
    # visibility; a target that exports by default needs its own.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    if(NOT visibility STREQUAL "hidden")
      continue()
    endif()
    if(NOT options)
      set(options "")
    endif()
    if(reuse OR own OR NOT options STREQUAL base OR (from STREQUAL "qz_lib_pch" AND NOT pic AND NOT type STREQUAL "SHARED_LIBRARY"
                                   AND NOT type STREQUAL "MODULE_LIBRARY"))
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    if(NOT sources MATCHES "\\.cpp")
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM ${from})
  endforeach()
endfunction()
