# One row of the static PIE's layout, as its ELF file shows it, whichever
# linker wrote it and however its link is spelled:
#   cmake -DROW=PackedRelocations|NoUnreachedCode|FirstRunOrder|StubsBeforeCode|ZeroDataFirstTouched|SeparateSegments
#     -DPROGRAM=... -DREADELF=... -DNM=... [-DSKIP=reason]
#     [-DCXX_LIBRARY=libc++|libstdc++] [-DORDER=first_run_order.txt]
#     -P check_static_pie_layout.cmake
# NoUnreachedCode and FirstRunOrder look for symbols of the C++ library the
# program was linked with (by default libc++). FirstRunOrder and
# ZeroDataFirstTouched also read the order the program was linked with (by
# default the one in link/).
# A row that this toolchain cannot give is given SKIP, its reason, and prints
# "skipped:" and that reason, which the test takes for a skip.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ORDER)
  get_filename_component(ORDER ${CMAKE_CURRENT_LIST_DIR}/../link/first_run_order.txt ABSOLUTE)
endif()

if(NOT DEFINED CXX_LIBRARY)
  set(CXX_LIBRARY libc++)
endif()
# The C++ library's output of a double, which every run calls, and its
# reading of one, which no run reaches.
if(CXX_LIBRARY STREQUAL "libc++")
  set(double_output _ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEElsEd)
  set(double_input _ZNSt3__113basic_istreamIcNS_11char_traitsIcEEErsERd)
elseif(CXX_LIBRARY STREQUAL "libstdc++")
  set(double_output _ZNSo9_M_insertIdEERSoT_)
  set(double_input _ZNSi10_M_extractIdEERSiRT_)
else()
  message(FATAL_ERROR "no C++ library \"${CXX_LIBRARY}\"")
endif()

if(DEFINED SKIP)
  message("skipped: ${SKIP}")
  return()
endif()

# Every tool's output in the C locale, whose words are the ones matched here.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake)

# Every defined symbol's address, as address_NAME, in hexadecimal; their
# names in symbol_names.
function(read_symbols)
  pointer_demo_c_locale(OUTPUT symbols ${NM} --defined-only ${PROGRAM})
  string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" symbols "${symbols}")
  foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "^([0-9a-f]+) . (.*)$" "\\2" name "${symbol}")
    string(REGEX REPLACE "^([0-9a-f]+) .*" "0x\\1" address "${symbol}")
    set("address_${name}" ${address} PARENT_SCOPE)
  endforeach()
  list(TRANSFORM symbols REPLACE "^[0-9a-f]+ . " "")
  set(symbol_names "${symbols}" PARENT_SCOPE)
endfunction()

# section_range(NAME START END): where section NAME (".text", ".bss") of the
# program starts and ends, as numbers; fails where it has none.
function(section_range name start_out end_out)
  pointer_demo_c_locale(OUTPUT sections ${READELF} --section-headers --wide ${PROGRAM})
  string(REPLACE "." "\\." pattern "${name}")
  if(NOT sections MATCHES " ${pattern} +[A-Z]+ +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+) ")
    message(FATAL_ERROR "${PROGRAM}: no ${name} section")
  endif()
  math(EXPR start "0x${CMAKE_MATCH_1}")
  math(EXPR end "${start} + 0x${CMAKE_MATCH_2}")
  set(${start_out} ${start} PARENT_SCOPE)
  set(${end_out} ${end} PARENT_SCOPE)
endfunction()

if(ROW STREQUAL "PackedRelocations")
  # RELR packs the relative relocations of the program's own pointers into a
  # bitmap; without it each is a 24-byte RELA entry, thousands of them, which
  # every run reads. What stays RELA is the few dozen that RELR cannot hold
  # (the C library's IRELATIVE ones, for its CPU-specific functions).
  include(${CMAKE_CURRENT_LIST_DIR}/../cmake/require_relr.cmake)
  pointer_demo_require_relr(${PROGRAM} ${READELF} rela)
  if(rela GREATER 100)
    message(FATAL_ERROR "${PROGRAM}: ${rela} RELA relocations, more than 100: "
                        "relative ones left out of RELR")
  endif()
  message("${rela} RELA relocations beside RELR")
elseif(ROW STREQUAL "NoUnreachedCode")
  # What no run reaches must not be in the program at all: incrementMe, which
  # main never calls, and the C++ library's reading of numbers (the program reads
  # nothing), both of which a link that keeps every section it was given
  # would carry along.
  read_symbols()
  set(kept "")
  foreach(name IN ITEMS _Z11incrementMePi ${double_input})
    if(DEFINED "address_${name}")
      list(APPEND kept ${name})
    endif()
  endforeach()
  if(kept)
    message(FATAL_ERROR "${PROGRAM} holds code that nothing reaches: ${kept}")
  endif()
  message("nothing unreached among the names looked for")
elseif(ROW STREQUAL "FirstRunOrder")
  # Laid out in the order a run first reaches its functions, the code that
  # every run executes sits in that order near the start of .text. Linked in
  # the command line's order instead, main.cpp's code comes first and the C
  # library's last, a megabyte later.
  read_symbols()
  pointer_demo_c_locale(OUTPUT sections ${READELF} --section-headers --wide ${PROGRAM})
  if(NOT sections MATCHES "\\.text +PROGBITS +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+)")
    message(FATAL_ERROR "${PROGRAM}: no .text section")
  endif()
  math(EXPR start "0x${CMAKE_MATCH_1}")
  math(EXPR third "${start} + 0x${CMAKE_MATCH_2} / 3")
  set(previous ${start})
  set(previous_name "the start of .text")
  foreach(name IN ITEMS _start __libc_start_main main ${double_output} exit)
    if(NOT DEFINED "address_${name}")
      message(FATAL_ERROR "${PROGRAM}: no symbol ${name}")
    endif()
    math(EXPR address "${address_${name}}")
    if(address LESS previous)
      message(FATAL_ERROR "${PROGRAM}: ${name} comes before ${previous_name}, "
                          "which a run reaches first")
    endif()
    if(NOT address LESS third)
      message(FATAL_ERROR "${PROGRAM}: ${name}, which every run executes, is not "
                          "within the first third of .text")
    endif()
    set(previous ${address})
    set(previous_name ${name})
  endforeach()
  # A run starts at the entry point, so the order's head is the function
  # there, and nothing is laid out before it.
  pointer_demo_c_locale(OUTPUT header ${READELF} --file-header --wide ${PROGRAM})
  if(NOT header MATCHES "Entry point address: +0x([0-9a-f]+)")
    message(FATAL_ERROR "${PROGRAM}: no entry point")
  endif()
  math(EXPR entry "0x${CMAKE_MATCH_1}")
  if(NOT entry EQUAL start)
    math(EXPR behind "${entry} - ${start}")
    message(FATAL_ERROR "${PROGRAM}: the entry point, where every run starts, lies ${behind} "
                        "bytes into .text, behind code laid out before it")
  endif()
  # The C library picks its string functions per CPU, so the order names
  # more than the recording CPU's pick of each, where a run first calls it:
  # memmove, memset and strlen before main. (A C library other than the one
  # the order was recorded with may have variants that it cannot name; CI,
  # recording again, checks that it names them all.)
  file(STRINGS "${ORDER}" order_names)
  math(EXPR main "${address_main}")
  set(string_functions ${symbol_names})
  list(FILTER string_functions INCLUDE REGEX "^__(memmove|memset|strlen)_")
  set(variants 0)
  foreach(function IN ITEMS memmove memset strlen)
    set(named "")
    foreach(name IN LISTS string_functions)
      if(name MATCHES "^__${function}_" AND name IN_LIST order_names)
        math(EXPR address "${address_${name}}")
        if(NOT address LESS main)
          message(FATAL_ERROR "${PROGRAM}: ${name}, which a CPU may run before main, is laid "
                              "out after main")
        endif()
        list(APPEND named ${name})
      endif()
    endforeach()
    list(LENGTH named count)
    if(count LESS 2)
      message(FATAL_ERROR "${ORDER} names ${count} variant(s) of ${function} (${named}), "
                          "which the C library picks per CPU: the order is one CPU's")
    endif()
    math(EXPR variants "${variants} + ${count}")
  endforeach()
  math(EXPR span "(${previous} - ${start}) / 1024")
  message("in the order a run reaches them, within ${span} KiB from the start of .text, "
          "the entry point first, and the ${variants} variants of memmove, memset and strlen "
          "that it names before main")
elseif(ROW STREQUAL "StubsBeforeCode")
  # Start-up runs .init and .fini and calls the C library's CPU-specific
  # functions through .iplt: laid out just before .text (static_pie_layout.ld)
  # they share the pages of the code run first; after the megabyte of .text
  # they would cost every run a page fault of their own.
  section_range(.text text text_end)
  set(page 4096)
  math(EXPR first_page "${text} / ${page} * ${page} - ${page}")
  foreach(stub IN ITEMS .iplt .init .fini)
    section_range(${stub} start end)
    if(end GREATER text OR start LESS first_page)
      message(FATAL_ERROR "${PROGRAM}: ${stub} lies at ${start} to ${end}, not on the page "
                          "before .text (at ${text}) or the one it starts on")
    endif()
  endforeach()
  message(".iplt, .init and .fini just before .text")
elseif(ROW STREQUAL "ZeroDataFirstTouched")
  # The zero-initialised objects that one run touches, named at the end of
  # the order, come first in .bss, so that they fill few pages: at most one
  # page beyond their own size (what shares a section with them comes along).
  # In the link's own order they are spread over the whole of .bss.
  section_range(.bss bss bss_end)
  pointer_demo_c_locale(OUTPUT symbols ${NM} --defined-only --print-size ${PROGRAM})
  string(REGEX MATCHALL "[0-9a-f]+ [0-9a-f]+ [bB] [^\n]+" objects "${symbols}")
  file(STRINGS "${ORDER}" order_names)
  set(named 0)
  set(size 0)
  set(reach ${bss})
  foreach(object IN LISTS objects)
    string(REGEX MATCH "^([0-9a-f]+) ([0-9a-f]+) . (.*)$" fields "${object}")
    math(EXPR address "0x${CMAKE_MATCH_1}")
    math(EXPR end "${address} + 0x${CMAKE_MATCH_2}")
    # Thread-local objects are offsets, not addresses: they lie outside .bss.
    if(address LESS bss OR NOT address LESS bss_end OR NOT CMAKE_MATCH_3 IN_LIST order_names)
      continue()
    endif()
    math(EXPR named "${named} + 1")
    math(EXPR size "${size} + 0x${CMAKE_MATCH_2}")
    if(end GREATER reach)
      set(reach ${end})
    endif()
  endforeach()
  if(named EQUAL 0)
    message(FATAL_ERROR "${ORDER} names no object of ${PROGRAM}'s .bss")
  endif()
  math(EXPR spread "${reach} - ${bss}")
  math(EXPR room "${size} + 4096")
  if(spread GREATER room)
    message(FATAL_ERROR "${PROGRAM}: the ${named} objects of .bss that the order names, "
                        "${size} bytes, reach ${spread} bytes into .bss, more than a page beyond "
                        "their size: not laid out first")
  endif()
  message("the ${named} objects of .bss that the order names, ${size} bytes, within the first "
          "${spread} bytes of .bss")
elseif(ROW STREQUAL "SeparateSegments")
  # Each loadable segment on pages of its own, from a page boundary on: a run
  # then faults in no page that holds the end of one segment and the start of
  # the next, whose protections differ (a page of writable data fewer).
  pointer_demo_c_locale(OUTPUT headers ${READELF} --program-headers --wide ${PROGRAM})
  string(REGEX MATCHALL "LOAD +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+"
         loads "${headers}")
  list(LENGTH loads count)
  if(count LESS 2)
    message(FATAL_ERROR "${PROGRAM}: ${count} loadable segment(s)")
  endif()
  set(page 4096)
  set(previous_end -1)
  foreach(load IN LISTS loads)
    string(REGEX REPLACE "LOAD +0x[0-9a-f]+ +(0x[0-9a-f]+) +0x[0-9a-f]+ +0x[0-9a-f]+ +(0x[0-9a-f]+)"
           "\\1;\\2" fields "${load}")
    list(GET fields 0 address)
    list(GET fields 1 size)
    math(EXPR address "${address}")
    math(EXPR first_page "${address} / ${page}")
    math(EXPR offset "${address} % ${page}")
    if(NOT offset EQUAL 0 OR NOT first_page GREATER previous_end)
      message(FATAL_ERROR "${PROGRAM}: a loadable segment at ${address} shares a page "
                          "with the one before it")
    endif()
    math(EXPR previous_end "(${address} + ${size} - 1) / ${page}")
  endforeach()
  message("${count} loadable segments, each on pages of its own")
else()
  message(FATAL_ERROR "no row \"${ROW}\"")
endif()
