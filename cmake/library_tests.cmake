# Tests of the shared library as other programs meet it: what it exports, the C++ and the C
# example built against it converting as the sarvelin program does, and Python's ctypes calling
# it (where python3 exists).
file(GLOB sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/*.mp2)
# An ID3v2-tagged file too: the examples convert whatever the library converts.
list(APPEND sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.mp2
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/id3_joint_44k.mp3)
# The C example must stay strict C99.
target_compile_options(convert_c PRIVATE -Wall -Wextra -Werror)

# In a cross build the scripts start the programs through the emulator's wrappers, and read the
# library's symbols with the target's nm.
include(${CMAKE_CURRENT_LIST_DIR}/emulator.cmake)
sarvelin_runnable(sarvelin_program sarvelin)
sarvelin_runnable(convert_program convert)
sarvelin_runnable(convert_c_program convert_c)

add_test(NAME Library.ExportsOnlyTheInterface
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/check_exports.sh
          $<TARGET_FILE:sarvelin_shared>)
if(CMAKE_CROSSCOMPILING AND CMAKE_NM)
  set_tests_properties(Library.ExportsOnlyTheInterface PROPERTIES ENVIRONMENT NM=${CMAKE_NM})
endif()
add_test(NAME Library.ExampleConvertsAsTheProgramDoes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_with_program.sh
          ${sarvelin_program} ${convert_program} ${sarvelin_compare_inputs})
add_test(NAME Library.CExampleConvertsAsTheProgramDoes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_c_with_program.sh
          ${sarvelin_program} ${convert_program} ${convert_c_program}
          ${sarvelin_compare_inputs})
find_package(Python3 COMPONENTS Interpreter QUIET)
if(CMAKE_CROSSCOMPILING)
  # This machine's python3 cannot load a library built for another processor.
  message(STATUS "cross build: the ctypes test of the library is left out")
elseif(Python3_Interpreter_FOUND)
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
