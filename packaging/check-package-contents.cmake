# cmake -DPACKAGE=FILE [-DDEBUG_PACKAGE=FILE] -P check-package-contents.cmake
#
# What every pointer-demo package must be, the one place that says so: it
# holds the program, stripped, printing the report (../report.txt) and, on a
# failed write, the line the manual's DIAGNOSTICS gives, with the Depends
# that a program needing shared libraries must have; its manual page; its
# copyright and licence files; every entry 0755, 0644 or a link, owned by
# 0/0, and what the README runs (the program, the tarball's source/relink)
# 0755. A .deb's description shows the report. DEBUG_PACKAGE, the .deb's
# -dbgsym, must hold the program's debug information, compressed, filed under
# its build-id, name that build-id in its Build-Ids and depend on the .deb's
# very version. Fails naming every fault found. The deb and tarball
# workflows run it on every package before it is put where the README names
# it; run by hand, it checks any package.
cmake_minimum_required(VERSION 3.25)
if(NOT PACKAGE)
  # Indented, the line is printed as it is.
  message(FATAL_ERROR "Usage:\n  cmake -DPACKAGE=FILE [-DDEBUG_PACKAGE=FILE] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
find_program(READELF readelf REQUIRED)
find_program(AR ar REQUIRED)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../report.txt" report)
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../report.txt" report_lines)
set(problems "")

# The packages are unpacked in a folder of this run's own, made by mktemp
# (mkdtemp): a name no one can know or make before, private to its owner, so
# that no path someone else made is followed, and two checks at once never
# share one, in a folder where no other user can put one in its place. Every
# way out of the check removes it.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/temp_dir.cmake")
pointer_demo_temp_dir(tmp)
execute_process(COMMAND mktemp -d -p "${tmp}" pointer-demo-check.XXXXXXXXXX OUTPUT_VARIABLE tree
                RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${tree}")
  message(FATAL_ERROR "mktemp -d -p ${tmp} failed (${status}): ${error}")
endif()
# fail(MESSAGE...): the check cannot go on.
macro(fail)
  file(REMOVE_RECURSE "${tree}")
  message(FATAL_ERROR ${ARGN})
endmacro()

# tool(OUT COMMAND...): COMMAND's output, in the C locale, which is the one
# whose words are matched here.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake")
function(tool out)
  pointer_demo_c_locale(OUTPUT output FAILED why ${ARGN})
  if(why)
    fail("${why}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

get_filename_component(name "${PACKAGE}" NAME)

# A .deb is read as the ar archive it is, with binutils' ar and tar, which
# reads any of its members' compressions: what it holds and says is the
# package's own, whatever tool made it.
# deb_member(OUT PACKAGE PART): the file into which PACKAGE's member
# PART.tar(.xz, .gz, ...) was taken out.
function(deb_member out package part)
  tool(members "${AR}" t "${package}")
  if(NOT members MATCHES "(^|\n)(${part}\\.tar(\\.[a-z]+)?)\n")
    fail("${package} is no .deb: it has no ${part}.tar member")
  endif()
  set(member "${CMAKE_MATCH_2}")
  string(SHA1 key "${package}")
  set(file "${tree}/members/${key}-${member}")
  file(MAKE_DIRECTORY "${tree}/members")
  execute_process(COMMAND "${AR}" p "${package}" "${member}" OUTPUT_FILE "${file}"
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    fail("${package}: its ${member} cannot be read: ${error}")
  endif()
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# field(OUT PACKAGE NAME): the control field NAME of the .deb PACKAGE, its
# continuation lines as they are; empty where it has none.
function(field out package name)
  deb_member(control "${package}" control)
  file(MAKE_DIRECTORY "${control}.d")
  tool(ignored tar -xf "${control}" -C "${control}.d" ./control)
  file(READ "${control}.d/control" fields)
  string(REGEX MATCH "(^|\n)${name}: ([^\n]*(\n[ \t][^\n]*)*)" found "${fields}")
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# unpack(PACKAGE DIR): PACKAGE's files in DIR, and each entry that is not
# 0755, 0644 or a link owned by 0/0 named as a problem.
function(unpack package dir)
  # Unpacked once, tar listing each entry as it goes.
  set(untar ${CMAKE_COMMAND} -E env LC_ALL=C tar -xvv --numeric-owner -C "${dir}")
  if(package MATCHES [[\.deb$]])
    deb_member(data "${package}" data)
    execute_process(COMMAND ${untar} -f "${data}"
                    OUTPUT_VARIABLE listing RESULTS_VARIABLE statuses ERROR_VARIABLE error)
    set(statuses "${statuses};0")
  else()
    execute_process(COMMAND gzip -dc "${package}" COMMAND ${untar}
                    OUTPUT_VARIABLE listing RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  endif()
  if(NOT statuses STREQUAL "0;0")
    fail("${package} cannot be unpacked: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" entries "${listing}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx) 0/0 ")
      list(APPEND problems "${package} holds an entry of another mode or owner: ${entry}")
    elseif(NOT entry MATCHES "^-rwxr-xr-x " AND entry MATCHES "(bin/pointer-demo|source/relink)$")
      list(APPEND problems "its ${CMAKE_MATCH_1} is not 0755 and does not run as the README names "
                           "it: ${entry}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

unpack("${PACKAGE}" "${tree}")
if(PACKAGE MATCHES [[\.deb$]])
  set(top "${tree}")
  set(prefix usr/)
  set(texts copyright changelog.Debian.gz changelog.gz)
  field(description "${PACKAGE}" Description)
  foreach(line IN LISTS report_lines)
    string(FIND "${description}" "\n   ${line}\n" at)
    if(at EQUAL -1)
      list(APPEND problems "its Description does not show the report's line \"${line}\"")
    endif()
  endforeach()
else()
  # One folder, named as the tarball is.
  string(REGEX REPLACE [[\.tar\.gz$]] "" top "${name}")
  set(top "${tree}/${top}")
  set(prefix "")
  set(texts LICENSE THIRD-PARTY changelog.gz licenses/GPL-3 licenses/LGPL-2.1
            licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1 licenses/gcc.copyright
            licenses/glibc.copyright source/main.cpp source/relink)
  # And every licence that THIRD-PARTY cites, which depends on the C++
  # library linked (GPL-2 for libstdc++'s demangler, LLVM's for libc++).
  set(note "${top}/share/doc/pointer-demo/THIRD-PARTY")
  if(EXISTS "${note}")
    file(READ "${note}" note)
    string(REGEX MATCHALL "\\(licenses/[^) ]+\\)" cited "${note}")
    list(TRANSFORM cited REPLACE "^\\((.*)\\)$" "\\1")
    list(APPEND texts ${cited})
    list(REMOVE_DUPLICATES texts)
  endif()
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
  # A failed write: the line the manual's DIAGNOSTICS shows (REASON standing
  # for the system's words) and exit status 1.
  set(manual "${top}/${prefix}share/man/man1/pointer-demo.1.gz")
  if(EXISTS "${manual}")
    tool(page gzip -dc "${manual}")
    string(REGEX MATCH "\n\\.SH DIAGNOSTICS\n[^\n]*\n\\.PP\n\\.RS\n\\.EX\n([^\n]*)\n" found "${page}")
    string(REPLACE "\\-" "-" documented "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${top}/${program}" OUTPUT_FILE /dev/full
                    RESULT_VARIABLE status ERROR_VARIABLE error)
    string(REGEX REPLACE "REASON$" "" lead "${documented}")
    string(FIND "${error}" "${lead}" at)
    string(REGEX MATCHALL "\n" lines "${error}")
    if(NOT documented MATCHES "REASON$" OR NOT at EQUAL 0 OR NOT lines STREQUAL "\n"
       OR NOT error MATCHES ".: [^\n]+\n$" OR NOT status STREQUAL "1")
      string(CONCAT problem "its manual's DIAGNOSTICS gives \"${documented}\"; on a full disk "
                            "its ${program} wrote \"${error}\" (exit ${status})")
      list(APPEND problems "${problem}")
    endif()
  endif()
  tool(headers "${READELF}" --wide --notes --section-headers --dynamic "${top}/${program}")
  if(headers MATCHES "\\.symtab|\\.debug_")
    list(APPEND problems "its ${program} is not stripped")
  endif()
  if(headers MATCHES "\\(NEEDED\\)" AND PACKAGE MATCHES [[\.deb$]])
    field(depends "${PACKAGE}" Depends)
    string(STRIP "${depends}" depends)
    if(depends STREQUAL "")
      list(APPEND problems "its ${program} needs shared libraries, and it has no Depends")
    endif()
  endif()
  string(REGEX MATCH "Build ID: (([0-9a-f][0-9a-f])([0-9a-f]+))" build_id "${headers}")
  set(build_id "${CMAKE_MATCH_1}")
  set(debug_file "usr/lib/debug/.build-id/${CMAKE_MATCH_2}/${CMAKE_MATCH_3}.debug")
endif()

if(DEBUG_PACKAGE)
  file(MAKE_DIRECTORY "${tree}/debug")
  unpack("${DEBUG_PACKAGE}" "${tree}/debug")
  # Found by its build-id, and installed only beside the very program it
  # describes.
  field(version "${PACKAGE}" Version)
  field(ids "${DEBUG_PACKAGE}" Build-Ids)
  field(depends "${DEBUG_PACKAGE}" Depends)
  string(REPLACE " " ";" ids "${ids}")
  if(build_id AND NOT build_id IN_LIST ids)
    list(APPEND problems "${DEBUG_PACKAGE}'s Build-Ids do not name the program's build-id ${build_id}")
  endif()
  string(REPLACE ", " ";" depends "${depends}")
  if(NOT "pointer-demo (= ${version})" IN_LIST depends)
    list(APPEND problems "${DEBUG_PACKAGE} does not depend on pointer-demo (= ${version})")
  endif()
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
