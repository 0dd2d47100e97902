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
# in a folder that mktemp made for this run alone (a name no one can know or
# plant before, which finish-packages.cmake removes).
if(CPACK_PACKAGE_DIRECTORY MATCHES "[][*?]")
  include("${CMAKE_CURRENT_LIST_DIR}/../cmake/temp_dir.cmake")
  pointer_demo_temp_dir(tmp)
  execute_process(COMMAND mktemp -d -p "${tmp}" pointer-demo-cpack.XXXXXXXXXX
                  OUTPUT_VARIABLE CPACK_POINTER_DEMO_LINK_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(link "${CPACK_POINTER_DEMO_LINK_DIR}/packages")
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
