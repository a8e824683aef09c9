# cmake -DPROGRAM=PATH -DOUTPUT=FILE -P program_help.cmake: writes what `PROGRAM --help` prints
# to FILE, so that a manual page is made from the help of the program as built.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${result}")
endif()
