# The precompiled headers: one the test programs share (qz_test_pch, made
# before the modules are read) and two of standard headers for the
# libraries and programs (qz_lib_pch, once every target is defined).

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
