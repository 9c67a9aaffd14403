# kavra_add_fuzzer(name SOURCES ... LIBRARIES ...)
# A libFuzzer target under ASan and UBSan; a UBSan report ends the run as a crash
# does. The code under test belongs among the sources, so that it is instrumented
# too. Does nothing unless KAVRA_FUZZ is on.
if(KAVRA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KAVRA_FUZZ needs clang: CC=clang CXX=clang++ cmake -DKAVRA_FUZZ=ON ...")
endif()

set(KAVRA_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)

function(kavra_add_fuzzer name)
  if(NOT KAVRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_compile_options(${name} PRIVATE ${KAVRA_WARNINGS} ${KAVRA_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${KAVRA_FUZZ_FLAGS})
  set_property(GLOBAL APPEND PROPERTY KAVRA_FUZZERS ${name})
endfunction()
