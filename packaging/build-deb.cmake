# cmake -DSOURCE_DIR=DIR -DWORK=DIR -DOUT=DIR -P build-deb.cmake
#
# The .deb and its -dbgsym as debian/ makes them. dpkg-buildpackage writes
# into debian/ and puts what it makes beside the tree, so it builds a copy of
# the tree's files (git's list, or all but build/ in a `git archive` export)
# in WORK, in the build folder: the tree itself, and a parent project's, are
# left as they were. The copy gets a local changelog entry for the release
# it is built on. The packages must pass the package check
# (check-package-contents.cmake) before they are put in OUT, with the .changes,
# the .buildinfo and SHA256SUMS, as one set: OUT holds the last packages that
# passed, or none, never an unfit, a half-written or a mismatched one.
cmake_minimum_required(VERSION 3.25)
set(copy "${WORK}/pointer-demo")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${copy}")

if(EXISTS "${SOURCE_DIR}/.git")
  # The files git has or would add, as they are in the tree now.
  set(list git -c "safe.directory=${SOURCE_DIR}" ls-files -z --cached --others --exclude-standard)
  set(pack tar --create --null --files-from=- --file=-)
else()
  set(list ${CMAKE_COMMAND} -E true)
  set(pack tar --create --file=- --anchored --exclude=./build .)
endif()
# Each file dated now, as in a fresh clone: dpkg-deb brings every date
# after the changelog's down to it, and would keep an older one, such as a
# file's that git left untouched since long before.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${list}
                COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${pack}
                COMMAND tar --extract --no-same-owner --touch --directory=${copy} --file=-
                WORKING_DIRECTORY "${SOURCE_DIR}" RESULTS_VARIABLE statuses ERROR_VARIABLE error)
if(NOT statuses STREQUAL "0;0;0")
  message(FATAL_ERROR "the tree could not be copied into ${copy} (${statuses}): ${error}")
endif()

# Built for the release this machine runs: a local changelog entry in the
# copy, below the changelog's own version (local-changelog-entry.cmake).
set(TREE "${copy}")
include("${CMAKE_CURRENT_LIST_DIR}/local-changelog-entry.cmake")

# The packages' dates are the Debian changelog's, which dpkg-buildpackage
# takes when SOURCE_DATE_EPOCH is not set. Its whole output goes to the log,
# shown (its end) only when it fails.
unset(ENV{SOURCE_DATE_EPOCH})
set(log "${OUT}/dpkg-buildpackage.log")
set(tests "the tests among it")
if(" $ENV{DEB_BUILD_OPTIONS} " MATCHES " nocheck ")
  set(tests "without the tests (nocheck)")
endif()
message(STATUS "dpkg-buildpackage -us -uc -b, version ${local_version}, ${tests}; its log: ${log}")
include("${CMAKE_CURRENT_LIST_DIR}/logged.cmake")
pointer_demo_logged("${log}" "${copy}" dpkg-buildpackage -us -uc -b)

# debian/files names what dpkg-buildpackage made, one a line: the name, then
# section and priority.
file(STRINGS "${copy}/debian/files" made)
set(deb "")
set(debug "")
set(buildinfo "")
foreach(line IN LISTS made)
  string(REGEX REPLACE " .*" "" name "${line}")
  if(name MATCHES "^pointer-demo_.*\\.deb$")
    set(deb "${name}")
  elseif(name MATCHES "^pointer-demo-dbgsym_.*\\.deb$")
    set(debug "${name}")
  elseif(name MATCHES "^(pointer-demo_.*)\\.buildinfo$")
    set(buildinfo "${name}")
    set(changes "${CMAKE_MATCH_1}.changes")
  endif()
endforeach()
if(NOT deb OR NOT debug OR NOT buildinfo)
  message(FATAL_ERROR "dpkg-buildpackage made no .deb, -dbgsym .deb or .buildinfo "
                      "(debian/files: ${made}); the .deb is built with its debug package")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DPACKAGE=${WORK}/${deb} -DDEBUG_PACKAGE=${WORK}/${debug}
                        -P ${CMAKE_CURRENT_LIST_DIR}/check-package-contents.cmake
                COMMAND_ERROR_IS_FATAL ANY)

# Put in place as one set, with SHA256SUMS (publish.cmake); packages of
# another version that an earlier build left go, so that OUT holds one of
# each.
include("${CMAKE_CURRENT_LIST_DIR}/publish.cmake")
pointer_demo_publish(DIR "${OUT}" FROM "${WORK}" FILES ${deb} ${debug} ${buildinfo} ${changes}
                     SUMMED ${deb} ${debug}
                     STALE "pointer-demo_*.deb" "pointer-demo-dbgsym_*.deb" "pointer-demo_*.changes"
                           "pointer-demo_*.buildinfo")
message(STATUS "The packages: ${OUT}/${deb}, ${OUT}/${debug}, with ${changes}")
