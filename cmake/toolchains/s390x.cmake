# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# s390x with Debian's s390x-linux-gnu cross compiler, run under qemu-s390x.
set(LAUNCHER_CROSS_TRIPLET s390x-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR s390x)
set(LAUNCHER_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
