# Read by cpack before it packs the tarball: which components it holds, and
# the date that every file in it gets.
# The tarball is the static link's; the .deb is debian/'s.
if(NOT CPACK_POINTER_DEMO_STATIC)
  message(FATAL_ERROR "The tarball is made from the static link: "
                      "cmake --workflow --preset tarball")
endif()

# CPack finds what it packs by globbing its staging directory, and reads a
# "[", "]", "*" or "?" in that directory's path as a pattern: there it packs
# nothing. It works there through a link of a plain name to the same place,
# kept in a folder of the building user's own, mode 0700, whose name the
# build's path gives (so that a later build finds it again), in a folder that
# no other user can change; if that name is already another's, in a folder
# that mktemp makes. CPack copies the package through the link after the
# last script: the folder stays.
if(CPACK_PACKAGE_DIRECTORY MATCHES "[][*?]")
  include("${CMAKE_CURRENT_LIST_DIR}/../cmake/temp_dir.cmake")
  include("${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake")
  pointer_demo_temp_dir(tmp)
  string(SHA1 key "${CPACK_PACKAGE_DIRECTORY}")
  string(SUBSTRING "${key}" 0 16 key)
  pointer_demo_c_locale(OUTPUT uid id -u)
  string(STRIP "${uid}" uid)
  set(links "${tmp}/pointer-demo-cpack-${uid}-${key}")
  execute_process(COMMAND mkdir -m 0700 "${links}" ERROR_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C stat -c "%u %a %F" "${links}"
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT found STREQUAL "${uid} 700 directory")
    pointer_demo_c_locale(OUTPUT links mktemp -d -p "${tmp}" pointer-demo-cpack.XXXXXXXXXX)
    string(STRIP "${links}" links)
  endif()
  set(link "${links}/packages")
  file(REMOVE "${link}")
  file(CREATE_LINK "${CPACK_PACKAGE_DIRECTORY}" "${link}" SYMBOLIC)
  set(CPACK_PACKAGE_DIRECTORY "${link}")
endif()

# The tarball holds every component that is not EXCLUDE_FROM_ALL: one
# install of them all.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_POINTER_DEMO_BINARY_DIR};pointer-demo;ALL;/")

# As `make package` does, bring the build up to date first: after a new
# commit it configures again, so that the manual page takes the new date too.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${CPACK_POINTER_DEMO_BINARY_DIR}"
                COMMAND_ERROR_IS_FATAL ANY)

# The date of the commit the tree is at now, which may be newer than the one
# it was configured at; or the SOURCE_DATE_EPOCH it was configured with.
# Never the clock.
include("${CMAKE_CURRENT_LIST_DIR}/commit-date.cmake")
set(date "${CPACK_POINTER_DEMO_GIVEN_DATE}")
if(NOT date)
  get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
  pointer_demo_commit_date("${source_dir}" date no_date watch)
endif()
if(NOT date)
  message(FATAL_ERROR
    "No date for the packages: ${no_date}, and SOURCE_DATE_EPOCH was not set when the "
    "tree was configured. Set it to the commit's time in seconds since 1970 and build "
    "again, for example:\n"
    "  SOURCE_DATE_EPOCH=$(date -d '2026-12-21 12:00 UTC' +%s) "
    "cmake --workflow --preset tarball --fresh")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${date})
