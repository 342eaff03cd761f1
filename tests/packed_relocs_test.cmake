# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Builds the launchers with -Wl,-z,pack-relative-relocs in LDFLAGS, as Arch
# links, against this machine's musl, and runs one hand-off: a launcher whose
# start code cannot apply packed relocations must not be built.
#   cmake -DLAUNCHERS_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DSTANDIN=... -P packed_relocs_test.cmake

include(${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -E env "LDFLAGS=-Wl,-O1 -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs"
    ${CMAKE_COMMAND} -S ${LAUNCHERS_SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DLAUNCHER_LIBC=musl -DBUILD_TESTING=OFF -DLAUNCHER_BUILD_BENCH=OFF)
set(configure_output "${run_output}")
run(${CMAKE_COMMAND} --build ${build})
file(COPY ${STANDIN} DESTINATION ${build}/bin)

run(${build}/bin/mtally "one arg" two)
if(NOT run_output MATCHES "\narg __multicall\narg mtally\narg one arg\narg two\n")
  message(FATAL_ERROR "mtally linked with packed relocations handed off as:\n${run_output}")
endif()
# Where this musl applies packed relocations itself, nothing is left out.
if(configure_output MATCHES "nopack-relative-relocs")
  message(STATUS "packed relocations left out, as configure said; the launcher hands off")
else()
  message(STATUS "packed relocations kept (this musl applies them); the launcher hands off")
endif()
