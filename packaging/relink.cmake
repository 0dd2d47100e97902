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
# The tools it calls, each with the Debian package that gives it.
set(needs "${compiler}:g++" "${strip}:binutils")
if(compiler MATCHES "clang")
  set(needs "${compiler}:clang" "${strip}:binutils")
endif()
if(link_flags MATCHES "(^|;)-fuse-ld=lld(;|$)")
  list(APPEND needs "ld.lld:lld")
endif()
# The C++ library's archives, where the link names them (libc++'s), each
# with its package: files, not commands.
set(files "")
foreach(library IN LISTS libraries)
  if(library MATCHES "/libc\\+\\+abi\\.a$")
    list(APPEND files "${library}:libc++abi-dev")
  elseif(library MATCHES "/libc\\+\\+\\.a$")
    list(APPEND files "${library}:libc++-dev")
  endif()
endforeach()
set(packages "")
foreach(need IN LISTS needs files)
  string(REGEX REPLACE "^.*:" "" package "${need}")
  list(APPEND packages "${package}")
endforeach()
list(JOIN packages " " packages)
list(JOIN needs " " needs)
list(JOIN files " " files)
quote(compile_words "${compiler}" ${compile_flags})
quote(link_words "${compiler}" ${link_flags})
quote(strip_words "${strip}" ${pointer_demo_strip_flags})
file(WRITE "${OUT}" "#!/bin/sh
# Builds pointer-demo again from main.cpp beside this script, with the flags
# and the link of bin/pointer-demo, and strips it as that was stripped: with
# the same C and C++ libraries the result is bin/pointer-demo byte for byte,
# with a changed one it is that program but for the library. It writes
# ./pointer-demo in the current folder, or the file its argument names; with
# no argument, never into the documentation's folder where it lies.
set -eu
here=\$(cd \"\$(dirname \"\$0\")\" && pwd)
echo \"relink: needs the Debian packages ${packages}\"
missing=
for need in ${needs}; do
  command -v \"\${need%%:*}\" >/dev/null 2>&1 || missing=\"\$missing \${need#*:}\"
done
for need in ${files}; do
  [ -e \"\${need%%:*}\" ] || missing=\"\$missing \${need#*:}\"
done
if [ -n \"\$missing\" ]; then
  echo \"relink: missing:\$missing; install them with: sudo apt-get install\$missing\" >&2
  exit 1
fi
if [ \$# -eq 0 ]; then
  case \$PWD/ in
    \"\${here%/*}\"/*)
      echo \"relink: the current folder is the documentation's (\${here%/*});\" \\
           \"run it from a folder of your own, or name the file to write: \$0 FILE\" >&2
      exit 1 ;;
  esac
fi
out=\${1:-pointer-demo}
case \$out in /*) ;; *) out=\$PWD/\$out ;; esac
echo \"relink: building \$here/main.cpp into \$out\"
cd \"\$here\"
scratch=\$(mktemp -d)
trap 'rm -rf \"\$scratch\"' EXIT
${compile_words} -c main.cpp -o \"\$scratch/main.o\"
${link_words} \"\$scratch/main.o\" ${library_words}-o \"\$out\"
${strip_words} \"\$out\"
echo \"relink: wrote \$out\"
")
