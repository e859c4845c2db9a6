# Runs one libFuzzer target a fixed number of times from a fixed seed on an
# empty corpus and checks the coverage it reached.
# A dictionary (DICT, a libFuzzer dictionary file) gives it the tokens of
# the format: keys, kinds.
#   cmake -DFUZZER=<path> -DRUNS=<n> -DMIN_COVERAGE=<edges> [-DDICT=<file>] -P RunFuzzer.cmake
set(dict_arg "")
if(DICT)
  set(dict_arg "-dict=${DICT}")
endif()
execute_process(COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -print_final_stats=1 ${dict_arg}
                RESULT_VARIABLE result ERROR_VARIABLE log OUTPUT_VARIABLE out)
string(REGEX MATCHALL "cov: [0-9]+" covs "${log}")
set(coverage 0)
if(covs)
  list(GET covs -1 last)
  string(REGEX REPLACE "cov: " "" coverage "${last}")
endif()
message("${FUZZER}: ${RUNS} runs, coverage ${coverage} edges")
if(NOT result EQUAL 0)
  message("${log}")
  message(FATAL_ERROR "the fuzzer failed (${result})")
endif()
if(coverage LESS MIN_COVERAGE)
  message(FATAL_ERROR "coverage ${coverage} is below ${MIN_COVERAGE}: is the module instrumented?")
endif()
