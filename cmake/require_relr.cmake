# pointer_demo_require_relr(PROGRAM READELF RELA): fails unless PROGRAM's
# dynamic section has RELR relocations; RELA is set to how many RELA entries
# it has beside them.
#   cmake -DREADELF=readelf -DPROGRAM=path -P require_relr.cmake: the same
#   check on its own, which the build runs after each link that asks for RELR.
include(${CMAKE_CURRENT_LIST_DIR}/c_locale.cmake)
function(pointer_demo_require_relr program readelf rela_out)
  pointer_demo_c_locale(OUTPUT dynamic ${readelf} --dynamic --wide ${program})
  if(NOT dynamic MATCHES "\\(RELR\\)")
    message(FATAL_ERROR "${program}: the linker wrote no RELR relocations (no DT_RELR)")
  endif()
  set(rela 0)
  if(dynamic MATCHES "\\(RELASZ\\) +([0-9]+) \\(bytes\\)")
    math(EXPR rela "${CMAKE_MATCH_1} / 24")
  endif()
  set(${rela_out} ${rela} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  pointer_demo_require_relr("${PROGRAM}" "${READELF}" rela)
endif()
