# Cross-building the Linux program and its tests for IBM Z (s390x), a big-endian processor, with
# Debian's g++-s390x-linux-gnu; the tests run under qemu-s390x.
set(SARVELIN_CROSS_TRIPLET s390x-linux-gnu)
set(SARVELIN_CROSS_PROCESSOR s390x)
set(SARVELIN_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
