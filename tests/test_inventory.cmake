# What ctest must run, by name, written at the end of the configure step into
# tests/test-inventory.txt: every GoogleTest program that the build makes, in
# any directory (each of its tests must be registered under its own name),
# and the other tests named in POINTER_DEMO_REQUIRED_TESTS. A built test
# program left out of gtest_discover_tests, a suite filtered out of it, or a
# required test not declared is then a failure of check_test_inventory.cmake,
# not a smaller, passing run.

function(pointer_demo_gtest_programs dir out)
  set(programs "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND libraries MATCHES "(^|;)(GTest::|gtest|gmock|GMock::)")
      list(APPEND programs "$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    pointer_demo_gtest_programs(${subdir} more)
    list(APPEND programs ${more})
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

function(pointer_demo_write_test_inventory)
  pointer_demo_gtest_programs(${PROJECT_SOURCE_DIR} programs)
  get_property(required GLOBAL PROPERTY POINTER_DEMO_REQUIRED_TESTS)
  list(TRANSFORM programs PREPEND "program ")
  list(TRANSFORM required PREPEND "test ")
  list(JOIN programs "\n" programs)
  list(JOIN required "\n" required)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/test-inventory.txt
       CONTENT "${programs}\n${required}\n")
endfunction()

# Run once every directory has declared its targets.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pointer_demo_write_test_inventory)
