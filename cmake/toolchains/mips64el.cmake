# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# mips64el (64-bit MIPS, little-endian, n64) with Debian's mips64el-linux-
# gnuabi64 cross compiler, run under qemu-mips64el.
set(LAUNCHER_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(LAUNCHER_CROSS_PROCESSOR mips64)
set(LAUNCHER_CROSS_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
