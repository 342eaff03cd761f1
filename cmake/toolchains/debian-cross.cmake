# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Cross-compiling with Debian's cross compilers. The file that includes this
# sets LAUNCHER_CROSS_TRIPLET (the GNU triplet, as in aarch64-linux-gnu),
# LAUNCHER_CROSS_PROCESSOR and LAUNCHER_CROSS_QEMU (the qemu-user program).
# Programs built for the target run under qemu-user, which finds the
# target's shared libraries under /usr/<triplet>.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LAUNCHER_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${LAUNCHER_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LAUNCHER_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${LAUNCHER_CROSS_QEMU} -L /usr/${LAUNCHER_CROSS_TRIPLET})
