# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# armhf with Debian's arm-linux-gnueabihf cross compiler, run under qemu-arm.
set(LAUNCHER_CROSS_TRIPLET arm-linux-gnueabihf)
set(LAUNCHER_CROSS_PROCESSOR armv7l)
set(LAUNCHER_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
