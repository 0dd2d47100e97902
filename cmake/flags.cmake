# What every target of the project's own code is built with: the warnings,
# Debian 12's hardening set (dpkg-buildflags with hardening=+all:
# -fstack-protector-strong, -Wformat -Werror=format-security,
# -D_FORTIFY_SOURCE=2, -z relro -z now, and PIE, which the targets ask for
# themselves), and -fstack-clash-protection on top, which that set lacks.
# -fcf-protection stays out: Debian's static C and C++ libraries carry no CET
# marking, so in the static build the linker would drop it. A hardening flag
# that the flags given to CMake already hold (a packager's, dpkg-buildflags')
# is left to them, not given twice.
add_library(pointer-demo-flags INTERFACE)
target_compile_features(pointer-demo-flags INTERFACE cxx_std_20)
target_compile_options(pointer-demo-flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wimplicit-fallthrough
  "$<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond;-Wduplicated-branches;-Wlogical-op;-Wuseless-cast>"
  # -Wformat=2 holds -Wformat; a bare -Wformat after it would turn
  # -Wformat-nonliteral and -Wformat-y2k off again.
  -Wformat=2 -Werror=format-security)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(given " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ")
set(given_link " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}} ")
foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection)
  string(FIND "${given}" " ${flag} " at)
  if(at EQUAL -1)
    target_compile_options(pointer-demo-flags INTERFACE ${flag})
  endif()
endforeach()
# _FORTIFY_SOURCE needs the optimiser, which Debug builds go without, and so
# does a packager's -O0 (DEB_BUILD_OPTIONS=noopt). A level that the flags
# given already set is kept as it is.
if(NOT given MATCHES "_FORTIFY_SOURCE| -O0 ")
  target_compile_options(pointer-demo-flags INTERFACE
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(NOT given_link MATCHES " -Wl,-z,relro " OR NOT given_link MATCHES " -Wl,-z,now ")
  target_link_options(pointer-demo-flags INTERFACE LINKER:-z,relro,-z,now)
endif()
target_link_options(pointer-demo-flags INTERFACE LINKER:-z,noexecstack)
if(POINTER_DEMO_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(pointer-demo-flags INTERFACE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(pointer-demo-flags INTERFACE ${sanitizers})
endif()
