# GoogleTest built for the target from Debian's sources (package googletest), for the cross
# builds, whose target has no GoogleTest library of its own installed; its own warnings are not
# ours to fix. The including folder gets the targets GTest::gtest and GTest::gtest_main.
set(SARVELIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${SARVELIN_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources at ${SARVELIN_GTEST_SOURCE}: install Debian's "
                      "package googletest, or set SARVELIN_GTEST_SOURCE")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SARVELIN_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS -w)
