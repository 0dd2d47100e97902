# pointer_demo_c_locale([OUTPUT OUT] [FAILED WHY] COMMAND...): runs COMMAND in
# the C locale, the one whose words the build's scripts match, with its
# standard output in OUT (else it goes on to the script's own). A command that
# fails is fatal, naming itself, its exit and its standard error; given
# FAILED, that text is put in WHY instead (empty when it passed), for a caller
# that must clean up first.
function(pointer_demo_c_locale)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;FAILED" "")
  set(command ${arg_UNPARSED_ARGUMENTS})
  set(capture "")
  if(DEFINED arg_OUTPUT)
    set(capture OUTPUT_VARIABLE output)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${command} ${capture}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  set(why "")
  if(NOT status EQUAL 0)
    list(JOIN command " " line)
    set(why "${line} failed (${status}): ${error}")
    if(NOT DEFINED arg_FAILED)
      message(FATAL_ERROR "${why}")
    endif()
  endif()
  if(DEFINED arg_FAILED)
    set(${arg_FAILED} "${why}" PARENT_SCOPE)
  endif()
  if(DEFINED arg_OUTPUT)
    set(${arg_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()
