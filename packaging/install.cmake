# Included by CMakeLists.txt: the install rules, of the program, its manual
# and changelog, and, in the static build, its licences and relink kit.

# mkdir obeys the umask, and CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# cannot overrule it: the directories an install creates are given 0755 once
# it is done (dir-modes.cmake). Files get 0644 and 0755 from install() itself.
set(dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
         ${CMAKE_INSTALL_DOCDIR}/licenses ${CMAKE_INSTALL_DOCDIR}/source)
configure_file(install-dir-modes.cmake.in install-dir-modes.cmake @ONLY)
set(dir_modes ${CMAKE_CURRENT_BINARY_DIR}/install-dir-modes.cmake)
if(NOT POINTER_DEMO_PACKAGER_INSTALL)
  install(SCRIPT ${dir_modes} ALL_COMPONENTS)
endif()

install(TARGETS pointer-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(install-strip.cmake.in install-strip.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install-strip.cmake)
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The manual page is what a user of the installed command reads; the README
# says how to get, build and install it, which an installed copy has done.
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Outside the .deb, whose copyright file carries them, the licences go beside
# the program.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT licenses)
if(pointer_demo_static_pie)
  list(POP_FRONT third_party note)
  install(FILES ${note} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licenses)
  install(FILES ${third_party} DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses COMPONENT licenses)
  # The whole of the program's own source, for relinking it with a changed
  # library, as the LGPL allows.
  install(FILES ${PROJECT_SOURCE_DIR}/main.cpp ${link_files}
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/source COMPONENT licenses)
  install(PROGRAMS ${relink} DESTINATION ${CMAKE_INSTALL_DOCDIR}/source COMPONENT licenses)
endif()
if(NOT POINTER_DEMO_PACKAGER_INSTALL)
  install(SCRIPT ${dir_modes} ALL_COMPONENTS)
endif()
