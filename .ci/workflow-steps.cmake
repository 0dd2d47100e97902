# cmake -DPRESET=NAME -P .ci/workflow-steps.cmake: prints the steps of the
# workflow preset NAME in CMakePresets.json, one "TYPE PRESET" a line, for
# .ci/workflow.
cmake_minimum_required(VERSION 3.25)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" workflowPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" workflowPresets ${i} name)
  if(NOT name STREQUAL PRESET)
    continue()
  endif()
  string(JSON steps LENGTH "${presets}" workflowPresets ${i} steps)
  math(EXPR last_step "${steps} - 1")
  foreach(j RANGE ${last_step})
    string(JSON type GET "${presets}" workflowPresets ${i} steps ${j} type)
    string(JSON step GET "${presets}" workflowPresets ${i} steps ${j} name)
    # Through stdout, which message() does not write.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${type} ${step}")
  endforeach()
  return()
endforeach()
message(FATAL_ERROR "CMakePresets.json has no workflow preset \"${PRESET}\"")
