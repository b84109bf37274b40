# The install tree, under the GNU directories, in three components that become the three
# Debian packages:
#
#   program      bin/sarvelin                        the program (linked statically)
#                share/man/man1/sarvelin.1.gz        its man page
#   library      lib*/libsarvelin.so.<version>       the shared library, SONAME
#                lib*/libsarvelin.so.<major>         libsarvelin.so.<major>, and that link
#   development  lib*/libsarvelin.so                 the link to build against
#                include/sarvelin/*.h                the public headers
#                lib*/cmake/sarvelin/                the CMake package: find_package(sarvelin)
#                                                    gives the target sarvelin::sarvelin
#                lib*/pkgconfig/sarvelin.pc          the pkg-config file
#                share/man/man3/sarvelin.3.gz        the library's man page
#                share/doc/libsarvelin-dev/examples/ the example programs
#
# and in each, share/doc/<package>/copyright (the licence) and changelog.gz.

include(CMakePackageConfigHelpers)

set(sarvelin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sarvelin)

set(sarvelin_components program library development)
set(sarvelin_package_names sarvelin libsarvelin${PROJECT_VERSION_MAJOR} libsarvelin-dev)

install(TARGETS sarvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS sarvelin_shared EXPORT sarvelinTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development)
install(DIRECTORY ${sarvelin_public_include}/sarvelin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(FILES examples/convert.cpp examples/convert.c examples/convert_pool.c
              examples/convert_folder.py examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libsarvelin-dev/examples
        COMPONENT development)

install(EXPORT sarvelinTargets NAMESPACE sarvelin:: DESTINATION ${sarvelin_cmake_dir}
        COMPONENT development)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfig.cmake
  "# sarvelin ${PROJECT_VERSION}, under the MIT licence: Copyright (c) 2026 the sarvelin developers\n"
  "# (the whole text: share/doc/libsarvelin-dev/copyright under the install prefix).\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/sarvelinTargets.cmake\")\n")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfigVersion.cmake
        DESTINATION ${sarvelin_cmake_dir} COMPONENT development)

# The pkg-config file names the prefix that the tree is installed under, which is known only at
# install time (cmake --install --prefix, or /usr for the package): it is written then, from a
# file made here that keeps @prefix@ to be filled in.
set(prefix "@prefix@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/sarvelin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sarvelin.pc.at-install @ONLY)
unset(prefix)
set(sarvelin_pc ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/sarvelin.pc)
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/sarvelin.pc.at-install\" text)
  string(REPLACE \"@prefix@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
  file(WRITE \"${sarvelin_pc}\" \"\${text}\")
" COMPONENT development)
install(FILES ${sarvelin_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The man pages and the changelog, compressed as Debian keeps them (man reads either form).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(sarvelin_gzipped)
foreach(doc sarvelin.1 sarvelin.3 changelog)
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/${doc} > ${gz}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/${doc} VERBATIM)
  list(APPEND sarvelin_gzipped ${gz})
endforeach()
add_custom_target(sarvelin_docs ALL DEPENDS ${sarvelin_gzipped})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sarvelin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sarvelin.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)

# The licence as a machine-readable Debian copyright file, the same for every package.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright.tmp
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sarvelin
Upstream-Contact: sarvelin developers <maintainers@sarvelin.invalid>

Files: *
Copyright: 2026 the sarvelin developers
License: Expat

License: Expat
 ${license}
")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/copyright.tmp ${CMAKE_CURRENT_BINARY_DIR}/copyright COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
foreach(component package IN ZIP_LISTS sarvelin_components sarvelin_package_names)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The Debian packages: cpack -G DEB in the build folder makes one per component, their files
# under /usr. sarvelin holds the program, which is linked statically (it uses parts of the core
# that are not the library's interface), so it depends on no package of its own; libsarvelin0
# the shared library, with a shlibs file and an ldconfig trigger; libsarvelin-dev what building
# against the library takes, depending on libsarvelin0 of the same version.
set(CPACK_PACKAGE_NAME sarvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sarvelin developers <maintainers@sarvelin.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${sarvelin_components})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME sarvelin)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libsarvelin${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsarvelin-dev)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "MPEG audio to WAV converter
sarvelin converts an MPEG audio file (Layers I, II and III; MPEG-1,
MPEG-2 at low sampling frequencies, MPEG 2.5; bare, behind ID3v2 tags or
behind a 72-byte RIFF/WAVE prefix) into a 16-bit PCM WAV file, cutting
milliseconds from the start and the end on request.")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "MPEG audio to WAV streaming library
libsarvelin runs the conversion of the sarvelin program between two file
objects for other programs, also at half or quarter rate, with 8-bit
samples, or as the mean, the left or the right channel of a stereo
stream. It has a C++ and a C interface.
.
This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "MPEG audio to WAV streaming library - development files
libsarvelin runs the conversion of the sarvelin program between two file
objects for other programs, also at half or quarter rate, with 8-bit
samples, or as the mean, the left or the right channel of a stereo
stream. It has a C++ and a C interface.
.
This package holds the headers, the CMake package, the pkg-config file,
the man page sarvelin(3) and example programs in C and C++.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libsarvelin${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/drop-ldconfig-scripts.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR into the package's folder, so that the install step sees the real prefix
# (/usr) and the pkg-config file names it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
