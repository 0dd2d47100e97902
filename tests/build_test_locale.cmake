# Builds de_DE.UTF-8 into DIR with LOCALEDEF. Where that cannot be done, the
# reason goes to DIR/failure.txt, for the tests to skip with, and to the build
# log; the build itself goes on, so that a machine without the locale sources
# can still build and run every other test.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(failure "")
if(NOT LOCALEDEF)
  set(failure "localedef was not found")
else()
  execute_process(COMMAND "${LOCALEDEF}" -i de_DE -f UTF-8 "${DIR}/de_DE.UTF-8"
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0)
    set(failure "localedef could not build de_DE.UTF-8 (exit ${result}): ${output}${error}")
  endif()
endif()
if(failure)
  file(REMOVE_RECURSE "${DIR}/de_DE.UTF-8")
  file(WRITE "${DIR}/failure.txt" "${failure}")
  message(STATUS "The German-locale tests will be skipped: ${failure}")
endif()
