# The AutoFill page scripts ship as resources of Panemoor, in Resources/AutoFillScripts/ of its
# bundle. Copied after Panemoor's other resources (whose copy replaces the whole folder).
set(_autofill_scripts_source ${CMAKE_CURRENT_LIST_DIR})
file(GLOB _autofill_scripts CONFIGURE_DEPENDS ${_autofill_scripts_source}/*.js)
set(_autofill_scripts_destination ${PROJECT_BINARY_DIR}/share/lumora/Panemoor/Resources/AutoFillScripts)
add_custom_command(TARGET PanemoorResources POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_autofill_scripts_destination}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_autofill_scripts} ${_autofill_scripts_destination}
  COMMENT "Copying the AutoFill page scripts")
install(FILES ${_autofill_scripts} DESTINATION share/lumora/Panemoor/Resources/AutoFillScripts)
