# cmake -DPACKAGE=FILE [-DDEBUG_PACKAGE=FILE] -P check-package.cmake
#
# What every pointer-demo package must be, the one place that says so: it
# holds the program, stripped, printing the report (../report.txt), with the
# Depends that a program needing shared libraries must have; its manual
# page; its copyright and licence files; every entry 0755, 0644 or a link,
# owned by 0/0. DEBUG_PACKAGE, the .deb's -dbgsym, must hold the program's
# debug information, compressed, filed under its build-id. Fails naming
# every fault found. cpack runs it on every package before it is put where
# the README names it; run by hand, it checks any package.
cmake_minimum_required(VERSION 3.25)
if(NOT PACKAGE)
  # Indented, the line is printed as it is.
  message(FATAL_ERROR "Usage:\n  cmake -DPACKAGE=FILE [-DDEBUG_PACKAGE=FILE] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
find_program(READELF readelf REQUIRED)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../report.txt" report)
set(problems "")

# tool(OUT COMMAND...): COMMAND's output, in the C locale, which is the one
# whose words are matched here.
function(tool out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${ARGN} OUTPUT_VARIABLE output
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}): ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

get_filename_component(name "${PACKAGE}" NAME)
string(SHA1 key "${PACKAGE}")
set(tree "/tmp/pointer-demo-check-${key}")
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" MATCHES "[][*?]")
  set(tree "$ENV{TMPDIR}/pointer-demo-check-${key}")
endif()
file(REMOVE_RECURSE "${tree}")
file(MAKE_DIRECTORY "${tree}")

# unpack(PACKAGE DIR): PACKAGE's files in DIR, and each entry that is not
# 0755, 0644 or a link owned by 0/0 named as a problem.
function(unpack package dir)
  if(package MATCHES [[\.deb$]])
    set(data dpkg-deb --fsys-tarfile "${package}")
  else()
    set(data gzip -dc "${package}")
  endif()
  # Unpacked once, tar listing each entry as it goes.
  execute_process(COMMAND ${data}
                  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C tar -xvv --numeric-owner -C "${dir}"
                  OUTPUT_VARIABLE listing RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "${package} cannot be unpacked: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" entries "${listing}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx) 0/0 ")
      list(APPEND problems "${package} holds an entry of another mode or owner: ${entry}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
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
    # Each on one line, beside the other, line feeds shown as \n.
    foreach(text IN ITEMS report output error)
      string(REPLACE "\n" "\\n" "shown_${text}" "${${text}}")
    endforeach()
    string(CONCAT problem "its ${program} does not print the report:\n"
                          "    expected exit 0, stdout \"${shown_report}\"\n"
                          "    it gave  exit ${status}, stdout \"${shown_output}\", "
                          "stderr \"${shown_error}\"")
    list(APPEND problems "${problem}")
  endif()
  tool(headers "${READELF}" --wide --notes --section-headers --dynamic "${top}/${program}")
  if(headers MATCHES "\\.symtab|\\.debug_")
    list(APPEND problems "its ${program} is not stripped")
  endif()
  if(headers MATCHES "\\(NEEDED\\)" AND PACKAGE MATCHES [[\.deb$]])
    tool(depends dpkg-deb --field "${PACKAGE}" Depends)
    string(STRIP "${depends}" depends)
    if(depends STREQUAL "")
      list(APPEND problems "its ${program} needs shared libraries, and it has no Depends")
    endif()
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
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${READELF}" --wide --section-headers
                            "${tree}/debug/${debug_file}" OUTPUT_VARIABLE headers ERROR_QUIET)
    if(NOT headers MATCHES "\\.debug_info")
      list(APPEND problems "${DEBUG_PACKAGE}: ${debug_file} holds no debug information")
    endif()
    # Compressed, as Debian ships it: the column before the last three
    # numbers holds a section's flags, C for compressed.
    string(REGEX MATCHALL "\\.debug_[a-z_]+ +PROGBITS [^\n]*" sections "${headers}")
    foreach(section IN LISTS sections)
      if(NOT section MATCHES " [A-Z]*C[A-Z]* +[0-9]+ +[0-9]+ +[0-9]+$")
        string(REGEX REPLACE " .*" "" section "${section}")
        list(APPEND problems "${DEBUG_PACKAGE}: ${debug_file}'s ${section} is not compressed")
      endif()
    endforeach()
  endif()
endif()
file(REMOVE_RECURSE "${tree}")

if(problems)
  list(JOIN problems ";\n  " problems)
  message(FATAL_ERROR "${PACKAGE} is not fit to ship:\n  ${problems}")
endif()
message(STATUS "Checked ${name}: the program prints the report; manual, licences present")
