# Manual pages (cmake/DESIGN.md, "Manual pages").
#
# lumora_man_pages(DIRECTORY <dir>)
#   Turns every <dir>/NAME.N.md into the manual page NAME.N (cmake/manpage.py), in
#   <build>/share/man/manN at build time, and installs it to share/man/manN. The folder is
#   globbed, so a new page is picked up by the next build.

function(lumora_man_pages)
  cmake_parse_arguments(A "" "DIRECTORY" "" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(converter ${PROJECT_SOURCE_DIR}/cmake/manpage.py)
  # A page is NAME.N.md, N its section; other files of the folder (a README) are no pages.
  file(GLOB pages CONFIGURE_DEPENDS ${A_DIRECTORY}/*.md)
  set(outputs)
  foreach(page ${pages})
    cmake_path(GET page FILENAME file)
    if(NOT file MATCHES "^(.+)\\.([1-9])\\.md$")
      continue()
    endif()
    set(section ${CMAKE_MATCH_2})
    set(output ${PROJECT_BINARY_DIR}/share/man/man${section}/${CMAKE_MATCH_1}.${section})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/man/man${section}
      COMMAND ${Python3_EXECUTABLE} ${converter} ${page} ${output} --source "Lumora ${PROJECT_VERSION}"
      DEPENDS ${page} ${converter}
      COMMENT "Writing the manual page ${CMAKE_MATCH_1}(${section})"
      VERBATIM)
    list(APPEND outputs ${output})
    install(FILES ${output} DESTINATION share/man/man${section})
  endforeach()
  add_custom_target(LumoraManPages ALL DEPENDS ${outputs})
endfunction()
