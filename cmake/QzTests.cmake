# The tests, each registered here: one GoogleTest program per module, its
# suites registered as CTest tests (or, on an X display, the program as one
# test), and the commands run as a user runs them. No other file calls
# add_test: the fuzz runs (cmake/QzFuzz.cmake) and the export checks
# (cmake/QzDeliverables.cmake) are command tests too.
#
# qz_add_test            a module's test program and its tests
# qz_add_command_test    a command run as one test
# qz_batch_as_test       a test program's batching and precompiled header
# qz_compile_as_test     a test program's compile options, batching and header
# qz_test_sources_alone  sources left out of the batched build
# qz_discover_suites     one CTest test per suite (cmake/TestSuites.cmake)
# (The precompiled header they share, qz_test_pch: cmake/QzPch.cmake.)

# qz_batch_as_test(<target>): a test program's sources batched (where the
# build batches them, QZ_TEST_UNITY) and given the test programs'
# precompiled header (where the build makes it).
function(qz_batch_as_test target)
  if(QZ_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QZ_TEST_UNITY_BATCH})
  endif()
  if(TARGET qz_test_pch)
    target_precompile_headers(${target} REUSE_FROM qz_test_pch)
  endif()
endfunction()

# qz_compile_as_test(<target>): a test program's sources get the test
# programs' own options (QZ_TEST_COMPILE_OPTIONS), batched with their
# precompiled header as above.
function(qz_compile_as_test target)
  target_compile_options(${target} PRIVATE ${QZ_TEST_COMPILE_OPTIONS})
  qz_batch_as_test(${target})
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

# qz_add_test(NAME <name> LABEL <deliverable> SOURCES ... [LINK ...] [NO_TSAN])
# qz_add_test(NAME <name> X11 [OWN_DISPLAY] [TEST <test>] SOURCES ... [LINK ...])
#   One GoogleTest program per module; each suite is a CTest test
#   (qz_discover_suites), each test case in the end-to-end programs. Every
#   test program links the shared test support (testsupport/).
#   Without QZ_BUILD_TESTS (the release and clang presets) the program is
#   defined but left out of the default build, and no test is registered;
#   so too in the ThreadSanitizer build with NO_TSAN, for a program of a
#   threaded module's label whose code under test starts no thread.
#   X11: a program whose tests need a desktop is one test, <test> (the
#   program's name unless given), labelled x11, of at most 300 s, on a
#   fresh X display under xvfb-run; with OWN_DISPLAY it starts its display
#   itself and runs as it is. It is registered where xvfb-run is installed,
#   and holds the lock xvfb_display: two xvfb-run -a starting at once can
#   pick the same free display number.
#   The test programs share one precompiled header (GoogleTest and the
#   heavy standard headers, cmake/TestPch.h), made once by qz_test_pch.
find_program(QZ_XVFB_RUN xvfb-run)
function(qz_add_test)
  cmake_parse_arguments(Q "NO_TSAN;X11;OWN_DISPLAY" "NAME;LABEL;TEST" "SOURCES;LINK" ${ARGN})
  if(Q_X11)
    set(Q_LABEL x11)
  endif()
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
      qz_batch_as_test(${Q_NAME})
    endif()
    return()
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK} qz_testsupport GTest::gtest GTest::gtest_main)
  qz_compile_as_test(${Q_NAME})
  # A program whose tests need a desktop is one test on an X display.
  # The end-to-end programs' tests start several programs each
  # (QZ_MULTIPROCESS_PROGRAMS): each test case is a CTest test, and at most
  # two of them run at once. Every other program's tests are registered a
  # suite at a time (cmake/TestSuites.cmake).
  if(Q_X11)
    if(NOT Q_TEST)
      set(Q_TEST ${Q_NAME})
    endif()
    if(QZ_XVFB_RUN)
      set(command $<TARGET_FILE:${Q_NAME}>)
      if(NOT Q_OWN_DISPLAY)
        set(command ${QZ_XVFB_RUN} -a -s "-screen 0 1024x768x24 -noreset" ${command})
      endif()
      qz_add_command_test(NAME ${Q_TEST} LABELS x11 COMMAND ${command} TIMEOUT 300 RESOURCE_LOCK xvfb_display)
    endif()
  elseif(Q_NAME IN_LIST QZ_MULTIPROCESS_PROGRAMS)
    gtest_discover_tests(${Q_NAME} PROPERTIES LABELS "${Q_LABEL}" RESOURCE_GROUPS "e2e:1" DISCOVERY_TIMEOUT 60)
  else()
    qz_discover_suites(${Q_NAME} "${Q_LABEL}")
  endif()
  # The threaded modules' programs (QZ_TSAN_LABELS), for the tsan preset.
  if(Q_LABEL IN_LIST QZ_TSAN_LABELS)
    set_property(GLOBAL APPEND PROPERTY QZ_TSAN_TESTS ${Q_NAME})
  endif()
endfunction()

# qz_add_command_test(NAME <name> LABELS <label>... COMMAND <command> [<arg>...]
#                     [TIMEOUT <seconds>] [PASS <regex>] [WILL_FAIL]
#                     [ENVIRONMENT <var>=<value>...] [RESOURCE_LOCK <resource>])
#   A command run as one test, in the calling folder's build folder: a
#   program of the build (by its target's name), a script, a test program
#   run whole. It passes when the command ends with 0, or with PASS when
#   its output matches the regular expression; WILL_FAIL turns the verdict.
#   The caller decides in which builds it is registered, as it does for the
#   programs the command runs.
function(qz_add_command_test)
  cmake_parse_arguments(Q "WILL_FAIL" "NAME;TIMEOUT;PASS;RESOURCE_LOCK" "LABELS;COMMAND;ENVIRONMENT" ${ARGN})
  add_test(NAME ${Q_NAME} COMMAND ${Q_COMMAND})
  set_tests_properties(${Q_NAME} PROPERTIES LABELS "${Q_LABELS}")
  if(Q_TIMEOUT)
    set_tests_properties(${Q_NAME} PROPERTIES TIMEOUT ${Q_TIMEOUT})
  endif()
  if(DEFINED Q_PASS)
    set_tests_properties(${Q_NAME} PROPERTIES PASS_REGULAR_EXPRESSION "${Q_PASS}")
  endif()
  if(Q_WILL_FAIL)
    set_tests_properties(${Q_NAME} PROPERTIES WILL_FAIL TRUE)
  endif()
  if(Q_ENVIRONMENT)
    set_tests_properties(${Q_NAME} PROPERTIES ENVIRONMENT "${Q_ENVIRONMENT}")
  endif()
  if(Q_RESOURCE_LOCK)
    set_tests_properties(${Q_NAME} PROPERTIES RESOURCE_LOCK ${Q_RESOURCE_LOCK})
  endif()
endfunction()
