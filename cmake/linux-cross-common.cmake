# What the Linux cross toolchain files share: Debian's cross compilers for SARVELIN_CROSS_TRIPLET
# (package g++-<triplet>, with the target's C and C++ libraries under /usr/<triplet>), and
# qemu-user's SARVELIN_QEMU (package qemu-user) to run what they build: the tests, their
# discovery, and the programs the tests start (see cmake/emulator.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SARVELIN_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${SARVELIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SARVELIN_CROSS_TRIPLET}-g++)

set(SARVELIN_CROSS_SYSROOT /usr/${SARVELIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${SARVELIN_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator finds the target's loader and libraries under the sysroot (-L). Without it the
# build still works; the tests are then built and not run.
find_program(SARVELIN_QEMU_PROGRAM ${SARVELIN_QEMU})
if(SARVELIN_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SARVELIN_QEMU_PROGRAM} -L ${SARVELIN_CROSS_SYSROOT})
endif()
