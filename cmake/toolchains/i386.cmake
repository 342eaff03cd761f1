# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# i386 (32-bit x86) with Debian's i686-linux-gnu cross compiler. An x86_64
# kernel that runs 32-bit programs runs the tests itself; elsewhere they run
# under qemu-i386.
set(LAUNCHER_CROSS_TRIPLET i686-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR i686)
set(LAUNCHER_CROSS_QEMU qemu-i386)
set(LAUNCHER_CROSS_MAY_RUN_NATIVELY ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
