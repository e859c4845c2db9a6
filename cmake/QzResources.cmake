# The resources modules carry: the table sets the generator writes, the
# resource scripts qzres compiles (data/res/script.h describes them), the
# resource-only libraries, and the pictures the status programs draw. In the
# layout-only build each function does nothing.
#
# qz_generate_resources(TARGET <t> SET <set> SYMBOL <sym>)
#   An object library <t> that defines qzdata::<sym>_table and
#   qzdata::<sym>_count from the generated, validated set (qzgen, data/).
#
# qz_add_resources(TARGET <t> SCRIPT <file> SYMBOL <sym> [IDS]
#                  [DEFINES NAME=VALUE...] [DEPENDS <targets or files>...])
#   An object library <t> defining qzdata::<sym>_table and <sym>_count (see
#   platform/resourceset.h): a program's or library's own resources. DEFINES are
#   the ${NAME} values of the script (generator programs' paths, ...).
#
# qz_add_resource_library(NAME <n> WINDOWS_NAME <FILE.DLL> SCRIPT <file>
#                         [IDS_VARIANT] [SYSTEM_DIR <dir>] [OBJECTS <t> SYMBOL <sym>]
#                         [DEFINES ...] [DEPENDS ...])
#   A resource-only library lib<n>.so, installed into the build's system
#   root (build/<preset>/root/windows/system, or SYSTEM_DIR) as <FILE.DLL>.
#   Its resources are read through the directory in its file, so it holds
#   no code and no exports. IDS_VARIANT also
#   builds <n>_ids, whose every string reads "S" and its id, as
#   <current binary dir>/ids/<FILE.DLL>, for tests to put into their roots.
#   OBJECTS also makes the object library <t> of the same resources as a
#   program's own (qzdata::<sym>_table, as qz_add_resources). The script is
#   compiled once for all of them.
#
# qz_status_pictures(<out_var> <set> <name>)
#   Generates the set's pictures (qzpicture, status/data/) into the binary
#   folder and sets <out_var> to the qzres fragment naming them.

function(qz_generate_resources)
  if(QZ_LAYOUT_ONLY)
    return()
  endif()
  cmake_parse_arguments(Q "" "TARGET;SET;SYMBOL" "" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${Q_SYMBOL}_resources.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND qzgen ${Q_SET} "${out}" ${Q_SYMBOL}
    DEPENDS qzgen
    COMMENT "Generating table set ${Q_SET}")
  add_library(${Q_TARGET} OBJECT "${out}")
  target_include_directories(${Q_TARGET} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# One qzres run: `out` (and, given ids_out and ids_symbol after the named
# arguments, the ids variant too, from the same reading of the script).
function(qz_res_compile out script symbol ids defines depends)
  get_filename_component(script "${script}" ABSOLUTE)
  set(args "")
  foreach(d IN LISTS defines)
    list(APPEND args -D "${d}")
  endforeach()
  if(ids)
    list(APPEND args --ids)
  endif()
  set(outputs "${out}")
  if(ARGC GREATER 7)
    list(APPEND args --ids-output "${ARGV6}" "${ARGV7}")
    list(APPEND outputs "${ARGV6}")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND qzres compile "${script}" "${out}" ${symbol} ${args}
    DEPENDS qzres "${script}" ${depends}
    COMMENT "Compiling resources ${script}"
    VERBATIM)
endfunction()

function(qz_add_resources)
  if(QZ_LAYOUT_ONLY)
    return()
  endif()
  cmake_parse_arguments(Q "IDS" "TARGET;SCRIPT;SYMBOL" "DEFINES;DEPENDS" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${Q_TARGET}_resources.cpp")
  qz_res_compile("${out}" "${Q_SCRIPT}" ${Q_SYMBOL} "${Q_IDS}" "${Q_DEFINES}" "${Q_DEPENDS}")
  add_library(${Q_TARGET} OBJECT "${out}")
  target_include_directories(${Q_TARGET} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(qz_add_resource_library)
  if(QZ_LAYOUT_ONLY)
    return()
  endif()
  cmake_parse_arguments(Q "IDS_VARIANT" "NAME;WINDOWS_NAME;SCRIPT;SYSTEM_DIR;OBJECTS;SYMBOL" "DEFINES;DEPENDS" ${ARGN})
  set(system_dir "${QZ_SYSTEM_DIR}")
  if(Q_SYSTEM_DIR)
    set(system_dir "${Q_SYSTEM_DIR}")
  endif()
  set(symbol ${Q_NAME})
  if(Q_SYMBOL)
    set(symbol ${Q_SYMBOL})
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}_resources.cpp")
  set(ids_out "${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}_ids_resources.cpp")
  set(variants ${Q_NAME})
  set(outputs "${out}")
  if(Q_IDS_VARIANT)
    list(APPEND variants ${Q_NAME}_ids)
    list(APPEND outputs "${ids_out}")
    qz_res_compile("${out}" "${Q_SCRIPT}" ${symbol} FALSE "${Q_DEFINES}" "${Q_DEPENDS}" "${ids_out}" ${Q_NAME}_ids)
  else()
    qz_res_compile("${out}" "${Q_SCRIPT}" ${symbol} FALSE "${Q_DEFINES}" "${Q_DEPENDS}")
  endif()
  # One target makes the sources and every user waits for it: a generated
  # source listed by several targets would otherwise be made by each.
  add_custom_target(${Q_NAME}_sources DEPENDS ${outputs})
  foreach(target IN LISTS variants)
    if(target STREQUAL Q_NAME)
      set(source "${out}")
      set(dest "${system_dir}")
    else()
      set(source "${ids_out}")
      set(dest "${CMAKE_CURRENT_BINARY_DIR}/ids")
    endif()
    add_library(${target} SHARED "${source}")
    add_dependencies(${target} ${Q_NAME}_sources)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    qz_build_root_file(TARGET ${target} DEST ${Q_WINDOWS_NAME} DIR "${dest}")
  endforeach()
  if(Q_OBJECTS)
    add_library(${Q_OBJECTS} OBJECT "${out}")
    add_dependencies(${Q_OBJECTS} ${Q_NAME}_sources)
    target_include_directories(${Q_OBJECTS} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

function(qz_status_pictures out_var set name)
  if(QZ_LAYOUT_ONLY)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/status/data/pictures/${name})
  set(fragment ${dir}.qzr)
  add_custom_command(OUTPUT ${fragment}
    COMMAND qzpicture script ${set} ${dir} ${fragment}
    DEPENDS qzpicture
    COMMENT "Drawing the pictures of ${set}"
    VERBATIM)
  set(${out_var} ${fragment} PARENT_SCOPE)
endfunction()
