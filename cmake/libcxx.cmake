# pointer_demo_find_libcxx(OUT MISSING): where Debian's libc++-dev and
# libc++abi-dev are installed and g++ can link a static PIE with them, OUT is
# the list of what the link takes: the headers' folder, then libc++.a and
# libc++abi.a; else OUT is empty and MISSING lists what is not installed, as
# WHAT:PACKAGE entries for pointer_demo_missing_packages (empty where the
# packages are there but the trial link failed).
#
# libc++ starts in far fewer instructions than libstdc++, whose locale
# builds every facet at start-up. The headers and the archives are taken
# from one folder of LLVM's, so that they are always of one version. g++
# keeps building the program, and so keeps glibc's fortified snprintf, which
# glibc gives clang's C++ no form of.
include(CheckCXXSourceCompiles)

function(pointer_demo_find_libcxx out missing_out)
  set(${out} "" PARENT_SCOPE)
  set(missing "")
  pointer_demo_compiler_file(libcxx libc++.a)
  if(libcxx)
    # The multiarch name is a link into LLVM's own lib folder, which also
    # holds libc++abi.a; the headers lie beside it, in include/c++/v1.
    file(REAL_PATH "${libcxx}" libcxx)
    get_filename_component(lib_dir "${libcxx}" DIRECTORY)
    get_filename_component(headers "${lib_dir}/../include/c++/v1" ABSOLUTE)
    set(libcxxabi "${lib_dir}/libc++abi.a")
    if(NOT EXISTS "${headers}/iostream")
      list(APPEND missing "libc++:libc++-dev")
    endif()
    if(NOT EXISTS "${libcxxabi}")
      list(APPEND missing "libc++abi:libc++abi-dev")
    endif()
  else()
    list(APPEND missing "libc++:libc++-dev")
    # libc++abi-dev's link in the multiarch folder, without libc++'s.
    pointer_demo_compiler_file(libcxxabi libc++abi.so)
    if(NOT libcxxabi)
      list(APPEND missing "libc++abi:libc++abi-dev")
    endif()
  endif()
  set(${missing_out} "${missing}" PARENT_SCOPE)
  if(missing)
    return()
  endif()

  # A trial link, as the program's: a libc++ that this g++ cannot build
  # with leaves the program on libstdc++.
  unset(POINTER_DEMO_LINKS_LIBCXX CACHE)
  set(CMAKE_REQUIRED_FLAGS "-nostdinc++ -isystem ${headers} -fPIE")
  pointer_demo_libcxx_link(CMAKE_REQUIRED_LINK_OPTIONS CMAKE_REQUIRED_LIBRARIES
                           "${libcxx}" "${libcxxabi}")
  list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <iostream>
int main() { std::cout << 1.5 << std::endl; }" POINTER_DEMO_LINKS_LIBCXX)
  if(POINTER_DEMO_LINKS_LIBCXX)
    set(${out} "${headers};${libcxx};${libcxxabi}" PARENT_SCOPE)
  endif()
endfunction()

# pointer_demo_compiler_file(OUT NAME): the file NAME where the compiler
# finds it (it searches Debian's multiarch folder), else empty.
function(pointer_demo_compiler_file out name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_CXX_COMPILER}
                          -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# pointer_demo_libcxx_link(OPTIONS LIBRARIES LIBCXX LIBCXXABI): the link's
# options and, after the objects, its libraries: g++'s own list of a static
# link with libc++ and libc++abi for libstdc++ (GCC 12 has no -nostdlib++).
# libgcc_eh is the unwinder, as with libstdc++.
function(pointer_demo_libcxx_link options_out libraries_out libcxx libcxxabi)
  set(${options_out} -nodefaultlibs PARENT_SCOPE)
  set(${libraries_out} "${libcxx}" "${libcxxabi}" -lm -Wl,--start-group -lgcc -lgcc_eh -lc
                       -Wl,--end-group PARENT_SCOPE)
endfunction()
