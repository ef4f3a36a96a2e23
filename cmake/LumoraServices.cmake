# Named services and entitlement manifests.
#
# lumora_ipc_service(TARGET <program target> NAME <service name> [ARGUMENTS <arg>...] [NO_INSTALL])
#   Registers the program as the service started on demand under NAME: writes the registry
#   entry share/lumora/services/<NAME>.json (build tree and installation; the program path is
#   relative to that directory) and, for installed use, systemd user units <NAME>.socket
#   (ListenSequentialPacket=%t/lumora/<NAME>) and <NAME>.service under lib/systemd/user, whose
#   ExecStart names the program under the prefix it is installed to. NO_INSTALL: for a
#   program of the tests, registered in the build tree only.
#
# lumora_entitlements(TARGET <program target> MANIFEST <file.json>)
#   Ships the entitlement manifest beside the program: <program>.entitlements.json, in the
#   build tree and, when the program is installed, in the installation's bin; the installed
#   program is set-group-ID to the identity group (lumora_identity_group_program()).
#
# lumora_identity_group_program(<program target>)
#   For a program that hardens itself without entitlements of its own (a service its clients
#   trust): installed set-group-ID to the identity group, so that its declared program counts.

function(lumora_ipc_service)
  cmake_parse_arguments(A "NO_INSTALL" "TARGET;NAME" "ARGUMENTS" ${ARGN})
  set(args "")
  set(exec_args "")
  foreach(a ${A_ARGUMENTS})
    if(args)
      string(APPEND args ", ")
    endif()
    string(APPEND args "\"${a}\"")
    string(APPEND exec_args " ${a}")
  endforeach()
  set(share ${PROJECT_BINARY_DIR}/share)
  file(GENERATE OUTPUT ${share}/lumora/services/${A_NAME}.json
    CONTENT "{\"program\": \"../../../bin/$<TARGET_FILE_NAME:${A_TARGET}>\", \"arguments\": [${args}]}\n")
  if(A_NO_INSTALL)
    return()
  endif()
  # The units serve an installation only: the service unit names its program by the prefix
  # it is installed under, filled in by the install (lumora_install_with_prefix()).
  set(units ${CMAKE_CURRENT_BINARY_DIR}/LumoraUnits)
  file(GENERATE OUTPUT ${units}/${A_NAME}.socket CONTENT
"[Unit]
Description=Socket of the ${A_NAME} service

[Socket]
ListenSequentialPacket=%t/lumora/${A_NAME}
FileDescriptorName=${A_NAME}
SocketMode=0600
DirectoryMode=0700

[Install]
WantedBy=sockets.target
")
  file(GENERATE OUTPUT ${units}/${A_NAME}.service.in CONTENT
"[Unit]
Description=${A_NAME} service
Requires=${A_NAME}.socket

[Service]
ExecStart=@LUMORA_PREFIX@/bin/$<TARGET_FILE_NAME:${A_TARGET}>${exec_args}
")
  install(FILES ${share}/lumora/services/${A_NAME}.json DESTINATION share/lumora/services)
  install(FILES ${units}/${A_NAME}.socket DESTINATION lib/systemd/user)
  lumora_install_with_prefix(FILE ${units}/${A_NAME}.service.in DESTINATION lib/systemd/user RENAME ${A_NAME}.service)
endfunction()

function(lumora_entitlements)
  cmake_parse_arguments(A "" "TARGET;MANIFEST" "" ${ARGN})
  get_filename_component(manifest ${A_MANIFEST} ABSOLUTE)
  add_custom_command(TARGET ${A_TARGET} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${manifest} $<TARGET_FILE:${A_TARGET}>.entitlements.json
    VERBATIM)
  get_target_property(installed ${A_TARGET} LUMORA_INSTALLED)
  if(installed)
    install(FILES ${manifest} DESTINATION bin RENAME ${A_TARGET}.entitlements.json)
  endif()
  lumora_identity_group_program(${A_TARGET})
endfunction()

# lumora_identity_group_program(<program target>)
#   Installs the program set-group-ID to the identity group: an entitled program, and a service
#   that hardens itself (its clients trust what it hands out) and so declares its program to its
#   peers, whose declaration counts only from a program of that group.
function(lumora_identity_group_program target)
  get_target_property(installed ${target} LUMORA_INSTALLED)
  if(NOT installed)
    return()
  endif()
  if(LUMORA_SANITIZE MATCHES "address")
    # Installed set-group-ID, the program runs in the C library's secure mode and is not
    # dumpable: the leak checker cannot stop its threads at exit (the kernel refuses ptrace
    # there) and reads no options (its environment is unreadable to it), so it would fail
    # every run. A sanitizer build turns it off in that mode only.
    set(leak_check ${PROJECT_BINARY_DIR}/LumoraSecureModeLeakCheck.cpp)
    file(CONFIGURE OUTPUT ${leak_check} @ONLY CONTENT "#include <sys/auxv.h>

// Read by the leak checker before its pass at exit.
extern \"C\" int __lsan_is_turned_off() { return ::getauxval(AT_SECURE) != 0 ? 1 : 0; }
")
    target_sources(${target} PRIVATE ${leak_check})
    set_source_files_properties(${leak_check} TARGET_DIRECTORY ${target} PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  endif()
  # The loader ignores $ORIGIN for a set-group-ID program: it finds the prefix's libraries
  # by their absolute path as well.
  lumora_install_prefix_runpath(${target} bin)
  # The installed program is set-group-ID to the identity group, which is how the services of
  # its user tell it from other programs without root (Outside/IPC/DESIGN.md). Only root can
  # give a file that group, and only when the group exists: elsewhere the install says so.
  install(CODE "
    set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${target}\")
    if(EXISTS \"\${program}\")
      execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND getent group ${LUMORA_IPC_IDENTITY_GROUP} RESULT_VARIABLE missing OUTPUT_QUIET)
      if(uid STREQUAL \"0\" AND missing EQUAL 0)
        execute_process(COMMAND chgrp ${LUMORA_IPC_IDENTITY_GROUP} \"\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND chmod 2755 \"\${program}\" COMMAND_ERROR_IS_FATAL ANY)
      else()
        message(STATUS \"${target}: not set-group-ID to ${LUMORA_IPC_IDENTITY_GROUP} (needs root and that group): services of a user other than root will not know it\")
      endif()
    endif()")
endfunction()
