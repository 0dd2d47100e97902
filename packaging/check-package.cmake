# cmake -DPACKAGE=FILE [-DDEBUG_PACKAGE=FILE] -P check-package.cmake
#
# Fails, naming what is wrong, unless PACKAGE (a pointer-demo .deb or
# tarball) holds the program, stripped, printing the report; its manual page;
# and its copyright and licence files. DEBUG_PACKAGE, the .deb's -dbgsym, must
# hold the debug information for that program's build-id. cpack runs it on
# every package it makes; run by hand, it checks any package.
cmake_minimum_required(VERSION 3.25)
find_program(READELF readelf REQUIRED)
set(report "Double Value before : 1.5\nDouble Value after : 1.5\n")
set(problems "")

get_filename_component(name "${PACKAGE}" NAME)
string(SHA1 key "${PACKAGE}")
set(tree "/tmp/pointer-demo-check-${key}")
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" MATCHES "[][*?]")
  set(tree "$ENV{TMPDIR}/pointer-demo-check-${key}")
endif()
file(REMOVE_RECURSE "${tree}")
file(MAKE_DIRECTORY "${tree}")

function(unpack package dir)
  if(package MATCHES [[\.deb$]])
    set(command dpkg-deb --extract "${package}" "${dir}")
  else()
    set(command tar -xf "${package}" -C "${dir}")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${package} cannot be unpacked: ${error}")
  endif()
endfunction()

unpack("${PACKAGE}" "${tree}")
if(PACKAGE MATCHES [[\.deb$]])
  set(top "${tree}")
  set(prefix usr/)
  set(texts copyright changelog.Debian.gz changelog.gz)
else()
  # One folder, named as the tarball is.
  string(REGEX REPLACE [[\.tar\.gz$]] "" top "${name}")
  set(top "${tree}/${top}")
  set(prefix "")
  set(texts LICENSE THIRD-PARTY changelog.gz licenses/GPL-2 licenses/GPL-3 licenses/LGPL-2.1
            licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1 licenses/gcc.copyright
            licenses/glibc.copyright source/main.cpp source/relink)
endif()
set(program "${prefix}bin/pointer-demo")
list(TRANSFORM texts PREPEND "${prefix}share/doc/pointer-demo/")
foreach(file IN LISTS program texts ITEMS "${prefix}share/man/man1/pointer-demo.1.gz")
  if(NOT EXISTS "${top}/${file}" OR IS_DIRECTORY "${top}/${file}")
    list(APPEND problems "it lacks ${file}")
  endif()
endforeach()

if(EXISTS "${top}/${program}")
  execute_process(COMMAND "${top}/${program}" OUTPUT_VARIABLE output RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT output STREQUAL report OR NOT status STREQUAL "0")
    string(CONCAT problem "its ${program} does not print the report (exit ${status}, "
                          "stdout \"${output}\", stderr \"${error}\")")
    list(APPEND problems "${problem}")
  endif()
  execute_process(COMMAND "${READELF}" --wide --notes --section-headers "${top}/${program}"
                  OUTPUT_VARIABLE headers)
  if(headers MATCHES "\\.symtab|\\.debug_")
    list(APPEND problems "its ${program} is not stripped")
  endif()
  string(REGEX MATCH "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)" build_id "${headers}")
  set(debug_file "usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
endif()

if(DEBUG_PACKAGE)
  file(MAKE_DIRECTORY "${tree}/debug")
  unpack("${DEBUG_PACKAGE}" "${tree}/debug")
  if(NOT build_id)
    list(APPEND problems "its program has no build-id, by which ${DEBUG_PACKAGE} is found")
  elseif(NOT EXISTS "${tree}/debug/${debug_file}")
    list(APPEND problems "${DEBUG_PACKAGE} lacks ${debug_file}, the program's debug information")
  else()
    # Its program headers are the program's, with nothing behind them:
    # readelf's complaint about that is no news.
    execute_process(COMMAND "${READELF}" --wide --section-headers "${tree}/debug/${debug_file}"
                    OUTPUT_VARIABLE headers ERROR_QUIET)
    if(NOT headers MATCHES "\\.debug_info")
      list(APPEND problems "${DEBUG_PACKAGE}: ${debug_file} holds no debug information")
    endif()
  endif()
endif()
file(REMOVE_RECURSE "${tree}")

if(problems)
  list(JOIN problems ";\n  " problems)
  message(FATAL_ERROR "${PACKAGE} is not fit to ship:\n  ${problems}")
endif()
message(STATUS "Checked ${name}: the program prints the report; manual, licences present")
