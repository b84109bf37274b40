# Programs that the tests start themselves (through exec, a shell or a script), where the build
# is for another processor: the kernel cannot run them, and binfmt_misc, which would hand them to
# the emulator by itself, may be absent. Each such program gets a wrapper script beside the build
# that starts it under CMAKE_CROSSCOMPILING_EMULATOR; a test given the wrapper's path starts the
# program as it would on its own processor.

# True where the tests run under an emulator: a cross build for another Linux processor.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
  set(SARVELIN_EMULATED ON)
else()
  set(SARVELIN_EMULATED OFF)
endif()

# sarvelin_runnable(VAR TARGET): VAR names what runs TARGET's program: its own file, or under an
# emulator the wrapper (emulated/TARGET in the build folder).
function(sarvelin_runnable var target)
  if(NOT SARVELIN_EMULATED)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(command "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND command "'${word}' ")
  endforeach()
  set(wrapper ${CMAKE_BINARY_DIR}/emulated/${target})
  set(${var} ${wrapper} PARENT_SCOPE)
  # Once for each program, whichever folder asks first.
  get_property(made GLOBAL PROPERTY SARVELIN_RUNNABLE_${target})
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY SARVELIN_RUNNABLE_${target} ON)
  file(GENERATE OUTPUT ${wrapper}
       CONTENT "#!/bin/sh\n# ${target}, built for ${CMAKE_SYSTEM_PROCESSOR}, under the emulator.\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endfunction()
