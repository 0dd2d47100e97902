# The manual's test: the page renders without a single warning from groff.
#   cmake -DGROFF=... -DPAGE=... -P render_manual.cmake
# Where groff cannot run, not found by configure or gone since, the test fails
# naming its package.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/missing_packages.cmake)
set(ENV{LC_ALL} C)
set(result "configure found none")
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -ww -z "${PAGE}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE warnings)
endif()
# A number is groff's exit status; anything else says it could not run.
if(NOT result MATCHES "^[0-9]+$")
  pointer_demo_missing_packages(line "the manual's test needs" "groff:groff-base")
  message("${line}")
  message(FATAL_ERROR "groff: ${result}")
endif()
if(NOT result EQUAL 0 OR NOT "${output}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (exit ${result}):\n${output}${warnings}")
endif()
