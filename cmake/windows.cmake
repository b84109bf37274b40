# The Windows program, included from the top-level CMakeLists.txt when the target is Windows:
# a GUI-subsystem executable (it opens no window and no console) that also exports the eight
# streaming functions under their plain names, for callers that load it with LoadLibraryA.

add_executable(sarvelin WIN32 frontend/main_win32.cpp $<TARGET_OBJECTS:sv_frontend>)
target_link_libraries(sarvelin PRIVATE sarvelin_core)
# The exports, named in the module-definition file (the linker takes it like an object).
target_link_options(sarvelin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sarvelin.def)
set_property(TARGET sarvelin APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sarvelin.def)
# An uncommon preferred address, so that a program that loads the converter finds it free: wine
# does not relocate an executable mapped as a library elsewhere.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_link_options(sarvelin PRIVATE -Wl,--image-base,0x340000000)
else()
  target_link_options(sarvelin PRIVATE -Wl,--image-base,0x5e000000)
endif()

# The message boxes of the platform layer.
target_link_libraries(sv_platform INTERFACE user32)
target_link_libraries(sarvelin_core PUBLIC user32)

# Under wine the cross-built test programs run in a prefix of the build's own.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(SARVELIN_WINE wine)
  if(SARVELIN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-run ${CMAKE_BINARY_DIR}/wine)
  endif()
endif()
