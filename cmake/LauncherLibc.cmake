# Chooses the C library for the launchers, for the compiler's target (never
# the host's), and sets
#   LAUNCHER_LIBC_CHOSEN           musl, glibc or dynamic
#   LAUNCHER_TARGET                the target, as the compiler names it
#   LAUNCHER_LIBC_COMPILE_OPTIONS  options for compiling launcher sources
#   LAUNCHER_LIBC_LINK_OPTIONS     options for linking a launcher (before its objects)
#   LAUNCHER_LIBC_LINK_LIBRARIES   what follows its objects on the link line
#
# Static launchers are static PIE: musl's rcrt1.o relocates the image
# itself, glibc's -static-pie does the same.
#
# musl is found in one of three ways, first match wins:
#   - the compiler already targets musl (as on Alpine): linked as it is;
#   - g++ with Debian's musl for the target, /usr/lib/<arch>-linux-musl*/
#     musl-gcc.specs (or the specs that the <arch>-linux-musl-gcc wrapper
#     names), from which a static-PIE specs file is derived;
#   - clang, pointed at the same musl headers and objects with --target.
# LAUNCHER_MUSL_SPECS names a specs file by hand.

include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

set(LAUNCHER_LIBC_COMPILE_OPTIONS "")
set(LAUNCHER_LIBC_LINK_OPTIONS "")
set(LAUNCHER_LIBC_LINK_LIBRARIES "")

# The target, from the compiler.
set(_dump_target "")
if(CMAKE_CXX_COMPILER_TARGET)
  set(_dump_target --target=${CMAKE_CXX_COMPILER_TARGET})
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${_dump_target} -dumpmachine
  OUTPUT_VARIABLE LAUNCHER_TARGET OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX MATCH "^[^-]+" _target_cpu "${LAUNCHER_TARGET}")

# The Debian multiarch name of the target (x86_64-linux-gnu,
# arm-linux-gnueabihf, ...), and the name Debian's musl uses for it.
set(_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT _multiarch)
  string(REGEX REPLACE "^([^-]+)-(pc-|unknown-)?" "\\1-" _multiarch "${LAUNCHER_TARGET}")
endif()
string(REPLACE "-linux-gnu" "-linux-musl" _musl_multiarch "${_multiarch}")

# Does the compiler itself target musl? musl, unlike glibc, uClibc and
# Bionic, announces nothing, so absence on Linux is the sign.
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("
#include <stdio.h>
#if !defined(__linux__) || defined(__GLIBC__) || defined(__UCLIBC__) || defined(__BIONIC__)
#error not musl
#endif
int main() { return 0; }" LAUNCHER_COMPILER_TARGETS_MUSL)
unset(CMAKE_REQUIRED_QUIET)

# Debian's musl for the target.
set(_musl_specs "${LAUNCHER_MUSL_SPECS}")
if(_musl_specs AND NOT EXISTS "${_musl_specs}")
  message(FATAL_ERROR "LAUNCHER_MUSL_SPECS: no such file: ${_musl_specs}")
endif()
set(_musl_dir "")
if(NOT _musl_specs AND _musl_multiarch MATCHES "musl")
  if(EXISTS /usr/lib/${_musl_multiarch}/musl-gcc.specs)
    set(_musl_specs /usr/lib/${_musl_multiarch}/musl-gcc.specs)
  else()
    find_program(_musl_wrapper NAMES ${_musl_multiarch}-gcc NO_CACHE)
    if(_musl_wrapper)
      file(STRINGS "${_musl_wrapper}" _wrapper_specs REGEX "musl-gcc\\.specs" LIMIT_COUNT 1)
      string(REGEX MATCH "/[^ \"']*musl-gcc\\.specs" _musl_specs "${_wrapper_specs}")
    endif()
  endif()
endif()
if(_musl_specs)
  get_filename_component(_musl_dir "${_musl_specs}" DIRECTORY)
endif()

set(_musl_road "")
if(LAUNCHER_COMPILER_TARGETS_MUSL)
  set(_musl_road native)
elseif(_musl_specs AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_musl_road gcc-specs)
elseif(_musl_dir AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND EXISTS ${_musl_dir}/rcrt1.o
       AND EXISTS /usr/include/${_musl_multiarch}/stdio.h)
  set(_musl_road clang-target)
endif()

if(LAUNCHER_LIBC STREQUAL "auto")
  if(_musl_road)
    set(LAUNCHER_LIBC_CHOSEN musl)
  else()
    set(LAUNCHER_LIBC_CHOSEN glibc)
  endif()
elseif(LAUNCHER_LIBC MATCHES "^(musl|glibc|dynamic)$")
  set(LAUNCHER_LIBC_CHOSEN ${LAUNCHER_LIBC})
else()
  message(FATAL_ERROR "LAUNCHER_LIBC must be auto, musl, glibc or dynamic, not '${LAUNCHER_LIBC}'")
endif()
if(LAUNCHER_COMPILER_TARGETS_MUSL AND LAUNCHER_LIBC_CHOSEN STREQUAL "glibc")
  message(FATAL_ERROR "LAUNCHER_LIBC=glibc: the compiler targets musl (${LAUNCHER_TARGET})")
endif()

if(LAUNCHER_LIBC_CHOSEN STREQUAL "musl")
  if(NOT _musl_road)
    execute_process(COMMAND dpkg-architecture -t ${_multiarch} -q DEB_HOST_ARCH
      OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_deb_arch)
      set(_package "musl-dev:${_deb_arch} (and musl-tools for a native build)")
    else()
      set(_package "musl-dev for the target architecture")
    endif()
    message(FATAL_ERROR "LAUNCHER_LIBC=musl: no musl found for ${LAUNCHER_TARGET} "
      "(looked for /usr/lib/${_musl_multiarch}/musl-gcc.specs and ${_musl_multiarch}-gcc). "
      "On Debian install ${_package}, or name a specs file with -DLAUNCHER_MUSL_SPECS=.")
  endif()
  if(_musl_road STREQUAL "native")
    # A musl compiler links static PIE as it is. A wrapper such as Debian's
    # musl-gcc cannot (its specs always name the dynamic loader): say so
    # rather than build dynamic launchers.
    set(_probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/static-pie-probe)
    file(WRITE ${_probe_dir}/probe.cpp "int main() { return 0; }\n")
    try_compile(_links_static_pie ${_probe_dir}/build SOURCES ${_probe_dir}/probe.cpp
      LINK_OPTIONS -static-pie COPY_FILE ${_probe_dir}/probe)
    set(_interpreter "")
    if(_links_static_pie)
      file(STRINGS ${_probe_dir}/probe _interpreter REGEX "/ld-[-a-z0-9_.]+\\.so")
    endif()
    if(NOT _links_static_pie OR _interpreter)
      message(FATAL_ERROR "The compiler targets musl (${LAUNCHER_TARGET}) but does not link a static PIE "
        "(a wrapper such as Debian's musl-gcc cannot). Build with g++ or clang, which find Debian's musl themselves.")
    endif()
    set(LAUNCHER_LIBC_LINK_OPTIONS -static-pie)
  elseif(_musl_road STREQUAL "gcc-specs")
    # Debian's specs link a dynamic or a plain static program; derive one
    # whose start file relocates the image and whose link is static PIE.
    file(READ "${_musl_specs}" _specs)
    string(REPLACE "/Scrt1.o" "/rcrt1.o" _specs "${_specs}")
    string(REGEX REPLACE "\\*link:\n[^\n]*" "*link:\n-nostdlib -static -pie --no-dynamic-linker -z text" _specs "${_specs}")
    # libgcc comes after the C library, and some of its helpers (Arm's
    # division by zero calls raise) need the C library again.
    string(REGEX REPLACE "\\*libgcc:\n([^\n]*)" "*libgcc:\n\\1 -lc" _specs "${_specs}")
    set(_pie_specs ${PROJECT_BINARY_DIR}/musl-static-pie.specs)
    file(CONFIGURE OUTPUT ${_pie_specs} CONTENT "${_specs}" @ONLY)
    set(LAUNCHER_LIBC_COMPILE_OPTIONS -specs=${_pie_specs})
    set(LAUNCHER_LIBC_LINK_OPTIONS -specs=${_pie_specs})
  else()
    # clang: musl's headers instead of the system's, and its start files
    # around the objects.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
      OUTPUT_VARIABLE _resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --target=${_musl_multiarch} --rtlib=compiler-rt -print-libgcc-file-name
      OUTPUT_VARIABLE _builtins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(LAUNCHER_LIBC_COMPILE_OPTIONS --target=${_musl_multiarch} -nostdinc
        -isystem/usr/include/${_musl_multiarch} -isystem${_resource_dir}/include)
    set(LAUNCHER_LIBC_LINK_OPTIONS --target=${_musl_multiarch} -static-pie -nostdlib
        ${_musl_dir}/rcrt1.o ${_musl_dir}/crti.o)
    set(LAUNCHER_LIBC_LINK_LIBRARIES -L${_musl_dir} -lc)
    if(_builtins AND EXISTS "${_builtins}")
      list(APPEND LAUNCHER_LIBC_LINK_LIBRARIES ${_builtins})
    endif()
    list(APPEND LAUNCHER_LIBC_LINK_LIBRARIES ${_musl_dir}/crtn.o)
    set(LAUNCHER_TARGET ${_musl_multiarch})
  endif()
elseif(LAUNCHER_LIBC_CHOSEN STREQUAL "glibc")
  set(LAUNCHER_LIBC_LINK_OPTIONS -static-pie)
endif()

# Hardening: position-independent, full RELRO with immediate binding,
# stack protection. musl has no fortified functions; glibc has.
set(LAUNCHER_HARDENING_COMPILE_OPTIONS -fPIE)
foreach(flag -fstack-protector-strong -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "LAUNCHER_HAS${flag}" _has_flag)
  check_cxx_compiler_flag(${flag} ${_has_flag})
  if(${_has_flag})
    list(APPEND LAUNCHER_HARDENING_COMPILE_OPTIONS ${flag})
  endif()
endforeach()
if(_target_cpu MATCHES "^(x86_64|i[3-6]86)$")
  list(APPEND LAUNCHER_HARDENING_COMPILE_OPTIONS -fcf-protection)
endif()
if(NOT LAUNCHER_LIBC_CHOSEN STREQUAL "musl" AND NOT LAUNCHER_SANITIZE)
  list(APPEND LAUNCHER_HARDENING_COMPILE_OPTIONS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
list(APPEND LAUNCHER_LIBC_COMPILE_OPTIONS ${LAUNCHER_HARDENING_COMPILE_OPTIONS})
list(APPEND LAUNCHER_LIBC_LINK_OPTIONS -Wl,-z,relro -Wl,-z,now)
if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  list(APPEND LAUNCHER_LIBC_LINK_OPTIONS -pie)
else()
  # Code, read-only data and headers share pages: fewer segments to map and
  # fewer pages to fault in at start.
  list(APPEND LAUNCHER_LIBC_LINK_OPTIONS -Wl,-z,noseparate-code)
endif()

if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  message(STATUS "Launchers: linked dynamically against the system C library, for ${LAUNCHER_TARGET}")
elseif(LAUNCHER_LIBC_CHOSEN STREQUAL "musl")
  if(_musl_road STREQUAL "native")
    set(_how "the compiler's own C library")
  elseif(_musl_road STREQUAL "gcc-specs")
    set(_how "${_musl_specs} with the ${LAUNCHER_TARGET} compiler")
  else()
    set(_how "clang --target=${_musl_multiarch}, ${_musl_dir}")
  endif()
  message(STATUS "Launchers: linked statically (static PIE) against musl for ${_target_cpu} (${_how})")
else()
  message(STATUS "Launchers: linked statically (static PIE) against glibc, for ${LAUNCHER_TARGET}")
endif()
