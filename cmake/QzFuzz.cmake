# The libFuzzer targets, made only in the fuzz build (QZ_FUZZ, the clang
# preset), each with a test that runs it a fixed count from a fixed seed
# (cmake/RunFuzzer.cmake).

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
  qz_add_command_test(NAME ${Q_NAME}.run LABELS fuzz ${Q_LABEL}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${Q_NAME}> -DRUNS=${Q_RUNS}
            -DMIN_COVERAGE=${Q_MIN_COVERAGE} "-DDICT=${dict}" -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake
    TIMEOUT 300)
endfunction()
