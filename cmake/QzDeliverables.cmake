# The libraries the build links with an export list: the deliverables and
# the stand-ins of what lies outside the system, and the groups of object
# libraries they are linked from.
#
# qz_read_def(<file.def> <out_var>)
#   The names listed under EXPORTS in a module-definition file.
#
# qz_add_deliverable_library(NAME <name> DEF <file.def> SOURCES ... [LINK ...])
#   Builds lib<name>.so whose only visible symbols are those listed under
#   EXPORTS in the module-definition file. The .def file is turned into a
#   linker version script at configure time; an export test (labelled with the
#   library's name) opens the built library and checks that its dynamic
#   symbols are exactly that list. In the layout-only build the sources are
#   compiled as an object library and nothing is linked.
#
# qz_add_standin_library(NAME <target> OBJECTS <object libraries...> EXPORTS <names...>
#                        [LINK <libraries...>])
#   Links lib<target>.so from the objects (and the libraries, such as the
#   platform layer) with only the given exports visible, into the stand-in
#   folder (QZ_STANDIN_DIR, build/<preset>/outside), and checks its exports
#   (label outside).
#
# qz_object_group(<name> <object libraries or groups...>)
#   An interface target: whoever links it, directly or through another
#   target, links the objects of every object library named, as if it named
#   each (an object library's objects go only into the targets that link it
#   directly). The libraries those link (the platform layer, ...) come with
#   their usage requirements as usual.

set(QZ_STANDIN_DIR ${CMAKE_BINARY_DIR}/outside)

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

# The library <target> links with a version script of the names alone, and
# the test <target>.exports (labelled <label>) checks its dynamic symbols
# against them.
function(qz_link_with_exports target names label)
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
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
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" "-Wl,-Bsymbolic")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  qz_add_command_test(NAME ${target}.exports LABELS ${label}
    COMMAND qz_export_check $<TARGET_FILE:${target}> "${list_file}")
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
  add_library(${Q_NAME} SHARED ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK})
  qz_link_with_exports(${Q_NAME} "${names}" ${Q_NAME})
  set_property(GLOBAL APPEND PROPERTY QZ_DELIVERABLE_LIBRARIES ${Q_NAME})
endfunction()

function(qz_add_standin_library)
  cmake_parse_arguments(Q "" "NAME" "OBJECTS;EXPORTS;LINK" ${ARGN})
  set(objects "")
  foreach(o IN LISTS Q_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${Q_NAME} SHARED ${objects})
  if(Q_LINK)
    target_link_libraries(${Q_NAME} PRIVATE ${Q_LINK})
  endif()
  set_target_properties(${Q_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QZ_STANDIN_DIR})
  qz_link_with_exports(${Q_NAME} "${Q_EXPORTS}" outside)
  set_property(GLOBAL APPEND PROPERTY QZ_STANDIN_TARGETS ${Q_NAME})
endfunction()

function(qz_object_group name)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${ARGN})
  set_property(TARGET ${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES_DIRECT ${ARGN})
endfunction()
