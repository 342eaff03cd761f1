# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# 64-bit LoongArch with Debian's loongarch64-linux-gnu cross compiler, run
# under qemu-loongarch64. Debian ships it and musl for loong64 from Debian 14
# on; older qemu-loongarch64 (Debian 12's 7.2) cannot run what GCC 16 emits.
set(LAUNCHER_CROSS_TRIPLET loongarch64-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR loongarch64)
set(LAUNCHER_CROSS_QEMU qemu-loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
