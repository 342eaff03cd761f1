# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Where a cross build's programs run. A toolchain file that sets
# LAUNCHER_CROSS_MAY_RUN_NATIVELY names a target this kernel may run itself
# (32-bit x86 on an x86_64 kernel built with IA-32 emulation): a static
# probe built for the target is started directly, and when it runs, the
# tests start the target's programs directly instead of under the emulator.

if(CMAKE_CROSSCOMPILING AND LAUNCHER_TEST_ON_TARGET)
  message(STATUS "Tests: built to run on a ${CMAKE_SYSTEM_PROCESSOR} machine itself, not here")
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING OR NOT LAUNCHER_CROSS_MAY_RUN_NATIVELY)
  return()
endif()

set(_probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/native-run-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return 0; }\n")
try_compile(_probe_built ${_probe_dir}/build SOURCES ${_probe_dir}/probe.c
  LINK_OPTIONS -static COPY_FILE ${_probe_dir}/probe)
set(_probe_status "not built")
if(_probe_built)
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _probe_status OUTPUT_QUIET ERROR_QUIET)
endif()
if(_probe_status STREQUAL "0")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
  message(STATUS "Tests: run natively, this kernel runs ${CMAKE_SYSTEM_PROCESSOR} programs")
else()
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
  message(STATUS "Tests: run under ${_emulator}, this kernel does not run ${CMAKE_SYSTEM_PROCESSOR} programs itself")
endif()
