# ctest's limit on every test, in seconds: only a ceiling for a test that
# hangs. A passing run never comes near it, also beside three busy processes
# per core, where the heaviest tests (the installer's kill sweeps, the
# picture galleries) take up to ten minutes.
set(VLTX_TEST_TIMEOUT 1800)

# vltx_test(<name> SOURCES <files...> [LIBS <targets...>])
# One GoogleTest program per room; every test case becomes a ctest test. The
# test kit's main sets up the process as a program does before the tests run.
function(vltx_test name)
  if(NOT VLTX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vltx-test-main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VLTX_TESTDATA_DIR="${VLTX_TESTDATA_DIR}"
    VLTX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${VLTX_TEST_TIMEOUT})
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

# vltx_room(<room> [NAME <target>] SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# One room as the static library vltx-<room> (or NAME: the GUI's and the
# installer's rooms use the same layout under their own names). Its include/ folder
# holds what the rooms and programs linking it may include; its private/
# folder is for the room's own sources. vltx-<room>-internals adds private/
# for the room's tests and for fuzz targets and benchmarks that reach inside.
# A room sees only the include/ folders of the rooms it links, so a room that
# includes one it must not use fails to compile.
function(vltx_room room)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target vltx-${room})
  if(ARG_NAME)
    set(target ${ARG_NAME})
  endif()
  # A header beside the sources could be included by nobody under its usual
  # spelling ("<room>/name.hpp"): say where it belongs instead of failing
  # later with a missing include.
  file(GLOB stray RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp
       ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.hpp)
  if(stray)
    message(FATAL_ERROR "room ${room}: move ${stray} into include/${room}/ (public) or private/${room}/")
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  add_library(${target}-internals INTERFACE)
  target_link_libraries(${target}-internals INTERFACE ${target})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/private)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/private)
    target_include_directories(${target}-internals INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/private)
  endif()
endfunction()
