# The shared library libsarvelin for other programs, made of the same objects as the core
# library, and its public headers.
#
# Every object is compiled with hidden visibility, so that the library exports only what
# file/export.h marks (the eight streaming functions, the file classes they take and the C file
# functions); a linker version script keeps out the rest, such as the standard library's
# template code that the objects instantiate, and gives every symbol the version SARVELIN_0.

set(sarvelin_core_subsystems platform file ssnd mpg synth)
foreach(sub ${sarvelin_core_subsystems} frontend)
  set_target_properties(sv_${sub} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endforeach()

# The public headers, as installed: ssnd/ssnd.h, file/vyrfile.h, file/vyrfile_c.h and
# file/export.h become sarvelin/ssnd.h, sarvelin/vyrfile.h, sarvelin/vyrfile_c.h and
# sarvelin/export.h, with their includes of each other renamed to match. A header of the
# interface may include nothing else of the source tree.
set(sarvelin_public_headers ssnd/ssnd.h file/vyrfile.h file/vyrfile_c.h file/export.h)
set(sarvelin_public_include ${CMAKE_CURRENT_BINARY_DIR}/include)
foreach(header ${sarvelin_public_headers})
  get_filename_component(name ${header} NAME)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${header} text)
  foreach(other ${sarvelin_public_headers})
    get_filename_component(other_name ${other} NAME)
    string(REPLACE "#include \"${other}\"" "#include <sarvelin/${other_name}>" text "${text}")
  endforeach()
  if(text MATCHES "#include \"")
    message(FATAL_ERROR "${header} is a public header and includes a header of the source tree")
  endif()
  # Written through a copy, so that an unchanged header keeps its time stamp.
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/public-headers.tmp/${name} "${text}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/public-headers.tmp/${name}
                 ${sarvelin_public_include}/sarvelin/${name} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/${header})
endforeach()

set(sarvelin_objects)
foreach(sub ${sarvelin_core_subsystems})
  list(APPEND sarvelin_objects $<TARGET_OBJECTS:sv_${sub}>)
endforeach()
add_library(sarvelin_shared SHARED ${sarvelin_objects})
set_target_properties(sarvelin_shared PROPERTIES
  OUTPUT_NAME sarvelin
  EXPORT_NAME sarvelin
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(sarvelin_shared INTERFACE
  $<BUILD_INTERFACE:${sarvelin_public_include}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(sarvelin::sarvelin ALIAS sarvelin_shared)
target_link_options(sarvelin_shared PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/sarvelin.map")
set_property(TARGET sarvelin_shared APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/cmake/sarvelin.map)
# Every name the objects use is resolved within the library or by the libraries it links, so a
# missing definition fails here rather than in a program that loads it. (The sanitizer runtimes
# of the instrumented builds come with the program.)
if(NOT SARVELIN_SANITIZE AND NOT SARVELIN_TSAN AND NOT SARVELIN_FUZZ)
  target_link_options(sarvelin_shared PRIVATE "LINKER:--no-undefined")
endif()
