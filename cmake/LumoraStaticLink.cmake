# lumora_link_archives(PROGRAM LIBS lib...)
# Links PROGRAM against archives of LIBS and of every library of ours below them, in place of
# their shared forms, and leaves the rest of the tree on the shared libraries. A short-lived
# program then loads none of our shared objects: no symbol look-ups across them, no
# relocation of their pages, and only the archive members it reaches are linked in.
#
# Each archive holds the objects already compiled for its shared library (built with
# position-independent code), so nothing is compiled twice. Its usage requirements are the
# shared library's; its other dependencies (system and imported libraries) are linked as they
# are, so the imported targets they name must be visible where PROGRAM is defined (find
# their packages there too: CMake says which one it misses).
#
# A library an archive'd program has linked in must not be loaded again as a shared object
# (two copies of its singletons): such a program links no shared library of ours before the
# call, which the helper checks (link those through LIBS too).
function(_lumora_archive_of out lib)
  set(archive ${lib}Archive)
  if(NOT TARGET ${archive})
    add_library(${archive} STATIC $<TARGET_OBJECTS:${lib}>)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    set(links)
    foreach(dep ${deps})
      if(TARGET ${dep})
        get_target_property(type ${dep} TYPE)
        get_target_property(imported ${dep} IMPORTED)
        if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
          _lumora_archive_of(dep ${dep})
        endif()
      endif()
      list(APPEND links ${dep})
    endforeach()
    target_link_libraries(${archive} PUBLIC ${links})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      set_property(TARGET ${archive} APPEND PROPERTY INTERFACE_${property}
        $<TARGET_PROPERTY:${lib},INTERFACE_${property}>)
    endforeach()
  endif()
  set(${out} ${archive} PARENT_SCOPE)
endfunction()

function(lumora_link_archives program)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  get_target_property(linked ${program} LINK_LIBRARIES)
  foreach(dep ${linked})
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
      get_target_property(imported ${dep} IMPORTED)
      if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
        message(FATAL_ERROR "${program} links archives of our libraries and may not link the shared ${dep} too")
      endif()
    endif()
  endforeach()
  set(archives)
  foreach(lib ${A_LIBS})
    _lumora_archive_of(archive ${lib})
    list(APPEND archives ${archive})
  endforeach()
  target_link_libraries(${program} PRIVATE ${archives})
endfunction()
