# Tests of the shared library as other programs meet it: what it exports, the C++ and the C
# example built against it converting as the sarvelin program does, Python's ctypes calling
# it (where python3 exists), and the examples that convert many files at once on a pool of
# threads (in C, and in Python where python3 exists) writing what each conversion gives alone.
file(GLOB sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/*.mp2)
# An ID3v2-tagged file too: the examples convert whatever the library converts.
list(APPEND sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.mp2
     ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/id3_joint_44k.mp3)
# Inputs for the pools: both layers, MPEG-1, MPEG-2 and MPEG 2.5, free format, a variable bit
# rate, CRC, an ID3v2 tag, short blocks, different lengths; no two with the same name.
set(sarvelin_pool_inputs)
foreach(input samples/sample.mp2 samples/sample.mp3 tests/data/id3_joint_44k.mp3
              tests/data/stereo_11k.mp3 tests/data/mono_24k_free.mp3 tests/data/joint_22k_vbr.mp3
              tests/data/attack_stereo_44k.mp3 tests/data/joint_48k_crc.mp3
              tests/data/dual_32k.mp2 tests/data/joint_24k_crc.mp2 tests/data/stereo_32k_384.mp2
              tests/data/tone.mp2)
  list(APPEND sarvelin_pool_inputs ${CMAKE_CURRENT_SOURCE_DIR}/${input})
endforeach()
# The threads of the pools: more than one, so that conversions run at once.
set(sarvelin_pool_threads 4)
# The C examples must stay strict C99.
target_compile_options(convert_c PRIVATE -Wall -Wextra -Werror)
target_compile_options(convert_pool PRIVATE -Wall -Wextra -Wpedantic -Werror)

# In a cross build the scripts start the programs through the emulator's wrappers, and read the
# library's symbols with the target's nm.
include(${CMAKE_CURRENT_LIST_DIR}/emulator.cmake)
sarvelin_runnable(sarvelin_program sarvelin)
sarvelin_runnable(convert_program convert)
sarvelin_runnable(convert_c_program convert_c)
sarvelin_runnable(convert_pool_program convert_pool)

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
add_test(NAME Library.PoolConvertsEachFileAsAlone
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_pool_with_c.sh
          ${sarvelin_pool_threads} ${convert_c_program} pool ${convert_pool_program}
          ${sarvelin_pool_inputs})
find_package(Python3 COMPONENTS Interpreter QUIET)
if(CMAKE_CROSSCOMPILING)
  # This machine's python3 cannot load a library built for another processor.
  message(STATUS "cross build: the ctypes tests of the library are left out")
elseif(Python3_Interpreter_FOUND)
  add_test(NAME Library.PythonCtypesConvertsAsTheProgramDoes
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/ctypes_test.py
            $<TARGET_FILE:sarvelin_shared> $<TARGET_FILE:sarvelin> $<TARGET_FILE:convert>
            ${sarvelin_compare_inputs})
  add_test(NAME Library.PythonPoolConvertsEachFileAsAlone
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_pool_with_c.sh
            ${sarvelin_pool_threads} ${convert_c_program} folder ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_SOURCE_DIR}/examples/convert_folder.py $<TARGET_FILE:sarvelin_shared>
            ${sarvelin_pool_inputs})
  # The sanitizer runtimes come with a program, not with python3.
  if(SARVELIN_SANITIZE)
    set_tests_properties(Library.PythonCtypesConvertsAsTheProgramDoes
                         Library.PythonPoolConvertsEachFileAsAlone PROPERTIES DISABLED ON)
  endif()
else()
  message(STATUS "python3 not found: the ctypes tests of the library are left out")
endif()
