# Writes, into OUT, the note on the library code in the static program and
# the licences that code needs. MAP is the linker's map of the link that just
# ran; the Debian packages that own the files it names, and their versions,
# are asked of dpkg now, right after that link. The project's own inputs,
# under SOURCE_DIR and BUILD_DIR, are left out.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake")

# lld's map gives each input section that the program kept, in its "In"
# column as "FILE:(SECTION)" or "ARCHIVE(MEMBER):(SECTION)", so it names the
# files that code came from; GNU ld's, without lld, has a "LOAD FILE" line
# for each file the link read. Relative names are the link's own, made in
# BUILD_DIR. A "[" in a line would stop CMake's list from splitting there, so
# it travels as a control character.
set(lld_section "^ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9]+         ([^ <].*):\\([^)]*\\)$")
file(STRINGS "${MAP}" lines REGEX "${lld_section}|^LOAD ")
string(ASCII 1 bracket)
string(REPLACE "[" "${bracket}" lines "${lines}")
file(REAL_PATH "${SOURCE_DIR}" source_dir)
file(REAL_PATH "${BUILD_DIR}" build_dir)
set(paths "")
foreach(line IN LISTS lines)
  string(REPLACE "${bracket}" "[" line "${line}")
  if(line MATCHES "${lld_section}")
    string(REGEX REPLACE "\\([^()]*\\)$" "" input "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE "^LOAD " "" input "${line}")
  endif()
  file(REAL_PATH "${input}" path BASE_DIRECTORY "${build_dir}")
  string(FIND "${path}" "${build_dir}/" in_build)
  string(FIND "${path}" "${source_dir}/" in_source)
  if(NOT in_build EQUAL 0 AND NOT in_source EQUAL 0)
    list(APPEND paths "${path}")
  endif()
endforeach()
if(NOT paths)
  message(FATAL_ERROR "${MAP} names no library file: is it a linker's map?")
endif()
list(REMOVE_DUPLICATES paths)
list(SORT paths)

# "package:arch: /path" for each file; an error for a file no package owns.
pointer_demo_c_locale(OUTPUT owners dpkg-query --search ${paths})
string(REGEX MATCHALL "[^\n]+" owners "${owners}")
set(sources "")
list(FILTER owners INCLUDE REGEX "^[^ ]+: /")
foreach(line IN LISTS owners)
  string(REGEX REPLACE "(:[a-z0-9]+)?: .*" "" package "${line}")
  string(REGEX REPLACE "^[^ ]+: " "" path "${line}")
  pointer_demo_c_locale(OUTPUT source dpkg-query --show
                        "--showformat=\${source:Package} \${source:Version}" ${package})
  string(REGEX REPLACE " .*" "" name "${source}")
  list(APPEND sources "${source}")
  get_filename_component(file "${path}" NAME)
  list(APPEND "files_${name}" "${file}")
  set("copyright_${name}" "/usr/share/doc/${package}/copyright")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

# The note speaks of the C library, of GCC's run-time libraries and of
# LLVM's C++ library, under the names below; a source package it does not
# know of needs its licence added first.
set(linked "")
set(cxx_library libstdc++)
file(MAKE_DIRECTORY "${OUT}/licenses")
foreach(source IN LISTS sources)
  string(REGEX REPLACE " .*" "" name "${source}")
  string(REGEX REPLACE "^[^ ]* " "" version "${source}")
  if(name STREQUAL "glibc")
    set(license glibc)
  elseif(name MATCHES "^gcc-[0-9]+$")
    set(license gcc)
  elseif(name MATCHES "^llvm-toolchain-[0-9]+$")
    set(license llvm)
    set(cxx_library libc++)
  else()
    message(FATAL_ERROR "${name} ${version} is linked into pointer-demo, "
                        "but packaging/THIRD-PARTY.in does not give its licence")
  endif()
  list(REMOVE_DUPLICATES "files_${name}")
  list(JOIN "files_${name}" ", " files)
  string(APPEND linked "  ${name} ${version}\n    apt-get source ${name}=${version}\n"
                       "    linked from: ${files}\n")
  file(COPY_FILE "${copyright_${name}}" "${OUT}/licenses/${license}.copyright")
endforeach()
# The template's lines marked "{libstdc++} " or "{libc++} " are for the
# program linked with that C++ library only.
file(READ "${TEMPLATE}" note)
set(other libc\\+\\+)
if(cxx_library STREQUAL "libc++")
  set(other libstdc\\+\\+)
endif()
string(REGEX REPLACE "\n\\{${other}\\}[^\n]*" "" note "${note}")
string(REGEX REPLACE "\n\\{[a-z+]+\\} ?" "\n" note "${note}")
string(CONFIGURE "${note}" note @ONLY)
file(WRITE "${OUT}/THIRD-PARTY" "${note}")

set(texts GPL-3 LGPL-2.1)
if(cxx_library STREQUAL "libc++")
  list(APPEND texts Apache-2.0)
  # LLVM's copyright file holds the exceptions' full text.
  file(READ "${OUT}/licenses/llvm.copyright" llvm)
  set(heading " ---- LLVM Exceptions to the Apache 2.0 License ----\n")
  if(NOT llvm MATCHES "${heading}( \\.\n [^\n]+\n( [^.\n][^\n]*\n)*)+")
    message(FATAL_ERROR "${OUT}/licenses/llvm.copyright does not hold the LLVM Exceptions")
  endif()
  # The copyright file's paragraph, its indentation and " ." lines undone.
  string(REGEX REPLACE "\n \\.\n" "\n\n" exceptions "\n${CMAKE_MATCH_0}")
  string(REGEX REPLACE "\n " "\n" exceptions "${exceptions}")
  string(STRIP "${exceptions}" exceptions)
  file(WRITE "${OUT}/licenses/LLVM-EXCEPTION" "${exceptions}\n")
else()
  list(APPEND texts GPL-2)
endif()
foreach(text IN LISTS texts)
  file(COPY_FILE "/usr/share/common-licenses/${text}" "${OUT}/licenses/${text}")
endforeach()
# GCC's copyright file holds the exception's full text.
file(READ "${OUT}/licenses/gcc.copyright" gcc)
if(NOT gcc MATCHES "GCC RUNTIME LIBRARY EXCEPTION\n.*requirements of the license of GCC\\.\n")
  message(FATAL_ERROR "${copyright_gcc} does not hold the GCC Runtime Library Exception")
endif()
file(WRITE "${OUT}/licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1" "${CMAKE_MATCH_0}")
