# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# mipsel (32-bit MIPS, little-endian) with Debian's mipsel-linux-gnu cross
# compiler, run under qemu-mipsel.
set(LAUNCHER_CROSS_TRIPLET mipsel-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR mipsel)
set(LAUNCHER_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
