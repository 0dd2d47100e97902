# Included by CMakeLists.txt: the manual page and the upstream changelog, as
# the install takes them (manual_page, changelog).

# The upstream changelog's newest entry is this version. (The upstream
# build never reads debian/: .ci/check-metadata holds its changelog to
# project(VERSION).)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md releases REGEX "^## ")
list(GET releases 0 newest)
if(NOT newest MATCHES "^## ${PROJECT_VERSION} ")
  message(FATAL_ERROR "CHANGELOG.md: the newest entry is \"${newest}\"; "
                      "add one for ${PROJECT_VERSION} above it")
endif()

# The report: the manual's example and size show it, and the package check
# holds debian/control's description to it.
file(STRINGS ${pointer_demo_report} report)
string(JOIN "\n" manual_report ${report})
file(SIZE ${pointer_demo_report} report_size)
configure_file(${PROJECT_SOURCE_DIR}/pointer-demo.1.in pointer-demo.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog COPYONLY)
# A distribution's packaging tools (debhelper's dh_compress and dh_fixperms)
# compress the documentation and give the modes in their own way: for them
# the install leaves both alone.
option(POINTER_DEMO_PACKAGER_INSTALL
       "Install the manual and changelog uncompressed, the modes as they come (the packager's work)"
       OFF)
set(docs pointer-demo.1 changelog)
list(TRANSFORM docs PREPEND ${CMAKE_CURRENT_BINARY_DIR}/)
if(POINTER_DEMO_PACKAGER_INSTALL)
  add_custom_target(pointer-demo-docs)
else()
  list(TRANSFORM docs APPEND .gz OUTPUT_VARIABLE compressed)
  # Compressed as Debian wants them: best compression, no name or time stamp.
  # gzip gives each output its input's time, which make finds older than the
  # newest input: the touch keeps a rebuild from compressing them again.
  add_custom_command(OUTPUT ${compressed}
                     COMMAND gzip -9nkf ${docs}
                     COMMAND ${CMAKE_COMMAND} -E touch ${compressed}
                     DEPENDS ${docs}
                     VERBATIM)
  add_custom_target(pointer-demo-docs ALL DEPENDS ${compressed})
  set(docs ${compressed})
endif()
list(GET docs 0 manual_page)
list(GET docs 1 changelog)
