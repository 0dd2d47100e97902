# Run by cpack on the packages it made. CPack takes each entry's mode from the
# umask, a tarball's entry order from the filesystem and its owner from the
# building user, and a .deb's Installed-Size from disk blocks. Each package is
# unpacked and packed again from nothing but its files' names and contents:
# modes 0755 or 0644, owner 0/0, every time SOURCE_DATE_EPOCH, entries sorted.
# The .deb's program gets Policy's strip, after its debug information has
# gone into a -dbgsym .deb beside it (where the build has -g), and its control
# file Multi-Arch. The packages are then checked before they are called made
# (check-package.cmake).
set(epoch $ENV{SOURCE_DATE_EPOCH})
include("${CMAKE_CURRENT_LIST_DIR}/policy-strip.cmake")

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(normalize tree)
  run(chmod -R u=rwX,go=rX ${tree})
  run(find ${tree} -exec touch --no-dereference --date=@${epoch} {} +)
endfunction()

# pack_deb TREE FILE: the .deb of TREE, whose DEBIAN/control is complete but
# for Installed-Size.
function(pack_deb tree file)
  # dpkg's rule (dpkg-gencontrol): each file's size in KiB, rounded up, and
  # 1 KiB for every directory; a symbolic link's size is its target's name.
  # md5sums is written again too, after the strip.
  file(GLOB_RECURSE entries RELATIVE "${tree}" LIST_DIRECTORIES true "${tree}/*")
  list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
  list(SORT entries)
  set(kib 1)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${tree}/${entry}")
      file(READ_SYMLINK "${tree}/${entry}" target)
      string(LENGTH "${target}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    elseif(IS_DIRECTORY "${tree}/${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${tree}/${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      file(MD5 "${tree}/${entry}" md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
                       "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  normalize(${tree})
  run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${file})
endfunction()

# debug_deb TREE FILE: the -dbgsym .deb of the unstripped program in TREE, a
# .deb's, as Debian's debhelper makes one: its debug information filed by
# build-id.
function(debug_deb tree file)
  set(debug "${tree}.dbgsym")
  file(REMOVE_RECURSE "${debug}")
  set(program "${tree}/usr/bin/pointer-demo")
  execute_process(COMMAND "${CPACK_POINTER_DEMO_READELF}" --notes "${program}" OUTPUT_VARIABLE notes
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: (([0-9a-f][0-9a-f])([0-9a-f]+))")
    message(FATAL_ERROR "${program} has no build-id, by which its debug information is found")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(into "${debug}/usr/lib/debug/.build-id/${CMAKE_MATCH_2}")
  file(MAKE_DIRECTORY "${into}" "${debug}/DEBIAN" "${debug}/usr/share/doc")
  run("${CPACK_POINTER_DEMO_OBJCOPY}" --only-keep-debug --compress-debug-sections "${program}"
      "${into}/${CMAKE_MATCH_3}.debug")
  # Data, not a program: 0644, as normalize() keeps it.
  file(CHMOD "${into}/${CMAKE_MATCH_3}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
  # Debian's dbgsym packages share the doc folder of the package they serve.
  file(CREATE_LINK pointer-demo "${debug}/usr/share/doc/pointer-demo-dbgsym" SYMBOLIC)
  file(READ "${tree}/DEBIAN/control" control)
  foreach(field IN ITEMS Architecture Maintainer Version)
    string(REGEX MATCH "\n?${field}: [^\n]*\n" ${field} "${control}")
    string(STRIP "${${field}}" ${field})
  endforeach()
  string(REGEX REPLACE "^Version: " "" version "${Version}")
  string(JOIN "\n" control
    "Package: pointer-demo-dbgsym" "Source: pointer-demo" "${Version}" "Auto-Built-Package: debug-symbols"
    "${Architecture}" "${Maintainer}" "Installed-Size: 0" "Depends: pointer-demo (= ${version})"
    "Section: debug" "Priority: optional" "Description: debug symbols for pointer-demo"
    "Build-Ids: ${id}" "")
  file(WRITE "${debug}/DEBIAN/control" "${control}")
  pack_deb("${debug}" "${file}")
  file(REMOVE_RECURSE "${debug}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/repack")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  if(package MATCHES [[\.deb$]])
    run(dpkg-deb --raw-extract ${package} ${tree})
    set(deb "${package}")
    set(program "${tree}/usr/bin/pointer-demo")
    if(CPACK_POINTER_DEMO_DEBUG_PACKAGE AND EXISTS "${program}")
      # Beside the .deb, named as Debian names it.
      get_filename_component(name "${package}" NAME)
      string(REPLACE "pointer-demo_" "pointer-demo-dbgsym_" name "${name}")
      set(debug_package "${CPACK_PACKAGE_DIRECTORY}/${name}")
      debug_deb("${tree}" "${debug_package}")
    endif()
    if(EXISTS "${program}")
      pointer_demo_strip("${CPACK_POINTER_DEMO_STRIP}" "${program}")
    endif()
    # Its interface, a command and its output, is the same on every
    # architecture: it satisfies another architecture's dependency.
    file(READ "${tree}/DEBIAN/control" control)
    string(REPLACE "\nPackage: " "\nMulti-Arch: foreign\nPackage: " control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    pack_deb("${tree}" "${package}")
  elseif(package MATCHES [[\.tar\.gz$]])
    run(tar -xf ${package} -C ${tree})
    set(tarball "${package}")
    normalize(${tree})
    file(GLOB top RELATIVE "${tree}" "${tree}/*")
    execute_process(COMMAND tar --create --file=- --directory=${tree} --format=gnu --sort=name
                            --owner=0 --group=0 --numeric-owner --mtime=@${epoch} ${top}
                    COMMAND gzip -9n
                    OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(FATAL_ERROR "${package}: no rule to make it reproducible")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()

if(deb)
  set(check -DPACKAGE=${deb})
  if(debug_package)
    list(APPEND check -DDEBUG_PACKAGE=${debug_package})
  endif()
else()
  set(check -DPACKAGE=${tarball})
endif()
run(${CMAKE_COMMAND} ${check} -P ${CMAKE_CURRENT_LIST_DIR}/check-package.cmake)
