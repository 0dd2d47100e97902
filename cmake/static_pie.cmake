# pointer_demo_link_static_pie(TARGET LINK_DIR): links TARGET as a static PIE
# where the toolchain can, and sets pointer_demo_static_pie to say whether it
# did. Static linking spares every run the dynamic loader's relocation of
# libstdc++, which is nearly all of this program's start-up cost.
#
# Where lld is there, it lays the program out in the order one run first
# touches it (LINK_DIR/first_run_order.txt, which startup/recorder/ records): the
# functions, so that a run faults in a few pages of text instead of touching
# most of its megabyte, then the zero-initialised data, so that what a run
# writes shares few pages; LINK_DIR/static_pie_layout.ld moves the start-up
# stubs before the code. Names that no longer exist only cost that order a
# little: lld is told not to warn. Either way the link must write RELR
# relocations, and the build checks that it did.
#
# Built by g++ where Debian's libc++-dev and libc++abi-dev are installed, it
# links LLVM's libc++ in place of libstdc++ (libcxx.cmake), with an order of
# its own: LINK_DIR/first_run_order.txt is libc++'s, and
# first_run_order.libstdc++.txt libstdc++'s. pointer_demo_cxx_library says
# which it linked, pointer_demo_first_run_order which order it was given.
include(CheckLinkerFlag)
include(${CMAKE_CURRENT_LIST_DIR}/missing_packages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/libcxx.cmake)

function(pointer_demo_link_static_pie target link_dir)
  set(static_pie OFF)
  if(POINTER_DEMO_STATIC AND POINTER_DEMO_SANITIZE)
    message(STATUS "pointer-demo: the sanitizers need the dynamic link; not linking statically")
  elseif(POINTER_DEMO_STATIC)
    # Asked again at every configure, never taken from the cache: a linker
    # installed (or removed) since the last one is seen.
    unset(POINTER_DEMO_HAS_STATIC_PIE CACHE)
    unset(POINTER_DEMO_HAS_RELR CACHE)
    unset(POINTER_DEMO_HAS_LLD CACHE)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    check_linker_flag(CXX -static-pie POINTER_DEMO_HAS_STATIC_PIE)
    check_linker_flag(CXX LINKER:-z,pack-relative-relocs POINTER_DEMO_HAS_RELR)
    set(CMAKE_REQUIRED_FLAGS "-fPIE -static-pie")
    check_linker_flag(CXX -fuse-ld=lld POINTER_DEMO_HAS_LLD)
    unset(CMAKE_REQUIRED_FLAGS)
    if(POINTER_DEMO_HAS_STATIC_PIE)
      set(static_pie ON)
    else()
      message(STATUS "pointer-demo: the toolchain cannot link a static PIE; linking dynamically")
    endif()
  endif()
  set(pointer_demo_static_pie ${static_pie} PARENT_SCOPE)
  set(pointer_demo_cxx_library libstdc++ PARENT_SCOPE)
  if(NOT static_pie)
    # Makes POSITION_INDEPENDENT_CODE link with -pie, which must not be
    # combined with -static-pie.
    include(CheckPIESupported)
    check_pie_supported()
    return()
  endif()

  # The missing packages, all of them in one line.
  set(missing "")
  set(without "")
  set(libcxx "")
  if(POINTER_DEMO_LIBCXX AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    pointer_demo_find_libcxx(libcxx libcxx_missing)
    if(libcxx_missing)
      list(APPEND missing ${libcxx_missing})
      list(APPEND without "with libstdc++, not libc++")
    elseif(NOT libcxx)
      message(STATUS "pointer-demo: g++ cannot link a static PIE with libc++ here; "
                     "linking with libstdc++")
    endif()
  endif()
  if(libcxx)
    list(POP_FRONT libcxx headers)
    pointer_demo_libcxx_link(options libraries ${libcxx})
    target_compile_options(${target} PRIVATE -nostdinc++ -isystem${headers})
    target_link_options(${target} PRIVATE ${options})
    target_link_libraries(${target} PRIVATE ${libraries})
    # relink.cmake puts them after the program's object, as here.
    set_property(TARGET ${target} PROPERTY POINTER_DEMO_LIBRARIES ${libraries})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libcxx})
    set(order ${link_dir}/first_run_order.txt)
    set(pointer_demo_cxx_library libc++ PARENT_SCOPE)
  else()
    set(order ${link_dir}/first_run_order.libstdc++.txt)
  endif()
  set(pointer_demo_first_run_order ${order} PARENT_SCOPE)
  set(layout ${link_dir}/static_pie_layout.ld)
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -static-pie LINKER:--gc-sections)
  if(POINTER_DEMO_HAS_LLD)
    # lld 14 takes -z pack-relative-relocs with only a warning and writes no
    # RELR; this spelling works in every lld that has RELR at all. Giving each
    # segment pages of its own costs under 5 KB of padding and spares a run
    # one page of writable data.
    target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--pack-dyn-relocs=relr
                        LINKER:--symbol-ordering-file=${order} LINKER:--no-warn-symbol-ordering
                        LINKER:-T,${layout} LINKER:-z,separate-loadable-segments)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order} ${layout})
    set(relr ON)
  else()
    list(PREPEND missing "lld:lld")
    list(PREPEND without "without the first-run order")
    target_link_options(${target} PRIVATE
                        $<$<BOOL:${POINTER_DEMO_HAS_RELR}>:LINKER:-z,pack-relative-relocs>)
    set(relr ${POINTER_DEMO_HAS_RELR})
  endif()
  if(missing)
    list(LENGTH without count)
    list(JOIN without " and " without)
    set(need needs)
    if(count GREATER 1)
      set(need need)
    endif()
    pointer_demo_missing_packages(line "linking ${without}, which ${need}" "${missing}")
    message(STATUS "${line}")
  endif()
  # A linker may accept a RELR flag and still write none: look at the output.
  if(relr)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:${target}>
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/require_relr.cmake
      VERBATIM)
  endif()
endfunction()

# pointer_demo_add_dynamic_twin(TARGET SOURCE): the program built from SOURCE
# with the same flags, linked dynamically as the .deb links it, beside the
# static PIE.
function(pointer_demo_add_dynamic_twin target source)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE pointer-demo-flags)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             CXX_CLANG_TIDY "" CXX_CPPCHECK "")
  # POSITION_INDEPENDENT_CODE links with -pie only where check_pie_supported
  # ran, which the static configuration leaves out.
  target_link_options(${target} PRIVATE -pie)
endfunction()
