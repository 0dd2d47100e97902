# Included by CMakeLists.txt: CPack's tarball.

# The tarball holds the static link, whose name says so; a dynamic program
# in a tarball would run only beside the very libraries it was linked with.
# The .deb is debian/'s, which links the program dynamically (Policy 10.1).
set(CPACK_GENERATOR TGZ)
string(TOLOWER "${CMAKE_SYSTEM_NAME}" system)
set(CPACK_PACKAGE_FILE_NAME
    "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-${system}-static")
set(CPACK_PACKAGE_VENDOR "The pointer-demo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_POINTER_DEMO_STATIC ${pointer_demo_static_pie})
set(CPACK_POINTER_DEMO_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/per-generator.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/finish-packages.cmake)
include(CPack)
