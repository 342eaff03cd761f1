# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# armel (32-bit Arm, soft float) with Debian's arm-linux-gnueabi cross
# compiler, run under qemu-arm.
set(LAUNCHER_CROSS_TRIPLET arm-linux-gnueabi)
set(LAUNCHER_CROSS_PROCESSOR armv5tel)
set(LAUNCHER_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
