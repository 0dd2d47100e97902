# cmake -DSOURCE_DIR=DIR -DWORK=DIR -DOUT=DIR -P build-source.cmake
#
# The Debian source package of the commit the tree in DIR is at, as the
# archive takes it: the orig tarball, git's files of that commit without
# debian/ (git archive, whose tar is the same for one commit wherever it is
# made, and packaging/commit-time stamped, so that the orig builds without
# git); debian/ of that commit in the .debian.tar.xz; the .dsc; a source
# .changes and .buildinfo. Made in WORK, from the unpacked orig and debian/
# (a checkout's packaging/commit-time is not the orig's stamp, which
# dpkg-source would take for a change); checked there (the orig holds no
# debian/, and the .dsc unpacks to exactly the commit's files); then put in
# OUT as one set (publish.cmake), with SHA256SUMS of the source package's
# three files.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/c_locale.cmake")
set(git git -c "safe.directory=${SOURCE_DIR}" -C "${SOURCE_DIR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/check")

# The tree's own history: a tree without one, lying inside another clone,
# is not that clone's top.
pointer_demo_c_locale(OUTPUT lines FAILED no_commit
                      ${git} rev-parse --show-toplevel --verify --quiet "HEAD^{commit}")
string(REGEX MATCH "^([^\n]*)\n([0-9a-f]+)\n$" found "${lines}")
set(top "${CMAKE_MATCH_1}")
set(commit "${CMAKE_MATCH_2}")
file(REAL_PATH "${SOURCE_DIR}" source_dir)
if(no_commit OR NOT found OR NOT top STREQUAL source_dir)
  if(no_commit)
    set(no_commit " (${no_commit})")
  endif()
  message(FATAL_ERROR "the source package is made from git's last commit, and ${SOURCE_DIR} has "
                      "none of its own${no_commit}")
endif()

# The name and version as that commit's debian/changelog gives them.
execute_process(COMMAND ${git} show "${commit}:debian/changelog" OUTPUT_FILE "${WORK}/changelog"
                COMMAND_ERROR_IS_FATAL ANY)
foreach(field IN ITEMS Source Version)
  pointer_demo_c_locale(OUTPUT ${field} dpkg-parsechangelog -l "${WORK}/changelog" -S ${field})
  string(STRIP "${${field}}" ${field})
endforeach()
string(REGEX REPLACE "^[0-9]+:" "" version "${Version}")
if(NOT version MATCHES "^(.+)-[^-]+$")
  message(FATAL_ERROR "debian/changelog: ${Version} has no Debian revision, which a 3.0 (quilt) "
                      "package with an orig tarball needs")
endif()
set(upstream "${CMAKE_MATCH_1}")
set(tree "${WORK}/${Source}-${upstream}")
set(orig "${Source}_${upstream}.orig.tar.xz")

# One thread, for xz's output depends on how it splits the work.
execute_process(COMMAND ${git} archive --format=tar "--prefix=${Source}-${upstream}/" ${commit}
                        -- . ":(exclude)debian"
                COMMAND xz -6 --threads=1 --stdout
                OUTPUT_FILE "${WORK}/${orig}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND tar -xf "${WORK}/${orig}" -C "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} archive --format=tar ${commit} debian
                COMMAND tar -xf - -C "${tree}"
                COMMAND_ERROR_IS_FATAL ANY)

# -nc: debian/rules clean would need the build's own packages, and the tree
# is clean as it came. Its output goes to the log, shown only on failure.
unset(ENV{SOURCE_DATE_EPOCH})
set(log "${OUT}/dpkg-buildpackage.log")
file(MAKE_DIRECTORY "${OUT}")
message(STATUS "dpkg-buildpackage -S of ${Source} ${Version} (commit ${commit}); its log: ${log}")
include("${CMAKE_CURRENT_LIST_DIR}/logged.cmake")
pointer_demo_logged("${log}" "${tree}" dpkg-buildpackage -S -us -uc -nc -d)

set(base "${Source}_${version}")
set(package ${orig} ${base}.debian.tar.xz ${base}.dsc)
set(names ${package} ${base}_source.changes ${base}_source.buildinfo)
foreach(name IN LISTS names)
  if(NOT EXISTS "${WORK}/${name}")
    message(FATAL_ERROR "dpkg-buildpackage -S made no ${name} (see ${log})")
  endif()
endforeach()

# The check: no debian/ in the orig, and the .dsc (its sums checked by
# dpkg-source) unpacks to the commit's files, byte for byte.
pointer_demo_c_locale(OUTPUT entries tar -tf "${WORK}/${orig}")
if(entries MATCHES "(^|\n)[^/\n]*/debian(/|\n)")
  message(FATAL_ERROR "${orig} holds debian/, which belongs in the .debian.tar.xz")
endif()
pointer_demo_c_locale(OUTPUT ignored
                      dpkg-source --skip-patches -x "${WORK}/${base}.dsc" "${WORK}/check/unpacked")
execute_process(COMMAND ${git} archive --format=tar --prefix=commit/ ${commit}
                COMMAND tar -xf - -C "${WORK}/check"
                COMMAND_ERROR_IS_FATAL ANY)
pointer_demo_c_locale(OUTPUT differences FAILED differ
                      diff -r --no-dereference "${WORK}/check/commit" "${WORK}/check/unpacked")
if(differ)
  message(FATAL_ERROR "${base}.dsc does not unpack to commit ${commit}'s files: ${differences}")
endif()

# Put in place as one set, with SHA256SUMS (publish.cmake); files of another
# version that an earlier build left go, so that OUT holds one source
# package.
include("${CMAKE_CURRENT_LIST_DIR}/publish.cmake")
pointer_demo_publish(DIR "${OUT}" FROM "${WORK}" FILES ${names} SUMMED ${package}
                     STALE "${Source}_*")
file(REMOVE_RECURSE "${WORK}")
message(STATUS "The source package: ${OUT}/${base}.dsc, with ${orig}, ${base}.debian.tar.xz "
               "and ${base}_source.changes")
