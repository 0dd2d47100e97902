# pointer_demo_temp_dir(OUT): the folder in which this run makes its
# temporary folders: TMPDIR or /tmp, whichever temp-dir beside this file
# finds that no other user can change (it says why when it passes one by).
# Its path holds none of the characters that a glob or a CMake list would
# read, or it is /tmp. Fatal when there is no such folder.
function(pointer_demo_temp_dir out)
  set(dir "")
  foreach(given IN ITEMS "$ENV{TMPDIR}" /tmp)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TMPDIR=${given}
                            sh "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/temp-dir"
                    OUTPUT_VARIABLE dir RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "no folder for temporary files (cmake/temp-dir, above, says why)")
    endif()
    if(NOT dir MATCHES "[][*?;]")
      break()
    endif()
  endforeach()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
