# pointer_demo_publish(DIR OUT FROM WORK FILES NAME... SUMMED NAME... STALE PATTERN...)
#
# Puts the files NAME... of WORK where the README names them, OUT/NAME, with
# OUT/SHA256SUMS listing the SUMMED ones, as one set: a build killed at any
# point leaves the whole last set, or the whole new one, each passing
# `sha256sum -c`, never a package beside another build's. A set is a folder
# of its own in OUT, .packages-XXXXXXXXXX, made full first; OUT/NAME and
# OUT/SHA256SUMS are links to .packages/NAME, and OUT/.packages a link to the
# set: one rename of that link puts the new set in place of the old. Then the
# old set goes, and the links of names matching STALE (another version's)
# that the new set has not. Packages and sums are 0644, the sets 0755,
# whatever the umask. Two builds of one OUT publish one after the other.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake")

# pointer_demo_names_in(OUT DIR GLOB...): the names of what lies in DIR, not
# a folder, matching a glob (find -name), into OUT.
function(pointer_demo_names_in out dir)
  set(names "")
  if(ARGN)
    set(test "")
    foreach(pattern IN LISTS ARGN)
      list(APPEND test -o -name "${pattern}")
    endforeach()
    list(POP_FRONT test)
    execute_process(COMMAND find -H "${dir}" -mindepth 1 -maxdepth 1 ! -type d ( ${test} )
                            -printf "%f\\n"
                    OUTPUT_VARIABLE names COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" names "${names}")
    string(REPLACE "\n" ";" names "${names}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# DIR/NAME made the link to .packages/NAME, by one rename, unless it is.
function(pointer_demo_link_into_set dir name)
  if(IS_SYMLINK "${dir}/${name}")
    file(READ_SYMLINK "${dir}/${name}" target)
    if(target STREQUAL ".packages/${name}")
      return()
    endif()
  endif()
  file(REMOVE "${dir}/.${name}.new")
  file(CREATE_LINK ".packages/${name}" "${dir}/.${name}.new" SYMBOLIC)
  file(RENAME "${dir}/.${name}.new" "${dir}/${name}")
endfunction()

# A new set folder in DIR, 0755, into OUT.
function(pointer_demo_new_set out dir)
  execute_process(COMMAND mktemp -d -p "${dir}" .packages-XXXXXXXXXX OUTPUT_VARIABLE set
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${set}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} "${set}" PARENT_SCOPE)
endfunction()

# DIR/.packages pointed at the set folder SET, by one rename.
function(pointer_demo_switch_set dir set)
  get_filename_component(set "${set}" NAME)
  file(REMOVE "${dir}/.packages.new")
  file(CREATE_LINK "${set}" "${dir}/.packages.new" SYMBOLIC)
  file(RENAME "${dir}/.packages.new" "${dir}/.packages")
endfunction()

function(pointer_demo_publish)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DIR;FROM" "FILES;SUMMED;STALE")
  set(dir "${arg_DIR}")
  file(MAKE_DIRECTORY "${dir}")
  file(LOCK "${dir}/.packages.lock" GUARD FUNCTION)
  # A link a killed build left half made.
  pointer_demo_names_in(halves "${dir}" ".*.new")
  foreach(name IN LISTS halves)
    file(REMOVE "${dir}/${name}")
  endforeach()

  # Packages there as plain files, as builds before sets left them, are made
  # a set first, of the same files (hard links), so that each step below too
  # leaves one whole set.
  if(NOT IS_SYMLINK "${dir}/.packages")
    pointer_demo_names_in(plain "${dir}" ${arg_STALE} SHA256SUMS)
    pointer_demo_new_set(old "${dir}")
    foreach(name IN LISTS plain)
      file(CREATE_LINK "${dir}/${name}" "${old}/${name}")
    endforeach()
    pointer_demo_switch_set("${dir}" "${old}")
    foreach(name IN LISTS plain)
      pointer_demo_link_into_set("${dir}" "${name}")
    endforeach()
  endif()

  pointer_demo_new_set(set "${dir}")
  foreach(name IN LISTS arg_FILES)
    file(RENAME "${arg_FROM}/${name}" "${set}/${name}")
    file(CHMOD "${set}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  pointer_demo_sha256sums("${set}" ${arg_SUMMED})
  # Links of new names point at nothing until the switch: the old set stays whole.
  foreach(name IN LISTS arg_FILES ITEMS SHA256SUMS)
    pointer_demo_link_into_set("${dir}" "${name}")
  endforeach()
  pointer_demo_switch_set("${dir}" "${set}")

  pointer_demo_names_in(stale "${dir}" ${arg_STALE})
  list(REMOVE_ITEM stale ${arg_FILES})
  foreach(name IN LISTS stale)
    file(REMOVE "${dir}/${name}")
  endforeach()
  # The old set, and any that a killed build left.
  get_filename_component(current "${set}" NAME)
  execute_process(COMMAND find -H "${dir}" -mindepth 1 -maxdepth 1 -type d -name ".packages-*"
                          ! -name "${current}" -exec rm -rf {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
