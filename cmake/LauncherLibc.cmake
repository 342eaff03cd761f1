# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Chooses the C library for the launchers, for the compiler's target (never
# the host's), and sets
#   LAUNCHER_LIBC_CHOSEN           musl, glibc or dynamic
#   LAUNCHER_PIE                   ON for a static PIE, OFF for a plain static executable
#   LAUNCHER_NOT_PIE_REASON        why not PIE, when LAUNCHER_PIE is OFF
#   LAUNCHER_TARGET                the target, as the compiler names it
#   LAUNCHER_MUSL_SPECS_USED       the musl specs file the link derives from, if any
#   LAUNCHER_LIBC_COMPILE_OPTIONS  options for compiling launcher sources
#   LAUNCHER_LIBC_LINK_OPTIONS     options for linking a launcher (before its objects)
#   LAUNCHER_LIBC_LINK_LIBRARIES   what follows its objects on the link line
#
# Static launchers are static PIE where the target and its C library allow:
# musl's rcrt1.o relocates the image itself, glibc's -static-pie the same.
# Each way is proven by linking a probe before it is taken. Preference:
# musl static PIE, glibc static PIE, musl static, glibc static; never a
# dynamic launcher unless LAUNCHER_LIBC=dynamic asks for one.
#
# musl is found in one of these ways, first match wins:
#   - the compiler already targets musl (as on Alpine): linked as it is;
#   - g++ with a musl specs file: LAUNCHER_MUSL_SPECS alone when set; else
#     Debian's for the target, /usr/lib/<arch>-linux-musl*/musl-gcc.specs;
#     or the one that a musl-gcc wrapper on PATH names (<arch>-linux-musl-gcc,
#     or plain musl-gcc as Fedora, Arch and openSUSE install it, with musl
#     under a prefix of its own); a static specs file is derived from it,
#     and it counts only when a probe links with it;
#   - clang, pointed at the same musl headers and objects with --target.

include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

set(LAUNCHER_LIBC_COMPILE_OPTIONS "")
set(LAUNCHER_LIBC_LINK_OPTIONS "")
set(LAUNCHER_LIBC_LINK_LIBRARIES "")
set(LAUNCHER_PIE ON)
set(LAUNCHER_NOT_PIE_REASON "")
set(LAUNCHER_MUSL_SPECS_USED "")

# The target, from the compiler.
set(_dump_target "")
if(CMAKE_CXX_COMPILER_TARGET)
  set(_dump_target --target=${CMAKE_CXX_COMPILER_TARGET})
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${_dump_target} -dumpmachine
  OUTPUT_VARIABLE LAUNCHER_TARGET OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX MATCH "^[^-]+" _target_cpu "${LAUNCHER_TARGET}")

# The Debian multiarch name of the target (x86_64-linux-gnu,
# arm-linux-gnueabihf, mips64el-linux-gnuabi64, ...) and the names Debian's
# musl may use for it: the same with musl for gnu (arm-linux-musleabihf),
# else without the ABI suffix (mips64el-linux-musl).
set(_multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT _multiarch)
  string(REGEX REPLACE "^([^-]+)-(pc-|unknown-)?" "\\1-" _multiarch "${LAUNCHER_TARGET}")
endif()
set(_musl_multiarch_names "")
if(_multiarch MATCHES "-linux-gnu")
  string(REPLACE "-linux-gnu" "-linux-musl" _name "${_multiarch}")
  string(REGEX REPLACE "-linux-musl.*$" "-linux-musl" _bare "${_name}")
  list(APPEND _musl_multiarch_names ${_name} ${_bare})
  list(REMOVE_DUPLICATES _musl_multiarch_names)
endif()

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

# Links a probe program with the given compile and link options and sets
# `result` when it links into a static program without a program
# interpreter. Only a success is remembered: a C library installed later is
# seen at the next configure.
set(_probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/static-link-probe)
file(WRITE ${_probe_dir}/probe.cpp "#include <unistd.h>\nint main() { return static_cast<int>(getpid() == 0); }\n")
function(launcher_probe_static_link result)
  cmake_parse_arguments(PARSE_ARGV 1 _probe "" "" "COMPILE;LINK;LIBRARIES")
  string(SHA1 _key "${CMAKE_CXX_COMPILER}|${_probe_COMPILE}|${_probe_LINK}|${_probe_LIBRARIES}")
  if(_LAUNCHER_STATIC_LINK_${_key})
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  set(_arguments "")
  if(_probe_COMPILE)
    list(APPEND _arguments COMPILE_DEFINITIONS ${_probe_COMPILE})
  endif()
  if(_probe_LINK)
    list(APPEND _arguments LINK_OPTIONS ${_probe_LINK})
  endif()
  if(_probe_LIBRARIES)
    list(APPEND _arguments LINK_LIBRARIES ${_probe_LIBRARIES})
  endif()
  file(REMOVE ${_probe_dir}/probe)
  try_compile(_linked ${_probe_dir}/build SOURCES ${_probe_dir}/probe.cpp ${_arguments} COPY_FILE ${_probe_dir}/probe)
  set(_interpreter "")
  if(_linked)
    file(STRINGS ${_probe_dir}/probe _interpreter REGEX "/ld-[-a-z0-9_.]+\\.so" LIMIT_COUNT 1)
  endif()
  if(_linked AND NOT _interpreter)
    set(_LAUNCHER_STATIC_LINK_${_key} ON CACHE INTERNAL "")
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# Derives from a musl specs file (which links a dynamic program) one that
# links a static PIE (rcrt1.o relocates the image itself) or, with `pie`
# OFF, a plain static executable.
function(launcher_derive_musl_specs source pie output)
  file(READ "${source}" _specs)
  if(pie)
    string(REPLACE "/Scrt1.o" "/rcrt1.o" _specs "${_specs}")
    set(_link "-nostdlib -static -pie --no-dynamic-linker -z text")
  else()
    string(REPLACE "/Scrt1.o" "/crt1.o" _specs "${_specs}")
    set(_link "-nostdlib -static")
  endif()
  string(REGEX REPLACE "\\*link:\n[^\n]*" "*link:\n${_link}" _specs "${_specs}")
  # libgcc comes after the C library, and some of its helpers (Arm's
  # division by zero calls raise) need the C library again.
  string(REGEX REPLACE "\\*libgcc:\n([^\n]*)" "*libgcc:\n\\1 -lc" _specs "${_specs}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${_specs}" @ONLY)
endfunction()

# The musl specs files that may serve the target, most specific first.
set(_musl_specs_candidates "")
if(LAUNCHER_MUSL_SPECS)
  if(NOT EXISTS "${LAUNCHER_MUSL_SPECS}")
    message(FATAL_ERROR "LAUNCHER_MUSL_SPECS: no such file: ${LAUNCHER_MUSL_SPECS}")
  endif()
  list(APPEND _musl_specs_candidates "${LAUNCHER_MUSL_SPECS}")
endif()
# A specs file named by hand is the only one tried.
foreach(_name IN LISTS _musl_multiarch_names)
  if(LAUNCHER_MUSL_SPECS)
    break()
  endif()
  if(EXISTS /usr/lib/${_name}/musl-gcc.specs)
    list(APPEND _musl_specs_candidates /usr/lib/${_name}/musl-gcc.specs)
  endif()
endforeach()
set(_wrapper_names "")
foreach(_name IN LISTS _musl_multiarch_names)
  list(APPEND _wrapper_names ${_name}-gcc)
endforeach()
list(APPEND _wrapper_names ${_target_cpu}-linux-musl-gcc musl-gcc)
list(REMOVE_DUPLICATES _wrapper_names)
foreach(_wrapper_name IN LISTS _wrapper_names)
  if(LAUNCHER_MUSL_SPECS)
    break()
  endif()
  find_program(_wrapper NAMES ${_wrapper_name} NO_CACHE)
  if(NOT _wrapper)
    continue()
  endif()
  file(STRINGS "${_wrapper}" _wrapper_specs REGEX "musl-gcc\\.specs" LIMIT_COUNT 1)
  string(REGEX MATCH "/[^ \"']*musl-gcc\\.specs" _specs_path "${_wrapper_specs}")
  if(_specs_path AND EXISTS "${_specs_path}" AND NOT _specs_path IN_LIST _musl_specs_candidates)
    list(APPEND _musl_specs_candidates "${_specs_path}")
    set(_musl_specs_origin_${_specs_path} "named by ${_wrapper}")
  endif()
  unset(_wrapper)
endforeach()

# Tries one musl road with static PIE, or a plain static link when `pie` is
# OFF. On success sets _musl_road, _musl_specs and the options.
macro(launcher_try_musl pie)
  if(NOT _musl_road AND LAUNCHER_COMPILER_TARGETS_MUSL)
    if(${pie})
      set(_try_link -static-pie)
    else()
      set(_try_link -static -no-pie)
    endif()
    launcher_probe_static_link(_works LINK ${_try_link})
    if(_works)
      set(_musl_road native)
      set(LAUNCHER_LIBC_LINK_OPTIONS ${_try_link})
    endif()
  endif()
  if(NOT _musl_road AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(_candidate IN LISTS _musl_specs_candidates)
      string(SHA1 _candidate_key "${_candidate}")
      string(SUBSTRING "${_candidate_key}" 0 8 _candidate_key)
      if(${pie})
        set(_derived ${PROJECT_BINARY_DIR}/musl-static-pie-${_candidate_key}.specs)
        set(_try_link "")
      else()
        set(_derived ${PROJECT_BINARY_DIR}/musl-static-${_candidate_key}.specs)
        set(_try_link -no-pie)
      endif()
      launcher_derive_musl_specs("${_candidate}" ${pie} ${_derived})
      launcher_probe_static_link(_works COMPILE -specs=${_derived} LINK -specs=${_derived} ${_try_link})
      if(_works)
        set(_musl_road gcc-specs)
        set(_musl_specs "${_candidate}")
        set(LAUNCHER_MUSL_SPECS_USED "${_candidate}")
        set(LAUNCHER_LIBC_COMPILE_OPTIONS -specs=${_derived})
        set(LAUNCHER_LIBC_LINK_OPTIONS -specs=${_derived} ${_try_link})
        break()
      endif()
    endforeach()
  endif()
  if(NOT _musl_road AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND _musl_multiarch_names)
    foreach(_candidate IN LISTS _musl_specs_candidates)
      # The headers and objects that the specs file names.
      file(STRINGS "${_candidate}" _include_line REGEX "-isystem /" LIMIT_COUNT 1)
      string(REGEX MATCH "-isystem (/[^ ]+)" _ "${_include_line}")
      set(_include_dir "${CMAKE_MATCH_1}")
      get_filename_component(_dir "${_candidate}" DIRECTORY)
      list(GET _musl_multiarch_names 0 _clang_target)
      if(${pie})
        set(_start ${_dir}/rcrt1.o)
        set(_try_link --target=${_clang_target} -static-pie -nostdlib)
      else()
        set(_start ${_dir}/crt1.o)
        set(_try_link --target=${_clang_target} -static -no-pie -nostdlib)
      endif()
      if(NOT _include_dir OR NOT EXISTS ${_include_dir}/stdio.h OR NOT EXISTS ${_start})
        continue()
      endif()
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
        OUTPUT_VARIABLE _resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} --target=${_clang_target} --rtlib=compiler-rt -print-libgcc-file-name
        OUTPUT_VARIABLE _builtins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      set(_try_compile --target=${_clang_target} -nostdinc -isystem${_include_dir} -isystem${_resource_dir}/include)
      list(APPEND _try_link ${_start} ${_dir}/crti.o)
      set(_try_libraries -L${_dir} -lc)
      if(_builtins AND EXISTS "${_builtins}")
        list(APPEND _try_libraries ${_builtins})
      endif()
      list(APPEND _try_libraries ${_dir}/crtn.o)
      launcher_probe_static_link(_works COMPILE ${_try_compile} LINK ${_try_link} LIBRARIES ${_try_libraries})
      if(_works)
        set(_musl_road clang-target)
        set(_musl_specs "${_candidate}")
        set(LAUNCHER_LIBC_COMPILE_OPTIONS ${_try_compile})
        set(LAUNCHER_LIBC_LINK_OPTIONS ${_try_link})
        set(LAUNCHER_LIBC_LINK_LIBRARIES ${_try_libraries})
        set(LAUNCHER_TARGET ${_clang_target})
        break()
      endif()
    endforeach()
  endif()
endmacro()

macro(launcher_try_glibc pie)
  if(${pie})
    set(_try_link -static-pie)
  else()
    set(_try_link -static -no-pie)
  endif()
  launcher_probe_static_link(_glibc_works LINK ${_try_link})
  if(_glibc_works)
    set(LAUNCHER_LIBC_LINK_OPTIONS ${_try_link})
  endif()
endmacro()

if(NOT LAUNCHER_LIBC MATCHES "^(auto|musl|glibc|dynamic)$")
  message(FATAL_ERROR "LAUNCHER_LIBC must be auto, musl, glibc or dynamic, not '${LAUNCHER_LIBC}'")
endif()
if(LAUNCHER_COMPILER_TARGETS_MUSL AND LAUNCHER_LIBC STREQUAL "glibc")
  message(FATAL_ERROR "LAUNCHER_LIBC=glibc: the compiler targets musl (${LAUNCHER_TARGET})")
endif()

set(_musl_road "")
set(_glibc_works OFF)
set(LAUNCHER_LIBC_CHOSEN ${LAUNCHER_LIBC})
if(NOT LAUNCHER_LIBC STREQUAL "dynamic")
  # Static PIE first, with either library; a plain static executable only
  # where neither links one.
  foreach(_pie ON OFF)
    if(LAUNCHER_LIBC MATCHES "^(auto|musl)$")
      launcher_try_musl(${_pie})
      if(_musl_road)
        set(LAUNCHER_LIBC_CHOSEN musl)
        set(LAUNCHER_PIE ${_pie})
        break()
      endif()
    endif()
    if(LAUNCHER_LIBC MATCHES "^(auto|glibc)$" AND NOT LAUNCHER_COMPILER_TARGETS_MUSL)
      launcher_try_glibc(${_pie})
      if(_glibc_works)
        set(LAUNCHER_LIBC_CHOSEN glibc)
        set(LAUNCHER_PIE ${_pie})
        break()
      endif()
    endif()
  endforeach()
  if(NOT LAUNCHER_PIE)
    set(LAUNCHER_NOT_PIE_REASON "no static-PIE support for ${_target_cpu}")
  endif()

  if(LAUNCHER_LIBC_CHOSEN STREQUAL "musl" AND NOT _musl_road)
    execute_process(COMMAND dpkg-architecture -t ${_multiarch} -q DEB_HOST_ARCH
      OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_deb_arch)
      set(_package "musl-dev:${_deb_arch}")
    else()
      set(_package "musl-dev for the target architecture")
    endif()
    if(_musl_specs_candidates)
      string(REPLACE ";" ", " _tried "${_musl_specs_candidates}")
      set(_looked "none of ${_tried} links a static program with ${CMAKE_CXX_COMPILER}")
    else()
      string(REPLACE ";" ", " _tried "${_wrapper_names}")
      set(_looked "no /usr/lib/<multiarch>/musl-gcc.specs, no wrapper among ${_tried}")
    endif()
    if(LAUNCHER_COMPILER_TARGETS_MUSL)
      set(_looked "the compiler targets musl but links no static program (a wrapper such as Debian's musl-gcc cannot: build with g++ or clang, which find Debian's musl themselves)")
    endif()
    message(FATAL_ERROR "LAUNCHER_LIBC=musl: no musl to link static launchers for ${LAUNCHER_TARGET} "
      "(${_looked}). On Debian install ${_package}, or name a specs file with -DLAUNCHER_MUSL_SPECS=.")
  endif()
  if(LAUNCHER_LIBC_CHOSEN MATCHES "^(auto|glibc)$")
    if(NOT _glibc_works)
      message(FATAL_ERROR "No C library links a static program for ${LAUNCHER_TARGET}: install musl "
        "(on Debian musl-dev for the target) or glibc's static library (libc6-dev), "
        "or build dynamic launchers with -DLAUNCHER_LIBC=dynamic.")
    endif()
    set(LAUNCHER_LIBC_CHOSEN glibc)
  endif()
endif()

# Hardening: position-independent where the link is, full RELRO with
# immediate binding, stack protection. musl has no fortified functions;
# glibc has.
if(LAUNCHER_PIE)
  set(LAUNCHER_HARDENING_COMPILE_OPTIONS -fPIE)
else()
  set(LAUNCHER_HARDENING_COMPILE_OPTIONS -fno-PIE)
endif()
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

if(LAUNCHER_PIE)
  set(_linked "statically (static PIE)")
  set(LAUNCHER_FACT_LINKAGE static-pie)
else()
  set(_linked "statically (not PIE: ${LAUNCHER_NOT_PIE_REASON})")
  set(LAUNCHER_FACT_LINKAGE static)
endif()
if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  set(LAUNCHER_FACT_LINKAGE dynamic)
endif()
if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  message(STATUS "Launchers: linked dynamically against the system C library, for ${LAUNCHER_TARGET}")
elseif(LAUNCHER_LIBC_CHOSEN STREQUAL "musl")
  if(_musl_road STREQUAL "native")
    set(_how "the compiler's own C library")
  elseif(_musl_road STREQUAL "gcc-specs")
    set(_how "${_musl_specs}")
    if(_musl_specs_origin_${_musl_specs})
      string(APPEND _how " ${_musl_specs_origin_${_musl_specs}}")
    endif()
    string(APPEND _how " with the ${LAUNCHER_TARGET} compiler")
  else()
    get_filename_component(_dir "${_musl_specs}" DIRECTORY)
    set(_how "clang --target=${LAUNCHER_TARGET}, ${_dir}")
  endif()
  message(STATUS "Launchers: linked ${_linked} against musl for ${_target_cpu} (${_how})")
else()
  message(STATUS "Launchers: linked ${_linked} against glibc, for ${LAUNCHER_TARGET}")
endif()
