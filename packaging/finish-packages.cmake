# Run by cpack on the tarball it made, to make it what ships. CPack takes
# each entry's mode from the umask, the entry order from the filesystem and
# the owner from the building user. The tarball is unpacked and packed again
# from nothing but its files' names and contents: modes 0755 or 0644, owner
# 0/0, every time SOURCE_DATE_EPOCH, entries sorted.
#
# CPack copies each package where the README names it after this script,
# writing that file in place, and even when the script fails. So the package
# is taken away from where CPack made it; once the package check
# (check-package-contents.cmake) passes the finished one, the same bytes are
# put back for CPack, and it is put in place with SHA256SUMS as one set
# (publish.cmake), where CPack's copy then finds the file unchanged and leaves
# it. Whichever step fails or is interrupted, the README's path holds the last
# package that passed, with its sums, or none, never a partial one; and cpack
# fails.
set(epoch $ENV{SOURCE_DATE_EPOCH})
set(work "${CPACK_TOPLEVEL_DIRECTORY}/finish")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/finished")
include("${CMAKE_CURRENT_LIST_DIR}/publish.cmake")

# Every tool in the C locale, whose words are the ones read here.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake")

set(names "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES [[\.tar\.gz$]])
    message(FATAL_ERROR "${package}: no rule to make it reproducible")
  endif()
  set(made "${work}/${name}")
  file(RENAME "${package}" "${made}")
  set(tree "${work}/tree")
  file(MAKE_DIRECTORY "${tree}")
  pointer_demo_c_locale(tar -xf ${made} -C ${tree})
  pointer_demo_c_locale(chmod -R u=rwX,go=rX ${tree})
  pointer_demo_c_locale(find ${tree} -exec touch --no-dereference --date=@${epoch} {} +)
  file(GLOB top RELATIVE "${tree}" "${tree}/*")
  set(finished "${work}/finished/${name}")
  execute_process(COMMAND tar --create --file=- --directory=${tree} --format=gnu --sort=name
                          --owner=0 --group=0 --numeric-owner --mtime=@${epoch} ${top}
                  COMMAND gzip -9n
                  OUTPUT_FILE ${finished} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  pointer_demo_c_locale(${CMAKE_COMMAND} -DPACKAGE=${finished}
                        -P ${CMAKE_CURRENT_LIST_DIR}/check-package-contents.cmake)
  file(COPY_FILE "${finished}" "${package}")
  list(APPEND names "${name}")
endforeach()
pointer_demo_publish(DIR "${CPACK_PACKAGE_DIRECTORY}" FROM "${work}/finished" FILES ${names}
                     SUMMED ${names} STALE "pointer-demo-*.tar.gz")
file(REMOVE_RECURSE "${work}")
