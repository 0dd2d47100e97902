# Builds the German locale that the tests use into DIR, and names in one line
# every package that the tests lack:
#   cmake "-DMISSING=WHAT:PACKAGE;..." [-DFATAL=ON] -DLOCALEDEF=... -DCAT=... -DDIR=...
#         -P build_test_locale.cmake
# MISSING is what configure did not find. The locale needs the locales
# package (localedef's sources), its translated C library messages libc-l10n.
# With FATAL (no GoogleTest: the tests cannot be built) anything missing fails
# the build; otherwise the line is a warning, and each test that needs a
# package fails on its own, naming it. A locale that could not be built leaves
# DIR without it, so that the next build tries again.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/missing_packages.cmake)
set(missing ${MISSING})
set(locale "${DIR}/de_DE.UTF-8")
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
  pointer_demo_missing_packages(line "the tests need" "${missing}")
  if(FATAL)
    file(REMOVE_RECURSE "${locale}")
    message("${line}")
    message(FATAL_ERROR "the tests cannot be built until those packages are installed")
  endif()
  message("${line}")
  message("pointer-demo: until then the tests that need them fail, each naming its package")
endif()
