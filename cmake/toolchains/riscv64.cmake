# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# 64-bit RISC-V with Debian's riscv64-linux-gnu cross compiler, run under
# qemu-riscv64. Debian ships musl for riscv64 from Debian 13 on.
set(LAUNCHER_CROSS_TRIPLET riscv64-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR riscv64)
set(LAUNCHER_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
