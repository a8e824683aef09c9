# Fails when the committed docs/api-reference.md differs from the one the build wrote.
if(NOT EXISTS "${GENERATED}")
  message(FATAL_ERROR "${GENERATED} was not written: build the target api_reference first")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${GENERATED}" "${COMMITTED}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/api-reference.md is not the reference the driver's catalogues give.\n"
                      "Refresh it with:  ${REFRESH_COMMAND}\n"
                      "and commit the result.")
endif()
