# Checks that the tests can run here, and builds the German locale that they
# use into DIR:
#   cmake "-DMISSING=WHAT:PACKAGE;..." -DLOCALEDEF=... -DCAT=... -DDIR=... -P build_test_locale.cmake
# MISSING is what configure did not find. The locale needs the locales
# package (localedef's sources), its translated C library messages libc-l10n.
# Anything missing fails the step with one line naming each Debian package to
# install, and leaves DIR without the locale, so that the next build tries
# again.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(missing ${MISSING})
set(locale "${DIR}/de_DE.UTF-8")
if(NOT LOCALEDEF)
  list(APPEND missing "localedef:libc-bin")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${LOCALEDEF}" -i de_DE -f UTF-8 "${locale}"
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_VARIABLE output)
  if(NOT result EQUAL 0)
    string(STRIP "${output}${error}" why)
    message("localedef -i de_DE -f UTF-8 (exit ${result}): ${why}")
    list(APPEND missing "the locale sources:locales")
  else()
    # The C library's messages, in C and in the new locale, must differ.
    foreach(name IN ITEMS C de_DE.UTF-8)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env "LOCPATH=${DIR}" LC_ALL=${name}
                              "${CAT}" /nonexistent ERROR_VARIABLE "message_${name}" OUTPUT_QUIET)
    endforeach()
    if(message_C STREQUAL message_de_DE.UTF-8)
      list(APPEND missing "the C library's German messages:libc-l10n")
    endif()
  endif()
endif()

if(missing)
  file(REMOVE_RECURSE "${locale}")
  string(REGEX REPLACE ":[^;]*" "" what "${missing}")
  string(REGEX REPLACE "[^;]*:" "" packages "${missing}")
  list(JOIN what ", " what)
  list(JOIN packages " " packages)
  message("pointer-demo: the tests need ${what}: sudo apt-get install ${packages}")
  message(FATAL_ERROR "the tests cannot be built until those packages are installed")
endif()
