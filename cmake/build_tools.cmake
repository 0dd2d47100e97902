# Included before project(): looks for what project() is about to look for
# itself, the compilers and the build program, so that a missing one is named
# by its Debian package, all of them in one line, rather than in CMake's own
# words about the first it trips on. Nothing found here is cached: the next
# configure looks again.
include(${CMAKE_CURRENT_LIST_DIR}/missing_packages.cmake)

function(pointer_demo_check_build_tools)
  set(missing "")
  set(chosen "")
  # The compilers as the preset or the cache name them (a full path, once a
  # configure has found one), else as CMake would look for them.
  set(tools "C++ compiler;CXX;$ENV{CXX};c++")
  if(DEFINED CMAKE_C_COMPILER)
    list(APPEND tools "C compiler;C;$ENV{CC};cc")
  endif()
  while(tools)
    list(POP_FRONT tools what lang from_env fallback)
    set(name "${CMAKE_${lang}_COMPILER}")
    if(name STREQUAL "")
      set(name "${from_env}")
    endif()
    if(name STREQUAL "")
      set(name "${fallback}")
    endif()
    find_program(found NAMES "${name}" NO_CACHE)
    if(NOT found)
      get_filename_component(program "${name}" NAME)
      if(program MATCHES "^clang")
        set(package clang)
      elseif(program MATCHES "^(c|g)\\+\\+")
        set(package g++)
      else()
        set(package gcc)
      endif()
      list(APPEND missing "the ${what} ${program}:${package}")
      if(IS_ABSOLUTE "${name}")
        list(APPEND chosen "${name}")
      endif()
    endif()
    unset(found)
  endwhile()

  if(CMAKE_GENERATOR MATCHES "^Ninja")
    if(CMAKE_MAKE_PROGRAM)
      find_program(found NAMES "${CMAKE_MAKE_PROGRAM}" NO_CACHE)
    else()
      find_program(found NAMES ninja-build ninja samu NO_CACHE)
    endif()
    if(NOT found)
      list(APPEND missing "ninja:ninja-build")
      if(CMAKE_MAKE_PROGRAM)
        list(APPEND chosen "${CMAKE_MAKE_PROGRAM}")
      endif()
    endif()
  endif()

  if(missing)
    pointer_demo_missing_packages(line "the build needs" "${missing}")
    if(chosen)
      # A path that an earlier configure chose stays this folder's choice
      # until the folder starts again.
      list(JOIN chosen " and " chosen)
      get_filename_component(preset "${CMAKE_BINARY_DIR}" NAME)
      if(CMAKE_BINARY_DIR STREQUAL "${CMAKE_SOURCE_DIR}/build/${preset}")
        set(again "cmake --fresh --preset ${preset}")
      else()
        set(again "cmake --fresh -S '${CMAKE_SOURCE_DIR}' -B '${CMAKE_BINARY_DIR}'")
      endif()
      string(APPEND line "\n(an earlier configure chose ${chosen}; to choose again: ${again})")
    endif()
    # Indented, each line is printed as it is, not wrapped.
    string(REPLACE "\n" "\n " line " ${line}")
    message(FATAL_ERROR "${line}")
  endif()

  # A configure that failed in project() may have cached what it made of a
  # compiler that it never ran, such as an unknown executable format, which
  # would spoil every later configure of this folder: without the compiler's
  # record, project() works it all out again.
  if(NOT EXISTS "${CMAKE_BINARY_DIR}/CMakeFiles/${CMAKE_VERSION}/CMakeCXXCompiler.cmake")
    unset(CMAKE_EXECUTABLE_FORMAT CACHE)
  endif()
endfunction()

pointer_demo_check_build_tools()
