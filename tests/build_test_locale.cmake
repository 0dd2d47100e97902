# Builds de_DE.UTF-8 into DIR with LOCALEDEF. Where that cannot be done, the
# reason goes to DIR/failure.txt instead, for the tests to skip with; this
# script itself never fails, so that a machine without the locale sources
# sees skipped cases rather than failed ones.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
if(NOT LOCALEDEF)
  file(WRITE "${DIR}/failure.txt" "localedef was not found")
  return()
endif()
execute_process(COMMAND "${LOCALEDEF}" -i de_DE -f UTF-8 "${DIR}/de_DE.UTF-8"
                RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_VARIABLE output)
if(NOT result EQUAL 0)
  file(WRITE "${DIR}/failure.txt"
       "localedef could not build de_DE.UTF-8 (exit ${result}): ${output}${error}")
endif()
