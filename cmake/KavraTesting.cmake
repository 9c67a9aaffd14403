# kavra_add_gtest(name SOURCES ... LIBRARIES ... [GUI])
# One GoogleTest executable whose tests CTest lists one by one. GUI tests need
# a display: CI runs the whole suite under xvfb-run.
function(kavra_add_gtest name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${KAVRA_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${name}")
endfunction()
