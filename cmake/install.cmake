# The install tree, under the GNU directories:
#
#   bin/sarvelin                         the program
#   lib*/libsarvelin.so.<version>        the shared library, SONAME libsarvelin.so.<major>,
#   lib*/libsarvelin.so.<major>, .so     and its links
#   include/sarvelin/*.h                 the public headers
#   lib*/cmake/sarvelin/                 the CMake package: find_package(sarvelin) gives the
#                                        target sarvelin::sarvelin
#   lib*/pkgconfig/sarvelin.pc           the pkg-config file
#   share/man/man1/sarvelin.1.gz         the man page
#
# and the Debian package of that tree (cpack -G DEB).

include(CMakePackageConfigHelpers)

set(sarvelin_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sarvelin)

install(TARGETS sarvelin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sarvelin_shared EXPORT sarvelinTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${sarvelin_public_include}/sarvelin DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT sarvelinTargets NAMESPACE sarvelin:: DESTINATION ${sarvelin_cmake_dir})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/sarvelinTargets.cmake\")\n")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/sarvelinConfigVersion.cmake
        DESTINATION ${sarvelin_cmake_dir})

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
")
install(FILES ${sarvelin_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page, compressed as Debian keeps them (man reads either form).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(sarvelin_man ${CMAKE_CURRENT_BINARY_DIR}/sarvelin.1.gz)
add_custom_command(OUTPUT ${sarvelin_man}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/doc/sarvelin.1 > ${sarvelin_man}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/sarvelin.1 VERBATIM)
add_custom_target(sarvelin_man ALL DEPENDS ${sarvelin_man})
install(FILES ${sarvelin_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: cpack -G DEB in the build folder. Its files go under /usr; the package
# depends on what dpkg-shlibdeps finds the program and the library to need.
set(CPACK_PACKAGE_NAME sarvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "sarvelin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MPEG audio to WAV converter and streaming library")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "sarvelin converts an MPEG audio file (Layers I, II and III; MPEG-1,
MPEG-2 at low sampling frequencies, MPEG 2.5; bare or behind a 72-byte
RIFF/WAVE prefix) into a 16-bit PCM WAV file. The package holds the program and the shared
library libsarvelin with its headers, a CMake package and a pkg-config
file, so that other programs can run the same conversion, also at half or
quarter rate, with 8-bit samples or one channel of a stereo stream.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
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
