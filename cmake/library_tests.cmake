# Tests of the shared library as other programs meet it: what it exports, and the example
# program built against it converting as the sarvelin program does.
file(GLOB sarvelin_compare_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/*.mp2)
add_test(NAME Library.ExportsOnlyTheInterface
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/check_exports.sh
          $<TARGET_FILE:sarvelin_shared>)
add_test(NAME Library.ExampleConvertsAsTheProgramDoes
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/library/compare_with_program.sh
          $<TARGET_FILE:sarvelin> $<TARGET_FILE:convert>
          ${CMAKE_CURRENT_SOURCE_DIR}/samples/sample.mp2 ${sarvelin_compare_inputs})
