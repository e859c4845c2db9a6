# Run after each build of a test program (cmake -P): lists the program's
# tests and writes CTEST_FILE, which registers one CTest test per GoogleTest
# suite, named <program>:<suite>, running the program on that suite alone.
# A suite's tests then share one process start (an instrumented program
# takes about a seventh of a second to start and end), and suites still run
# apart from each other and in parallel.
#
# Inputs: TEST_EXECUTABLE, TEST_TARGET, TEST_LABEL, TEST_WORKING_DIR,
# CTEST_FILE, DISCOVERY_TIMEOUT (seconds).
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
endif()

# A suite line starts in the first column and ends its name with a dot,
# perhaps followed by a comment ("Suite/0.  # TypeParam = int"); test lines
# are indented. GoogleTest's own main prints a line first, which has a space
# before any dot.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_" AND NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite:\n${listing}")
endif()

set(text "")
foreach(suite IN LISTS suites)
  set(name "${TEST_TARGET}:${suite}")
  string(APPEND text
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABEL}]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${text}")
