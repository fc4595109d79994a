# lum_library(<target> DIR <dir> [DEPS <targets...>])
# One static library per subsystem; sources are the .cpp files directly in DIR,
# so adding a file needs no edit here. Headers are included as "<subsystem>/<file>.h"
# from the repository root.
function(lum_library target)
  cmake_parse_arguments(L "" "DIR" "DEPS" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${L_DIR}/*.cpp)
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    # A subsystem with headers only (or not written yet).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# lum_tests(<target> DIR <dir> DEPS <targets...>)
# One GoogleTest executable per subsystem from DIR/*.cpp; each test runs with
# the repository root as working directory so fixtures resolve the same way
# everywhere. LUM_SOURCE_DIR and LUM_TEST_DATA point at the sources. Every
# test program links lum_testsupport (testsupport/).
function(lum_tests target)
  if(NOT LUM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(L "" "DIR" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${L_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${target} ${_src})
  target_link_libraries(${target} PRIVATE ${L_DEPS} lum_testsupport GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    LUM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUM_TEST_DATA="${L_DIR}/data"
    LUM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(LUM_TEST_PER_PROGRAM)
    # One CTest entry runs the whole program: under the sanitizers each
    # process start costs far more than most tests (about six times the CPU
    # of running the same tests in one process).
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
