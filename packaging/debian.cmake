# Included by CMakeLists.txt: the targets of the deb and source presets,
# each of which stops the configure at once, naming every missing package.

# The deb preset's package: debian/ built with dpkg-buildpackage in a copy of
# the tree inside the build folder (build-deb.cmake), as a packager builds it
# from a clone, so that both give the same bytes.
option(POINTER_DEMO_DEB "Give the target pointer-demo-deb, the .deb built from debian/" OFF)
if(POINTER_DEMO_DEB)
  # debian/control's Build-Depends, with the build-essential that
  # dpkg-buildpackage takes as given, asked at once: every missing package in
  # one line.
  find_program(checkbuilddeps dpkg-checkbuilddeps NO_CACHE)
  set(unmet "build-essential debhelper")
  if(checkbuilddeps)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${checkbuilddeps}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status
                    OUTPUT_VARIABLE unmet ERROR_VARIABLE unmet)
    if(status EQUAL 0)
      set(unmet "")
    endif()
    # "dpkg-checkbuilddeps: error: unmet build dependencies: debhelper-compat
    # (= 13) build-essential:native": the packages to install.
    string(REGEX REPLACE "^.*[Uu]nmet build dependencies: *" "" unmet "${unmet}")
    string(REGEX REPLACE " *\\([^)]*\\)|:native|\n" "" unmet "${unmet}")
    string(REGEX REPLACE "(^| )debhelper-compat( |$)" "\\1debhelper\\2" unmet "${unmet}")
  endif()
  if(NOT unmet STREQUAL "")
    include(missing_packages)
    separate_arguments(unmet UNIX_COMMAND "${unmet}")
    list(TRANSFORM unmet REPLACE "^(.+)$" "\\1:\\1")
    pointer_demo_missing_packages(line "the .deb needs" "${unmet}")
    # Indented, the line is printed as it is, not wrapped.
    message(FATAL_ERROR " ${line}")
  endif()
  add_custom_target(pointer-demo-deb
                    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/dpkg -DOUT=${PROJECT_BINARY_DIR}
                            -P ${CMAKE_CURRENT_SOURCE_DIR}/build-deb.cmake
                    USES_TERMINAL VERBATIM)
endif()

# The source preset's package: the Debian source package of the last commit
# (build-source.cmake), what the archive builds the .deb from.
option(POINTER_DEMO_SOURCE "Give the target pointer-demo-source, the Debian source package" OFF)
if(POINTER_DEMO_SOURCE)
  include(missing_packages)
  set(missing "")
  foreach(tool IN ITEMS dpkg-buildpackage:dpkg-dev dpkg-source:dpkg-dev git:git xz:xz-utils)
    string(REGEX REPLACE ":.*" "" program "${tool}")
    find_program(found ${program} NO_CACHE)
    if(NOT found)
      list(APPEND missing "${tool}")
    endif()
    unset(found)
  endforeach()
  if(missing)
    pointer_demo_missing_packages(line "the source package needs" "${missing}")
    message(FATAL_ERROR " ${line}")
  endif()
  add_custom_target(pointer-demo-source
                    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/dpkg-source -DOUT=${PROJECT_BINARY_DIR}
                            -P ${CMAKE_CURRENT_SOURCE_DIR}/build-source.cmake
                    USES_TERMINAL VERBATIM)
endif()
