# Builds the German locale that the tests use into DIR, and checks that the
# tests can run here:
#   cmake "-DMISSING=WHAT:PACKAGE;..." -DLOCALEDEF=... -DCAT=... -DGROFF=... -DDIR=...
#         -P build_test_locale.cmake
# MISSING is what configure did not find (groff among it). The locale needs the locales
# package (localedef's sources), its translated C library messages libc-l10n.
# With -DCHECK=ON the locale is not built again, only looked for: the test
# that the tests which need all this run after, for a package removed since
# the build. Anything missing fails with one line naming each Debian package
# to install, and the build leaves DIR without the locale, so that the next
# build tries again.
set(missing ${MISSING})
set(locale "${DIR}/de_DE.UTF-8")
if(CHECK)
  execute_process(COMMAND "${GROFF}" --version RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    list(APPEND missing "groff:groff-base")
  endif()
  if(NOT EXISTS "${locale}/LC_NUMERIC")
    list(APPEND missing "the German test locale's sources:locales")
  endif()
else()
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  if(NOT LOCALEDEF)
    list(APPEND missing "localedef:libc-bin")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                            "${LOCALEDEF}" -i de_DE -f UTF-8 "${locale}"
                    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_VARIABLE output)
    if(NOT result EQUAL 0)
      string(STRIP "${output}${error}" why)
      message("localedef -i de_DE -f UTF-8 (exit ${result}): ${why}")
      list(APPEND missing "the German test locale's sources:locales")
      file(REMOVE_RECURSE "${locale}")
    endif()
  endif()
endif()
# The C library's messages, in C and in the locale, must differ. Without the
# locale, their catalogue is looked for where Debian's C library reads it,
# so that one line can name every package.
set(translated OFF)
set(catalogue /usr/share/locale/de/LC_MESSAGES/libc.mo)
if(EXISTS "${locale}/LC_NUMERIC")
  foreach(name IN ITEMS C de_DE.UTF-8)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "LOCPATH=${DIR}" LC_ALL=${name}
                            "${CAT}" /nonexistent ERROR_VARIABLE "message_${name}" OUTPUT_QUIET)
  endforeach()
  if(NOT message_C STREQUAL message_de_DE.UTF-8)
    set(translated ON)
  endif()
elseif(EXISTS ${catalogue})
  file(SIZE ${catalogue} size)
  if(size GREATER 0)
    set(translated ON)
  endif()
endif()
if(NOT translated)
  list(APPEND missing "the C library's German messages:libc-l10n")
endif()

if(missing)
  if(NOT CHECK)
    file(REMOVE_RECURSE "${locale}")
  endif()
  string(REGEX REPLACE ":[^;]*" "" what "${missing}")
  string(REGEX REPLACE "[^;]*:" "" packages "${missing}")
  list(JOIN what ", " what)
  list(JOIN packages " " packages)
  message("pointer-demo: the tests need ${what}: sudo apt-get install ${packages}")
  message(FATAL_ERROR "the tests cannot run until those packages are installed")
endif()
