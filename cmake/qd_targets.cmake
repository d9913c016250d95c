# Helpers that turn a folder into a library or a test program.
#
# qd_folder_library(<target> [DEPS <targets>...])
#   A static library of every .cpp in the current source folder (not recursive).
#   The project root is on its include path, so headers are named by folder:
#   #include "common/limits.h".
function(qd_folder_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# qd_folder_tests(<target> [PREFIX <text>] [DEPS <targets>...] [ENV <NAME=value>]
#                 [TIMEOUT <seconds>])
#   One GoogleTest program of every *_test.cpp in the current source folder,
#   registered with CTest test by test (each name after PREFIX, when given), with one more
#   environment variable when ENV gives it (test discovery passes a single value per
#   property intact). TIMEOUT bounds each test (tests that could wait on a dialog).
function(qd_folder_tests target)
  cmake_parse_arguments(ARG "" "PREFIX;ENV;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(props ENVIRONMENT "QD_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_ENV)
    string(REPLACE "=" "=set:" modification "${ARG_ENV}")
    list(APPEND props ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}"
                       PROPERTIES ${props})
endfunction()
