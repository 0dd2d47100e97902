# Run by cpack once the packages are made. The static binary holds code from
# the C and C++ run-time libraries, so Debian Policy (7.8) wants the .deb to
# name, in Built-Using, the source packages and exact versions that code came
# from. CPack has no such field: dpkg-deb adds it here.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# What a static C++ link takes from outside the project's own objects.
set(sources "")
foreach(name IN ITEMS rcrt1.o crti.o crtbeginS.o libstdc++.a libm.a libgcc.a libgcc_eh.a libc.a
                      crtendS.o crtn.o)
  run(path ${CPACK_POINTER_DEMO_CXX_COMPILER} -print-file-name=${name})
  file(REAL_PATH "${path}" path)
  run(owner dpkg-query --search "${path}")
  string(REGEX REPLACE ":.*" "" package "${owner}")
  run(source dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})" ${package})
  list(APPEND sources "${source}")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " built_using)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES [[\.deb$]])
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/built-using")
  file(REMOVE_RECURSE "${tree}")
  run(ignored dpkg-deb --raw-extract "${deb}" "${tree}")
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE "\nDescription:" "\nBuilt-Using: ${built_using}\nDescription:" control
                 "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  run(ignored dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "Built-Using: ${built_using}")
endforeach()
