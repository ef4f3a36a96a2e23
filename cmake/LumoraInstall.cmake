# What `cmake --install` puts under the prefix, besides the programs and libraries that
# lumora_program() and lumora_library() install themselves (cmake/DESIGN.md, "Installation").
#
# lumora_install_with_prefix(FILE <file> DESTINATION <dir under the prefix> [RENAME <name>])
#   Installs FILE with every @LUMORA_PREFIX@ in it replaced by the absolute prefix it is
#   installed under (the one `cmake --install --prefix` names, not the one configured), for
#   files that must name a program by its full path: systemd units, desktop entries.

function(lumora_install_with_prefix)
  cmake_parse_arguments(A "" "FILE;DESTINATION;RENAME" "" ${ARGN})
  cmake_path(ABSOLUTE_PATH A_FILE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE file)
  if(A_RENAME)
    set(name ${A_RENAME})
  else()
    cmake_path(GET file FILENAME name)
  endif()
  # The filled-in copy is staged in the build tree under a name per prefix, so installs into
  # two prefixes at once do not write the same file, installed as CMake installs any file
  # (DESTDIR, the install manifest, the "Installing:" line), and removed. A prefix that a unit's
  # ExecStart or a desktop entry's Exec could split or expand (spaces, quotes, % or $) is
  # refused rather than quoted.
  set(code [==[
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE lumora_prefix)
    string(REGEX REPLACE "(.)/$" "\\1" lumora_prefix "${lumora_prefix}")
    if(NOT lumora_prefix MATCHES "^[A-Za-z0-9_./+,:=@-]+$")
      message(FATAL_ERROR "The prefix ${lumora_prefix} cannot be named in @NAME@: use letters, digits and _ . / + , : = @ - only")
    endif()
    string(MD5 lumora_stage_key "${lumora_prefix}")
    set(lumora_staged "@STAGE@/@NAME@.${lumora_stage_key}")
    file(READ "@FILE@" lumora_text)
    string(REPLACE "@LUMORA_PREFIX@" "${lumora_prefix}" lumora_text "${lumora_text}")
    file(WRITE "${lumora_staged}" "${lumora_text}")
    file(INSTALL DESTINATION "${lumora_prefix}/@DESTINATION@" TYPE FILE RENAME "@NAME@" FILES "${lumora_staged}")
    file(REMOVE "${lumora_staged}")
  ]==])
  string(REPLACE "@STAGE@" "${CMAKE_CURRENT_BINARY_DIR}/LumoraInstallStage" code "${code}")
  string(REPLACE "@NAME@" "${name}" code "${code}")
  string(REPLACE "@FILE@" "${file}" code "${code}")
  string(REPLACE "@DESTINATION@" "${A_DESTINATION}" code "${code}")
  install(CODE "${code}")
endfunction()
