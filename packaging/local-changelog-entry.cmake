# cmake -DTREE=DIR [-DOS_RELEASE=FILE] -P local-changelog-entry.cmake
#
# Adds to DIR/debian/changelog, above its newest entry, a local one for the
# release this machine runs (FILE, by default /etc/os-release), as
# `dch --local` would: VERSION~deb12u1 on Debian 12 (VERSION~ubuntu24.04u1
# on another distributor's release), VERSION~CODENAME1 on a release without
# VERSION_ID (testing, or unstable, whose os-release names testing's
# codename), VERSION~sid1 where neither is given. The "~" sorts it below
# VERSION, so the archive's own build of VERSION replaces it; a later
# release's sorts above an earlier one's ("deb12" < "deb13" < a codename).
# It keeps the newest entry's maintainer and is dated a second after it (the
# packages' dates come from it), so that one commit still builds the same
# bytes. Prints the new version; included, leaves it in local_version.
cmake_minimum_required(VERSION 3.25)
if(NOT TREE)
  message(FATAL_ERROR "Usage:\n  cmake -DTREE=DIR [-DOS_RELEASE=FILE] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT OS_RELEASE)
  set(OS_RELEASE /etc/os-release)
  if(NOT EXISTS "${OS_RELEASE}")
    set(OS_RELEASE /usr/lib/os-release)
  endif()
endif()

# os-release: NAME=value lines, the value quoted or not.
foreach(name IN ITEMS ID VERSION_ID VERSION_CODENAME PRETTY_NAME)
  set(${name} "")
endforeach()
file(STRINGS "${OS_RELEASE}" lines REGEX "^(ID|VERSION_ID|VERSION_CODENAME|PRETTY_NAME)=")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Z_]+)=[\"']?([^\"']*)[\"']?$")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(VERSION_ID MATCHES "^[0-9][0-9.]*$")
  # Only letters and digits: a "-" would end the upstream version there.
  string(REGEX REPLACE "[^a-z0-9]" "" distributor "${ID}")
  if(ID STREQUAL "debian")
    set(distributor deb)
  endif()
  set(suffix "${distributor}${VERSION_ID}u1")
elseif(VERSION_CODENAME MATCHES "^[a-z][a-z0-9]*$")
  set(suffix "${VERSION_CODENAME}1")
else()
  set(suffix "sid1")
endif()
if(NOT VERSION_CODENAME MATCHES "^[a-z][a-z0-9]*$")
  set(VERSION_CODENAME sid)
endif()
if(PRETTY_NAME STREQUAL "")
  set(PRETTY_NAME "${ID} ${VERSION_ID}")
endif()

# The newest entry: "NAME (VERSION) DIST; urgency=U" first, " -- WHO  DATE"
# last.
set(changelog "${TREE}/debian/changelog")
file(READ "${changelog}" old)
if(NOT old MATCHES "^([a-z0-9][a-z0-9.+-]+) \\(([^) ]+)\\) [^\n]*\n")
  message(FATAL_ERROR "${changelog}: its first line names no package and version")
endif()
set(package "${CMAKE_MATCH_1}")
set(version "${CMAKE_MATCH_2}")
if(NOT old MATCHES "\n -- ([^\n]+>)  [^\n]+\n")
  message(FATAL_ERROR "${changelog}: its newest entry has no \" -- NAME <ADDRESS>  DATE\" line")
endif()
set(maintainer "${CMAKE_MATCH_1}")
# A second after the newest entry's date: an entry must be newer than the one
# below it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                        dpkg-parsechangelog -l "${changelog}" -S Timestamp
                OUTPUT_VARIABLE timestamp RESULT_VARIABLE status ERROR_VARIABLE error
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT timestamp MATCHES "^[0-9]+$")
  message(FATAL_ERROR "dpkg-parsechangelog -l ${changelog} gives no date (${status}): ${error}")
endif()
math(EXPR timestamp "${timestamp} + 1")
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set, in English.
set(given_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${timestamp})
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(given_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${given_epoch}")
endif()

set(local_version "${version}~${suffix}")
file(WRITE "${changelog}.new" "${package} (${local_version}) ${VERSION_CODENAME}; urgency=medium

  * Local build for ${PRETTY_NAME};
    the archive's ${version} sorts above it.

 -- ${maintainer}  ${date}

${old}")
file(RENAME "${changelog}.new" "${changelog}")
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${local_version}")
endif()
