# Included by CMakeLists.txt: what the static program's library code needs
# to travel with it (third_party: the note first, then the licences), and its
# relink kit (relink, and the project's link_files it reads).

# The static binary holds code of the C and C++ libraries, which must travel
# with their licences and a note of where their source is. The linker's map
# names the files the program's code came from, so the note names the versions
# really linked; and the program is linked again whenever one of those
# libraries changes. A map, not a dependency file: CMake 3.27 and later give
# the linker a --dependency-file of their own after the project's, and the
# last one wins.
if(pointer_demo_static_pie)
  set(link_map ${CMAKE_CURRENT_BINARY_DIR}/pointer-demo.map)
  target_link_options(pointer-demo PRIVATE LINKER:-Map=${link_map})
  foreach(library IN ITEMS libstdc++.a libm.a libgcc.a libgcc_eh.a libc.a)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_CXX_COMPILER}
                            -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}")
      set_property(TARGET pointer-demo APPEND PROPERTY LINK_DEPENDS ${path})
    endif()
  endforeach()
  set(third_party THIRD-PARTY licenses/GPL-3 licenses/LGPL-2.1
      licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1 licenses/gcc.copyright licenses/glibc.copyright)
  if(pointer_demo_cxx_library STREQUAL "libc++")
    list(APPEND third_party licenses/Apache-2.0 licenses/LLVM-EXCEPTION licenses/llvm.copyright)
  else()
    list(INSERT third_party 1 licenses/GPL-2)
  endif()
  list(TRANSFORM third_party PREPEND ${CMAKE_CURRENT_BINARY_DIR}/)
  add_custom_command(OUTPUT ${third_party}
                     COMMAND ${CMAKE_COMMAND} -DMAP=${link_map}
                             -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                             -DOUT=${CMAKE_CURRENT_BINARY_DIR}
                             -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/THIRD-PARTY.in
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/third-party.cmake
                     DEPENDS pointer-demo third-party.cmake THIRD-PARTY.in
                     VERBATIM)
  add_custom_target(pointer-demo-third-party ALL DEPENDS ${third_party})

  # The relinking that the LGPL allows, as a script beside the program's
  # source that builds and links it exactly as here (relink.cmake). The
  # project's files that the link reads travel with it.
  set(link_files ${pointer_demo_first_run_order} ${pointer_demo_link_dir}/static_pie_layout.ld)
  if(NOT POINTER_DEMO_HAS_LLD)
    set(link_files "")
  endif()
  set(relink_flags ${CMAKE_CURRENT_BINARY_DIR}/relink-flags.cmake)
  set(language_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  set(linker_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
  configure_file(relink-flags.cmake.in relink-flags.cmake.in @ONLY)
  file(GENERATE OUTPUT ${relink_flags} INPUT ${CMAKE_CURRENT_BINARY_DIR}/relink-flags.cmake.in)
  set(relink ${CMAKE_CURRENT_BINARY_DIR}/relink)
  add_custom_command(OUTPUT ${relink}
                     COMMAND ${CMAKE_COMMAND} -DFLAGS=${relink_flags} "-DFILES=${link_files}"
                             -DOUT=${relink} -P ${CMAKE_CURRENT_SOURCE_DIR}/relink.cmake
                     DEPENDS ${relink_flags} relink.cmake policy-strip.cmake
                     VERBATIM)
  add_custom_target(pointer-demo-relink ALL DEPENDS ${relink})
endif()
