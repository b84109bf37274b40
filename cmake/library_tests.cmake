# Tests of the shared library as other programs meet it: what it exports, the C++ and the C
# example built against it converting as the sarvelin program does, and Python's ctypes calling
# it (where python3 exists).
file(GLOB sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/*.mp2)
# An ID3v2-tagged file too: the examples convert whatever the library converts.
list(APPEND sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.mp2
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/id3_joint_44k.mp3)
# The C example must stay strict C99.
target_compile_options(convert_c PRIVATE -Wall -Wextra -Werror)

add_test(NAME Library.ExportsOnlyTheInterface
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/check_exports.sh
          $<TARGET_FILE:sarvelin_shared>)
add_test(NAME Library.ExampleConvertsAsTheProgramDoes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_with_program.sh
          $<TARGET_FILE:sarvelin> $<TARGET_FILE:convert> ${sarvelin_compare_inputs})
add_test(NAME Library.CExampleConvertsAsTheProgramDoes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_c_with_program.sh
          $<TARGET_FILE:sarvelin> $<TARGET_FILE:convert> $<TARGET_FILE:convert_c>
          ${sarvelin_compare_inputs})
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME Library.PythonCtypesConvertsAsTheProgramDoes
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/ctypes_test.py
            $<TARGET_FILE:sarvelin_shared> $<TARGET_FILE:sarvelin> $<TARGET_FILE:convert>
            ${sarvelin_compare_inputs})
  # The sanitizer runtimes come with a program, not with python3.
  if(SARVELIN_SANITIZE)
    set_tests_properties(Library.PythonCtypesConvertsAsTheProgramDoes PROPERTIES DISABLED ON)
  endif()
else()
  message(STATUS "python3 not found: the ctypes test of the library is left out")
endif()
