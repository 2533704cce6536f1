# vltx_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program per room; every test case becomes a ctest test.
function(vltx_test name)
  if(NOT VLTX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VLTX_TESTDATA_DIR="${VLTX_TESTDATA_DIR}"
    VLTX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vltx_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with -DVLTX_FUZZ=ON.
function(vltx_fuzz name)
  if(NOT VLTX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
