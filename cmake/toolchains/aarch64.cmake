# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# aarch64 with Debian's aarch64-linux-gnu cross compiler, run under qemu-aarch64.
set(LAUNCHER_CROSS_TRIPLET aarch64-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR aarch64)
set(LAUNCHER_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
