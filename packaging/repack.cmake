# Run by cpack on the packages it made. CPack takes each entry's mode from the
# umask, a tarball's entry order from the filesystem and its owner from the
# building user, and a .deb's Installed-Size from disk blocks. Each package is
# unpacked and packed again from nothing but its files' names and contents:
# modes 0755 or 0644, owner 0/0, every time SOURCE_DATE_EPOCH, entries sorted.
set(epoch $ENV{SOURCE_DATE_EPOCH})

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(normalize tree)
  run(chmod -R u=rwX,go=rX ${tree})
  run(find ${tree} -exec touch --no-dereference --date=@${epoch} {} +)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/repack")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  if(package MATCHES [[\.deb$]])
    run(dpkg-deb --raw-extract ${package} ${tree})
    # dpkg's rule (dpkg-gencontrol): each file's size in KiB, rounded up, and
    # 1 KiB for every directory.
    file(GLOB_RECURSE entries RELATIVE "${tree}" LIST_DIRECTORIES true "${tree}/*")
    list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
    set(kib 1)
    foreach(entry IN LISTS entries)
      set(entry "${tree}/${entry}")
      if(IS_DIRECTORY "${entry}")
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE "${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control
                         "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    normalize(${tree})
    run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package})
  elseif(package MATCHES [[\.tar\.gz$]])
    run(tar -xf ${package} -C ${tree})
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
