# Writes OUT, a shell script that builds bin/pointer-demo again from the
# source installed beside it, with the flags and the link the program was
# built with (FLAGS, which file(GENERATE) wrote from the target), and strips
# it as the install did. FILES are the project's files that the link reads;
# they are named as they lie beside the script.
include("${FLAGS}")
include("${CMAKE_CURRENT_LIST_DIR}/policy-strip.cmake")

# The words of ARGN for the shell, each in single quotes.
function(quote out)
  set(words "")
  foreach(word IN LISTS ARGN)
    string(REPLACE "'" "'\\''" word "${word}")
    list(APPEND words "'${word}'")
  endforeach()
  list(JOIN words " " words)
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The flags in ARGN as the compiler driver takes them, the project's files
# named as they lie beside the script.
function(flags out)
  set(result "")
  foreach(flag IN LISTS ARGN)
    # CMake's own spelling of an option for the linker.
    string(REGEX REPLACE "^LINKER:" "-Wl," flag "${flag}")
    foreach(file IN LISTS FILES)
      get_filename_component(name "${file}" NAME)
      string(REPLACE "${file}" "${name}" flag "${flag}")
    endforeach()
    # The link's map is for the build, which notes the libraries from it.
    if(NOT flag STREQUAL "" AND NOT flag MATCHES "^-Wl,-Map=")
      list(APPEND result "${flag}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

flags(compile_flags ${compile})
flags(link_flags ${link})
# The libraries that the link names itself (libc++'s), after the object.
quote(library_words ${libraries})
if(NOT library_words STREQUAL "")
  string(APPEND library_words " ")
endif()
get_filename_component(compiler "${compiler}" NAME)
get_filename_component(strip "${strip}" NAME)
quote(compile_words "${compiler}" ${compile_flags})
quote(link_words "${compiler}" ${link_flags})
quote(strip_words "${strip}" ${pointer_demo_strip_flags})
file(WRITE "${OUT}" "#!/bin/sh
# Builds pointer-demo again from main.cpp beside this script, with the flags
# and the link of bin/pointer-demo, and strips it as that was stripped: with
# the same C and C++ libraries the result is bin/pointer-demo byte for byte,
# with a changed one it is that program but for the library. It writes
# ./pointer-demo, or the file its argument names.
set -eu
out=\${1:-pointer-demo}
case \$out in /*) ;; *) out=\$PWD/\$out ;; esac
cd \"\$(dirname \"\$0\")\"
scratch=\$(mktemp -d)
trap 'rm -rf \"\$scratch\"' EXIT
${compile_words} -c main.cpp -o \"\$scratch/main.o\"
${link_words} \"\$scratch/main.o\" ${library_words}-o \"\$out\"
${strip_words} \"\$out\"
")
