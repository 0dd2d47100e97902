# Run by cpack on the packages it made, to make them what ships. CPack takes
# each entry's mode from the umask, a tarball's entry order from the
# filesystem and its owner from the building user, and a .deb's
# Installed-Size from disk blocks. Each package is unpacked and packed again
# from nothing but its files' names and contents: modes 0755 or 0644, owner
# 0/0, every time SOURCE_DATE_EPOCH, entries sorted. The .deb's program gets
# Policy's strip, after its debug information has gone into a -dbgsym .deb
# beside it (where the build has -g), and its control file Multi-Arch and the
# Installed-Size of dpkg's own rule.
#
# CPack copies each package where the README names it after this script,
# even when the script fails. So what an earlier build put there goes first,
# each package is taken away from where CPack made it, and only finished ones
# that the package check (check-package.cmake) passes are put back: whichever
# step fails, no package is left where the README names it, and cpack fails.
set(epoch $ENV{SOURCE_DATE_EPOCH})
include("${CMAKE_CURRENT_LIST_DIR}/policy-strip.cmake")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/finish")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/finished")

# Every tool in the C locale, whose words are the ones read here.
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(normalize tree)
  run(chmod -R u=rwX,go=rX ${tree})
  run(find ${tree} -exec touch --no-dereference --date=@${epoch} {} +)
endfunction()

# pack_deb TREE CONTROL FILE: the .deb of the files in TREE, with the control
# files in the folder CONTROL, whose control file is complete but for
# Installed-Size.
function(pack_deb tree control file)
  file(STRINGS "${control}/control" package REGEX "^Package: " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Package: " "" package "${package}")
  # dpkg-gencontrol counts what lies in the folder it is given, so it is
  # asked before the control files go in.
  file(WRITE "${work}/sizes" "Source: pointer-demo\n\nPackage: ${package}\nArchitecture: any\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg-gencontrol -c${work}/sizes
                          -l${CMAKE_CURRENT_LIST_DIR}/changelog.Debian -P${tree} -p${package} -O
                  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE fields ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT fields MATCHES "\nInstalled-Size: ([0-9]+)\n")
    message(FATAL_ERROR "dpkg-gencontrol gives no Installed-Size for ${package}: ${error}")
  endif()
  file(READ "${control}/control" fields)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${CMAKE_MATCH_1}\n" fields
                       "${fields}")
  file(WRITE "${control}/control" "${fields}")
  # md5sums is written again too, after the strip.
  file(GLOB_RECURSE entries RELATIVE "${tree}" "${tree}/*")
  list(SORT entries)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(NOT IS_SYMLINK "${tree}/${entry}")
      file(MD5 "${tree}/${entry}" md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()
  file(WRITE "${control}/md5sums" "${md5sums}")
  file(RENAME "${control}" "${tree}/DEBIAN")
  normalize(${tree})
  run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${file})
endfunction()

# debug_deb TREE CONTROL FILE: the -dbgsym .deb of the unstripped program in
# TREE, a .deb's whose control file lies in CONTROL, as Debian's debhelper
# makes one: its debug information filed by build-id.
function(debug_deb tree control file)
  set(debug "${work}/dbgsym")
  set(program "${tree}/usr/bin/pointer-demo")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C "${CPACK_POINTER_DEMO_READELF}" --notes
                          "${program}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: (([0-9a-f][0-9a-f])([0-9a-f]+))")
    message(FATAL_ERROR "${program} has no build-id, by which its debug information is found")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(into "${debug}/usr/lib/debug/.build-id/${CMAKE_MATCH_2}")
  file(MAKE_DIRECTORY "${into}" "${debug}.control" "${debug}/usr/share/doc")
  run("${CPACK_POINTER_DEMO_OBJCOPY}" --only-keep-debug --compress-debug-sections "${program}"
      "${into}/${CMAKE_MATCH_3}.debug")
  # Data, not a program: 0644, as normalize() keeps it.
  file(CHMOD "${into}/${CMAKE_MATCH_3}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
  # Debian's dbgsym packages share the doc folder of the package they serve.
  file(CREATE_LINK pointer-demo "${debug}/usr/share/doc/pointer-demo-dbgsym" SYMBOLIC)
  file(READ "${control}/control" fields)
  foreach(field IN ITEMS Architecture Maintainer Version)
    string(REGEX MATCH "\n?${field}: [^\n]*\n" ${field} "${fields}")
    string(STRIP "${${field}}" ${field})
  endforeach()
  string(REGEX REPLACE "^Version: " "" version "${Version}")
  string(JOIN "\n" fields
    "Package: pointer-demo-dbgsym" "Source: pointer-demo" "${Version}" "Auto-Built-Package: debug-symbols"
    "${Architecture}" "${Maintainer}" "Installed-Size: 0" "Depends: pointer-demo (= ${version})"
    "Section: debug" "Priority: optional" "Description: debug symbols for pointer-demo"
    "Build-Ids: ${id}" "")
  file(WRITE "${debug}.control/control" "${fields}")
  pack_deb("${debug}" "${debug}.control" "${file}")
endfunction()

set(check "")
# Pairs: each finished package, and where it goes once checked.
set(finished "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${name}")
  set(made "${work}/${name}")
  file(RENAME "${package}" "${made}")
  set(tree "${work}/tree")
  file(MAKE_DIRECTORY "${tree}")
  list(APPEND finished "${work}/finished/${name}" "${package}")
  if(name MATCHES [[\.deb$]])
    # The debug package, beside the .deb and named as Debian names it, is
    # made anew or not at all: one from an earlier build goes too.
    string(REPLACE "pointer-demo_" "pointer-demo-dbgsym_" debug_name "${name}")
    file(REMOVE "${CPACK_PACKAGE_DIRECTORY}/${debug_name}")
    run(dpkg-deb --extract ${made} ${tree})
    run(dpkg-deb --control ${made} ${work}/control)
    list(APPEND check -DPACKAGE=${work}/finished/${name})
    set(program "${tree}/usr/bin/pointer-demo")
    if(CPACK_POINTER_DEMO_DEBUG_PACKAGE AND EXISTS "${program}")
      debug_deb("${tree}" "${work}/control" "${work}/finished/${debug_name}")
      list(APPEND check -DDEBUG_PACKAGE=${work}/finished/${debug_name})
      list(APPEND finished "${work}/finished/${debug_name}" "${CPACK_PACKAGE_DIRECTORY}/${debug_name}")
    endif()
    if(EXISTS "${program}")
      pointer_demo_strip("${CPACK_POINTER_DEMO_STRIP}" "${program}")
    endif()
    # Its interface, a command and its output, is the same on every
    # architecture: it satisfies another architecture's dependency.
    file(READ "${work}/control/control" control)
    string(REPLACE "\nPackage: " "\nMulti-Arch: foreign\nPackage: " control "${control}")
    file(WRITE "${work}/control/control" "${control}")
    pack_deb("${tree}" "${work}/control" "${work}/finished/${name}")
  elseif(name MATCHES [[\.tar\.gz$]])
    run(tar -xf ${made} -C ${tree})
    normalize(${tree})
    file(GLOB top RELATIVE "${tree}" "${tree}/*")
    execute_process(COMMAND tar --create --file=- --directory=${tree} --format=gnu --sort=name
                            --owner=0 --group=0 --numeric-owner --mtime=@${epoch} ${top}
                    COMMAND gzip -9n
                    OUTPUT_FILE ${work}/finished/${name} COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND check -DPACKAGE=${work}/finished/${name})
  else()
    message(FATAL_ERROR "${package}: no rule to make it reproducible")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()

run(${CMAKE_COMMAND} ${check} -P ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
while(finished)
  list(POP_FRONT finished from to)
  file(RENAME "${from}" "${to}")
endwhile()
file(REMOVE_RECURSE "${work}")
