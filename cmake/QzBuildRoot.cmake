# The build root (build/<preset>/root): the system root the render command,
# the status programs and the tests run in, whose system directory
# (windows/system) holds the system's files under their Windows names.
#
# QZ_BUILD_ROOT, QZ_SYSTEM_DIR: the root and its system directory.
#
# qz_build_root_file(DEST <NAME> [TARGET <t> | FILE <path>] [STAMP app|dll]
#                    [DIR <folder>] [PART_OF <aggregate>] [DEPENDS <...>])
#   The one way a file is put into the build root: the target's file (or
#   the file) as <DIR>/<NAME>, DIR being the system directory unless given.
#   STAMP writes it with qzverstamp, a version block of the project's
#   version and that file type, over the target's file (or alone, given
#   neither TARGET nor FILE).
#   With PART_OF the file is a step of its own with its source as input,
#   collected by the aggregate target <aggregate> of the calling folder
#   (made, built by default, at its first file); whoever needs the file
#   depends on the aggregate. A build with nothing new does nothing (the
#   touch gives the copy its own time when copy_if_different found it the
#   same). Without PART_OF (and without STAMP), TARGET names a target of the
#   calling folder and its file is copied after each build of it, so
#   whoever depends on the target has the file too.
set(QZ_BUILD_ROOT ${CMAKE_BINARY_DIR}/root)
set(QZ_SYSTEM_DIR ${QZ_BUILD_ROOT}/windows/system)

function(qz_build_root_file)
  cmake_parse_arguments(Q "" "DEST;TARGET;FILE;STAMP;DIR;PART_OF" "DEPENDS" ${ARGN})
  set(dir "${QZ_SYSTEM_DIR}")
  if(Q_DIR)
    set(dir "${Q_DIR}")
  endif()
  set(out "${dir}/${Q_DEST}")
  set(depends ${Q_DEPENDS})
  if(Q_TARGET)
    set(source "$<TARGET_FILE:${Q_TARGET}>")
    list(APPEND depends ${Q_TARGET})
  elseif(Q_FILE)
    set(source "${Q_FILE}")
    list(APPEND depends "${Q_FILE}")
  elseif(Q_STAMP)
    set(source /dev/null)
  else()
    message(FATAL_ERROR "qz_build_root_file(${Q_DEST}): TARGET, FILE or STAMP")
  endif()
  if(Q_STAMP)
    set(steps COMMAND qzverstamp "${source}" "${out}" --file-version ${PROJECT_VERSION} --type ${Q_STAMP})
    list(APPEND depends qzverstamp)
  else()
    set(steps COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${out}")
  endif()
  if(NOT Q_PART_OF)
    if(NOT Q_TARGET OR Q_STAMP)
      message(FATAL_ERROR "qz_build_root_file(${Q_DEST}): without PART_OF, a TARGET's file is copied")
    endif()
    add_custom_command(TARGET ${Q_TARGET} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
      ${steps}
      VERBATIM)
    return()
  endif()
  if(NOT Q_STAMP)
    list(APPEND steps COMMAND ${CMAKE_COMMAND} -E touch "${out}")
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    ${steps}
    DEPENDS ${depends}
    COMMENT "Installing ${Q_DEST} into the build's system root"
    VERBATIM)
  if(NOT TARGET ${Q_PART_OF})
    add_custom_target(${Q_PART_OF} ALL)
  endif()
  target_sources(${Q_PART_OF} PRIVATE "${out}")
endfunction()
