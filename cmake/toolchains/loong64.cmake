# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# 64-bit LoongArch with Debian's loongarch64-linux-gnu cross compiler, run
# under qemu-loongarch64. Debian ships it and musl for loong64 from Debian 14
# on; Debian 12's older qemu-loongarch64 cannot run what that GCC emits.
set(LAUNCHER_CROSS_TRIPLET loongarch64-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR loongarch64)
set(LAUNCHER_CROSS_QEMU qemu-loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
