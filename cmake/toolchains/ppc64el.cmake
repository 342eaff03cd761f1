# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# ppc64el (64-bit POWER, little-endian) with Debian's powerpc64le-linux-gnu
# cross compiler, run under qemu-ppc64le.
set(LAUNCHER_CROSS_TRIPLET powerpc64le-linux-gnu)
set(LAUNCHER_CROSS_PROCESSOR ppc64le)
set(LAUNCHER_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
