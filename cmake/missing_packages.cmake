# pointer_demo_missing_packages(OUT NEEDS MISSING): in OUT, the one line that
# says what NEEDS (such as "the tests need") and is missing, and the command
# that installs all of it as this user can type it: `apt-get install` for
# root, who may have no sudo, `sudo apt-get install` for anyone else. MISSING
# is a list of WHAT:PACKAGE entries (WHAT without a colon), such as
# "groff:groff-base". Plain CMake, so that configure steps and -P scripts
# alike can include it, before project() too, whatever CMake reads it.
function(pointer_demo_missing_packages out needs missing)
  set(what "")
  set(packages "")
  foreach(entry IN LISTS missing)
    string(REGEX REPLACE ":.*" "" name "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" package "${entry}")
    list(APPEND what "${name}")
    list(APPEND packages "${package}")
  endforeach()
  list(REMOVE_DUPLICATES what)
  list(REMOVE_DUPLICATES packages)
  list(JOIN what ", " what)
  pointer_demo_install_command(install ${packages})
  set(${out} "pointer-demo: ${needs} ${what}: ${install}" PARENT_SCOPE)
endfunction()

# pointer_demo_install_command(OUT PACKAGE...): in OUT, the command that
# installs the packages, as above.
function(pointer_demo_install_command out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C id -u OUTPUT_VARIABLE uid
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(install "sudo apt-get install")
  if(uid STREQUAL "0")
    set(install "apt-get install")
  endif()
  list(JOIN ARGN " " packages)
  set(${out} "${install} ${packages}" PARENT_SCOPE)
endfunction()
