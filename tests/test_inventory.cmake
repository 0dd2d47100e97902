# What ctest must run, by name, written at the end of the configure step into
# tests/test-inventory.txt: every GoogleTest program, each made by
# pointer_demo_test_program, which registers each of its tests under its own
# name, and the other tests named in POINTER_DEMO_REQUIRED_TESTS.
# check_test_inventory.cmake then finds every one of them registered as it
# must be (no test disabled, none without its timeout), and, in CI, run.

# pointer_demo_test_program(TARGET SOURCE...): the GoogleTest program TARGET,
# with GoogleTest's main, built after the tests' prerequisite check, and
# every test it lists registered with ctest under its own name, with the
# tests' timeout. The test code itself gains nothing from the release build's
# -O3, which would more than double its compile time; main.cpp keeps the
# build's own.
function(pointer_demo_test_program target)
  # GoogleTest's module keeps the path of its discovery script in the scope
  # that includes it: included here, it serves startup/'s test programs too.
  include(GoogleTest)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE pointer-demo-flags GTest::gtest_main)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  add_dependencies(${target} test-prerequisites)
  gtest_discover_tests(${target} NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${pointer_demo_test_timeout})
  set_property(GLOBAL APPEND PROPERTY POINTER_DEMO_TEST_PROGRAMS "$<TARGET_FILE:${target}>")
endfunction()

function(pointer_demo_write_test_inventory)
  get_property(programs GLOBAL PROPERTY POINTER_DEMO_TEST_PROGRAMS)
  get_property(required GLOBAL PROPERTY POINTER_DEMO_REQUIRED_TESTS)
  list(TRANSFORM programs PREPEND "program ")
  list(TRANSFORM required PREPEND "test ")
  list(JOIN programs "\n" programs)
  list(JOIN required "\n" required)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/test-inventory.txt
       CONTENT "${programs}\n${required}\n")
endfunction()

# Run once every directory has declared its tests.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pointer_demo_write_test_inventory)
