# pointer_demo_logged(LOG DIR COMMAND...): COMMAND run in DIR, its whole
# output, standard output and error, in the file LOG. Where it fails, the end
# of LOG is shown and the script stops, naming the command and the log: a
# passing run prints nothing of it.
function(pointer_demo_logged log dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}"
                  OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    execute_process(COMMAND tail -n 40 "${log}")
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "${line} failed (${status}) in ${dir}; above, the end of its log, ${log}")
  endif()
endfunction()
