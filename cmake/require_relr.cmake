# cmake -DREADELF=readelf -DPROGRAM=path -P require_relr.cmake: fails unless
# PROGRAM's dynamic section has RELR relocations.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT dynamic MATCHES "\\(RELR\\)")
  message(FATAL_ERROR "${PROGRAM}: the linker wrote no RELR relocations")
endif()
