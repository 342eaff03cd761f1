# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# A launcher that cannot start is never built. After LauncherLibc.cmake:
#   - packed relative relocations (DT_RELR, -z pack-relative-relocs, as Arch
#     links) are left out of a static PIE against musl whose start code
#     cannot apply them (musl before 1.2.4 ignores DT_RELR, and the program
#     crashes at its first pointer): -Wl,-z,nopack-relative-relocs goes last
#     on the launchers' link line, and the summary says so;
#   - where this machine runs what the build links (not a cross build, and
#     a compiler for this machine's own processor), a tiny static program
#     linked as the launchers are, with the same flags and C library, is
#     run; one that does not start fails configure, naming the flags.
# Appends to LAUNCHER_LIBC_LINK_OPTIONS.

if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  return()
endif()

set(_start_dir ${PROJECT_BINARY_DIR}/CMakeFiles/start-probe)
# A pointer in writable data: in a PIE, a relative relocation that the start
# code must apply before main can read through it.
file(WRITE ${_start_dir}/probe.cpp [[
#include <unistd.h>
static const char greeting[] = "started\n";
static const char *volatile relocated = greeting;
int main() { return write(1, relocated, sizeof greeting - 1) == sizeof greeting - 1 ? 0 : 1; }
]])

# Links the probe as the launchers are linked (launcher_link_probe), with
# EXTRA options after theirs, and runs it: sets `result` to ON when it
# printed "started".
function(launcher_probe_start result)
  set(_extra ${ARGN})
  launcher_link_probe(_linked ${_start_dir} ${_start_dir}/probe.cpp
    COMPILE ${LAUNCHER_LIBC_COMPILE_OPTIONS}
    LINK ${LAUNCHER_LIBC_LINK_OPTIONS} ${_extra}
    LIBRARIES ${LAUNCHER_LIBC_LINK_LIBRARIES}
    OUTPUT _link_output)
  if(NOT _linked)
    message(FATAL_ERROR "The launchers' link fails with these flags (${_extra}):\n${_link_output}")
  endif()
  execute_process(COMMAND ${_start_dir}/probe RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_QUIET TIMEOUT 20)
  if(_status STREQUAL "0" AND _output STREQUAL "started\n")
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
    set(launcher_probe_status "${_status}" PARENT_SCOPE)
  endif()
endfunction()

string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
string(JOIN " " _link_flags ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${_config}} ${LAUNCHER_LIBC_LINK_OPTIONS})
# The last of -z pack-relative-relocs and -z nopack-relative-relocs wins.
string(REGEX MATCHALL "(no)?pack-relative-relocs" _relr_asked "${_link_flags}")
list(POP_BACK _relr_asked _relr_last)
set(_relr_packed OFF)
if(_relr_last STREQUAL "pack-relative-relocs" AND LAUNCHER_LIBC_CHOSEN STREQUAL "musl" AND LAUNCHER_PIE)
  set(_relr_packed ON)
endif()
set(_nopack -Wl,-z,nopack-relative-relocs)

if(CMAKE_CROSSCOMPILING OR NOT _target_cpu STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  # Nothing linked for the target runs here (a foreign compiler may also be
  # used as if it were the machine's own): musl's version cannot be seen at
  # work, so packed relocations are left out wherever musl links.
  if(_relr_packed)
    list(APPEND LAUNCHER_LIBC_LINK_OPTIONS ${_nopack})
    message(STATUS "Launchers: linked with ${_nopack}: the link flags ask for packed relative relocations, "
      "which musl's static-PIE start code applies only from 1.2.4 on, and this build cannot run one to see")
  endif()
  return()
endif()

launcher_probe_start(_starts)
if(NOT _starts AND _relr_packed)
  launcher_probe_start(_starts_unpacked ${_nopack})
  if(_starts_unpacked)
    list(APPEND LAUNCHER_LIBC_LINK_OPTIONS ${_nopack})
    message(STATUS "Launchers: linked with ${_nopack}: this musl's static-PIE start code does not apply "
      "the packed relative relocations the link flags ask for (musl applies them from 1.2.4 on)")
    set(_starts ON)
  endif()
endif()
if(NOT _starts)
  message(FATAL_ERROR "A static program linked as the launchers would be does not start "
    "(status ${launcher_probe_status}): CMAKE_CXX_FLAGS \"${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}}\", "
    "CMAKE_C_FLAGS (the link's) \"${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${_config}}\", "
    "link flags \"${_link_flags}\". The launchers would not start either.")
endif()
