# Read by cpack before each generator: which components each package holds.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(extra deb)
else()
  set(extra license)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_POINTER_DEMO_BINARY_DIR};pointer-demo;Unspecified;/"
    "${CPACK_POINTER_DEMO_BINARY_DIR};pointer-demo;${extra};/")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_POINTER_DEMO_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_POINTER_DEMO_SOURCE_DATE_EPOCH})
endif()
