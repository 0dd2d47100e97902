# What every target of the project's own code is built with: the warnings,
# Debian 12's hardening set (dpkg-buildflags with hardening=+all:
# -fstack-protector-strong, -Wformat -Werror=format-security,
# -D_FORTIFY_SOURCE=2, -z relro -z now, and PIE, which the targets ask for
# themselves), and -fstack-clash-protection on top, which that set lacks.
# -fcf-protection stays out: Debian's static C and C++ libraries carry no CET
# marking, so in the static build the linker would drop it.
add_library(pointer-demo-flags INTERFACE)
target_compile_features(pointer-demo-flags INTERFACE cxx_std_20)
target_compile_options(pointer-demo-flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wimplicit-fallthrough
  "$<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond;-Wduplicated-branches;-Wlogical-op;-Wuseless-cast>"
  # -Wformat=2 holds -Wformat; a bare -Wformat after it would turn
  # -Wformat-nonliteral and -Wformat-y2k off again.
  -Wformat=2 -Werror=format-security -fstack-protector-strong -fstack-clash-protection)
# _FORTIFY_SOURCE needs the optimiser, which Debug builds go without. A level
# that the flags given to CMake already set (a packager's) is kept as it is.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}" MATCHES "_FORTIFY_SOURCE")
  target_compile_options(pointer-demo-flags INTERFACE
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
target_link_options(pointer-demo-flags INTERFACE LINKER:-z,relro,-z,now LINKER:-z,noexecstack)
if(POINTER_DEMO_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(pointer-demo-flags INTERFACE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(pointer-demo-flags INTERFACE ${sanitizers})
endif()
