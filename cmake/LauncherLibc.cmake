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
#
# Every probe is linked as the launchers are: by the C compiler's driver,
# with no C++ runtime (launcher/CMakeLists.txt says why). A road that fails
# says what it lacks (a specs file, a start object, libc.a), so that the
# message names what is really missing.

include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

set(LAUNCHER_LIBC_COMPILE_OPTIONS "")
set(LAUNCHER_LIBC_LINK_OPTIONS "")
set(LAUNCHER_LIBC_LINK_LIBRARIES "")
set(LAUNCHER_PIE ON)
set(LAUNCHER_NOT_PIE_REASON "")
set(LAUNCHER_MUSL_SPECS_USED "")

# The target a compiler (LANG C or CXX) builds for, in `machine`, and the
# option that names it to the compiler, if any, in `option`.
function(launcher_compiler_target lang machine option)
  set(_option "")
  if(CMAKE_${lang}_COMPILER_TARGET)
    set(_option --target=${CMAKE_${lang}_COMPILER_TARGET})
  endif()
  execute_process(COMMAND ${CMAKE_${lang}_COMPILER} ${_option} -dumpmachine
    OUTPUT_VARIABLE _machine OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(${machine} "${_machine}" PARENT_SCOPE)
  set(${option} "${_option}" PARENT_SCOPE)
endfunction()

launcher_compiler_target(CXX LAUNCHER_TARGET _dump_target)
string(REGEX MATCH "^[^-]+" _target_cpu "${LAUNCHER_TARGET}")

# The launchers are linked by the C compiler, so it must be the C++
# compiler's own twin: one kind, one version, one target.
launcher_compiler_target(C _c_target _c_dump_target)
if(NOT CMAKE_C_COMPILER_ID STREQUAL CMAKE_CXX_COMPILER_ID
   OR NOT CMAKE_C_COMPILER_VERSION VERSION_EQUAL CMAKE_CXX_COMPILER_VERSION
   OR NOT _c_target STREQUAL LAUNCHER_TARGET)
  message(FATAL_ERROR "The launchers are linked by the C compiler, which does not match the C++ compiler: "
    "${CMAKE_C_COMPILER} is ${CMAKE_C_COMPILER_ID} ${CMAKE_C_COMPILER_VERSION} for ${_c_target}, "
    "${CMAKE_CXX_COMPILER} is ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} for ${LAUNCHER_TARGET}. "
    "Name a matching pair with CMAKE_C_COMPILER and CMAKE_CXX_COMPILER.")
endif()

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

# Compiles a C++ probe and links it as the launchers are linked: the C
# compiler's driver, none of the C++ compiler's implicit libraries, the
# build's own flags, COMPILE for the source, LINK before the object and
# LIBRARIES after it. Sets `result`, and leaves the program in DIR/probe and
# the compiler's and linker's words in `output`. A project of its own:
# try_compile's SOURCES form links C++ with the C++ driver.
set(_link_probe_project ${PROJECT_BINARY_DIR}/CMakeFiles/link-probe-project)
file(WRITE ${_link_probe_project}/CMakeLists.txt [[
cmake_minimum_required(VERSION 3.21)
project(launcher_link_probe LANGUAGES C CXX)
include(${LAUNCHER_PROBE_SETTINGS})
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
add_executable(probe ${LAUNCHER_PROBE_SOURCE})
set_target_properties(probe PROPERTIES LINKER_LANGUAGE C RUNTIME_OUTPUT_DIRECTORY $<1:${LAUNCHER_PROBE_DIR}>)
target_compile_options(probe PRIVATE ${LAUNCHER_PROBE_COMPILE})
target_link_options(probe PRIVATE ${LAUNCHER_PROBE_LINK})
target_link_libraries(probe PRIVATE ${LAUNCHER_PROBE_LIBRARIES})
]])
function(launcher_link_probe result dir source)
  cmake_parse_arguments(PARSE_ARGV 3 _probe "" "OUTPUT" "COMPILE;LINK;LIBRARIES")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  set(_settings "set(CMAKE_BUILD_TYPE [==[${CMAKE_BUILD_TYPE}]==])\n")
  foreach(_name CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_C_FLAGS_${_config} CMAKE_CXX_FLAGS_${_config}
          CMAKE_EXE_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS_${_config})
    string(APPEND _settings "set(${_name} [==[${${_name}}]==])\n")
  endforeach()
  string(APPEND _settings "set(LAUNCHER_PROBE_DIR [==[${dir}]==])\n"
    "set(LAUNCHER_PROBE_SOURCE [==[${source}]==])\n"
    "set(LAUNCHER_PROBE_COMPILE [==[${_probe_COMPILE}]==])\n"
    "set(LAUNCHER_PROBE_LINK [==[${_probe_LINK}]==])\n"
    "set(LAUNCHER_PROBE_LIBRARIES [==[${_probe_LIBRARIES}]==])\n")
  file(WRITE ${dir}/settings.cmake "${_settings}")
  file(REMOVE_RECURSE ${dir}/build)
  file(REMOVE ${dir}/probe)
  try_compile(_linked ${dir}/build ${_link_probe_project} launcher_link_probe
    CMAKE_FLAGS -DLAUNCHER_PROBE_SETTINGS=${dir}/settings.cmake OUTPUT_VARIABLE _output)
  if(_linked AND NOT EXISTS ${dir}/probe)
    set(_linked OFF)
  endif()
  set(${result} ${_linked} PARENT_SCOPE)
  if(_probe_OUTPUT)
    set(${_probe_OUTPUT} "${_output}" PARENT_SCOPE)
  endif()
endfunction()

# The compiler's and the linker's errors in a probe's output: at most two
# lines, for a message.
function(launcher_link_errors output result)
  set(_error "(: (fatal )?error: |error adding symbols|cannot find |undefined reference|No such file)")
  string(REGEX MATCHALL "[^\n]*${_error}[^\n]*" _lines "${output}")
  list(FILTER _lines EXCLUDE REGEX "ld returned|^ninja: ")
  list(TRANSFORM _lines STRIP)
  list(TRANSFORM _lines REPLACE "^[^ ]*/ld: " "ld: ")
  list(REMOVE_DUPLICATES _lines)
  list(SUBLIST _lines 0 2 _lines)
  string(JOIN "; " _text ${_lines})
  if(NOT _text)
    set(_text "the link failed")
  endif()
  set(${result} "${_text}" PARENT_SCOPE)
endfunction()

# Links a probe program with the given compile and link options and sets
# `result` when it links into a static program without a program
# interpreter; else `why` says what went wrong. Only a success is
# remembered: a C library installed later is seen at the next configure.
set(_probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/static-link-probe)
file(WRITE ${_probe_dir}/probe.cpp "#include <unistd.h>\nint main() { return static_cast<int>(getpid() == 0); }\n")
function(launcher_probe_static_link result why)
  cmake_parse_arguments(PARSE_ARGV 2 _probe "" "" "COMPILE;LINK;LIBRARIES")
  string(CONCAT _key "${CMAKE_C_COMPILER}|${CMAKE_CXX_COMPILER}|${CMAKE_C_FLAGS}|${CMAKE_EXE_LINKER_FLAGS}|"
    "${_probe_COMPILE}|${_probe_LINK}|${_probe_LIBRARIES}")
  string(SHA1 _key "${_key}")
  set(${why} "" PARENT_SCOPE)
  if(_LAUNCHER_STATIC_LINK_${_key})
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  launcher_link_probe(_linked ${_probe_dir} ${_probe_dir}/probe.cpp COMPILE ${_probe_COMPILE} LINK ${_probe_LINK}
    LIBRARIES ${_probe_LIBRARIES} OUTPUT _output)
  set(_interpreter "")
  if(_linked)
    file(STRINGS ${_probe_dir}/probe _interpreter REGEX "/ld-[-a-z0-9_.]+\\.so" LIMIT_COUNT 1)
  endif()
  if(_linked AND NOT _interpreter)
    set(_LAUNCHER_STATIC_LINK_${_key} ON CACHE INTERNAL "")
    set(${result} ON PARENT_SCOPE)
  elseif(_linked)
    set(${result} OFF PARENT_SCOPE)
    set(${why} "the link made a dynamic program" PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
    launcher_link_errors("${_output}" _errors)
    set(${why} "${_errors}" PARENT_SCOPE)
  endif()
endfunction()

# What a musl specs file names that is not there, in `result` (empty when
# all is): its start and end objects, libc.a in a library directory it
# names, unistd.h (the probe's header) in an include directory it names.
function(launcher_specs_missing specs result)
  set(${result} "" PARENT_SCOPE)
  file(READ "${specs}" _text)
  # Whole words only: a directory's name may hold ".o" too.
  string(REGEX MATCHALL "/[^ \t\n%{}]+" _objects "${_text}")
  list(FILTER _objects INCLUDE REGEX "\\.o$")
  foreach(_object IN LISTS _objects)
    if(NOT EXISTS "${_object}")
      set(${result} "no ${_object}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(REGEX MATCHALL "-L ?/[^ \t\n%{}]+" _library_dirs "${_text}")
  list(TRANSFORM _library_dirs REPLACE "^-L ?" "")
  set(_libc "")
  foreach(_dir IN LISTS _library_dirs)
    if(EXISTS "${_dir}/libc.a")
      set(_libc "${_dir}/libc.a")
    endif()
  endforeach()
  if(_library_dirs AND NOT _libc)
    string(REPLACE ";" ", " _dirs "${_library_dirs}")
    set(${result} "no libc.a in ${_dirs}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "-isystem ?/[^ \t\n%{}]+" _include_dirs "${_text}")
  list(TRANSFORM _include_dirs REPLACE "^-isystem ?" "")
  foreach(_dir IN LISTS _include_dirs)
    if(NOT EXISTS "${_dir}/unistd.h")
      set(${result} "no ${_dir}/unistd.h" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Derives from a musl specs file (which links a dynamic program) one that
# links a static PIE (rcrt1.o relocates the image itself) or, with `pie`
# OFF, a plain static executable.
function(launcher_derive_musl_specs source pie output)
  file(READ "${source}" _specs)
  # Newer musl picks rcrt1.o itself for -static-pie, which the link below
  # does not pass: its default branch, Scrt1.o, is the one made over here.
  string(REGEX REPLACE "%{shared:;static-pie:[^;]*; :([^}]*)}" "%{!shared: \\1}" _specs "${_specs}")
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

# The musl specs files that may serve the target, most specific first, and
# what was found wanting on the way.
set(_musl_specs_candidates "")
set(_musl_not_found "")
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
  if(_specs_path AND NOT EXISTS "${_specs_path}")
    list(APPEND _musl_not_found "${_wrapper} names ${_specs_path}, which does not exist")
  elseif(_specs_path AND NOT _specs_path IN_LIST _musl_specs_candidates)
    list(APPEND _musl_specs_candidates "${_specs_path}")
    set(_musl_specs_origin_${_specs_path} "named by ${_wrapper}")
  endif()
  unset(_wrapper)
endforeach()

# Appends to the list `reasons` why a static PIE link (`pie` ON) or a plain
# static one failed, as "<kind>|<why>".
function(launcher_add_reason reasons pie why)
  if(pie)
    set(_kind "static PIE")
  else()
    set(_kind "static")
  endif()
  string(REPLACE ";" "," why "${why}")
  set(${reasons} ${${reasons}} "${_kind}|${why}" PARENT_SCOPE)
endfunction()

# The reasons as text: one why where every kind failed alike, else each
# kind with its own.
function(launcher_reasons_text reasons result)
  set(_whys "")
  set(_parts "")
  foreach(_reason IN LISTS ${reasons})
    string(REPLACE "|" ": " _part "${_reason}")
    string(REGEX REPLACE "^[^|]*\\|" "" _why "${_reason}")
    list(APPEND _parts "${_part}")
    list(APPEND _whys "${_why}")
  endforeach()
  list(REMOVE_DUPLICATES _whys)
  list(LENGTH _whys _count)
  if(_count EQUAL 1)
    set(${result} "${_whys}" PARENT_SCOPE)
  else()
    string(JOIN "; " _text ${_parts})
    set(${result} "${_text}" PARENT_SCOPE)
  endif()
endfunction()

# Records why a way to musl failed: `source` (the compiler, a specs file)
# joins _musl_failed, and the reason its list.
function(launcher_musl_failed source pie why)
  string(SHA1 _key "${source}")
  if(NOT source IN_LIST _musl_failed)
    set(_musl_failed ${_musl_failed} "${source}" PARENT_SCOPE)
  endif()
  launcher_add_reason(_musl_failed_${_key} ${pie} "${why}")
  set(_musl_failed_${_key} ${_musl_failed_${_key}} PARENT_SCOPE)
endfunction()

# Tries one musl road with static PIE, or a plain static link when `pie` is
# OFF. On success sets _musl_road, _musl_specs and the options.
macro(launcher_try_musl pie)
  if(NOT _musl_road AND LAUNCHER_COMPILER_TARGETS_MUSL)
    if(${pie})
      set(_try_link -static-pie)
    else()
      set(_try_link -static -no-pie)
    endif()
    launcher_probe_static_link(_works _why LINK ${_try_link})
    if(_works)
      set(_musl_road native)
      set(LAUNCHER_LIBC_LINK_OPTIONS ${_try_link})
    else()
      launcher_musl_failed("${CMAKE_C_COMPILER}" ${pie} "${_why}")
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
      launcher_probe_static_link(_works _why COMPILE -specs=${_derived} LINK -specs=${_derived} ${_try_link})
      if(NOT _works)
        # What the derived specs names that is missing says more than the
        # linker does.
        launcher_specs_missing(${_derived} _missing)
        if(_missing)
          set(_why "${_missing}")
        endif()
        launcher_musl_failed("${_candidate}" ${pie} "${_why}")
      endif()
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
      if(NOT _include_dir OR NOT EXISTS ${_include_dir}/stdio.h)
        launcher_musl_failed("${_candidate}" ${pie} "no musl include directory with stdio.h")
        continue()
      endif()
      if(NOT EXISTS ${_start})
        launcher_musl_failed("${_candidate}" ${pie} "no ${_start}")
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
      launcher_probe_static_link(_works _why COMPILE ${_try_compile} LINK ${_try_link} LIBRARIES ${_try_libraries})
      if(NOT _works)
        if(NOT EXISTS ${_dir}/libc.a)
          set(_why "no ${_dir}/libc.a")
        endif()
        launcher_musl_failed("${_candidate}" ${pie} "${_why}")
      endif()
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

# A static glibc link that fails names the start object or libc.a that
# the compiler cannot find, else the linker's words, in _glibc_failed.
macro(launcher_try_glibc pie)
  if(${pie})
    set(_try_link -static-pie)
    set(_glibc_start rcrt1.o)
  else()
    set(_try_link -static -no-pie)
    set(_glibc_start crt1.o)
  endif()
  launcher_probe_static_link(_glibc_works _why LINK ${_try_link})
  if(_glibc_works)
    set(LAUNCHER_LIBC_LINK_OPTIONS ${_try_link})
  else()
    foreach(_file libc.a ${_glibc_start})
      execute_process(COMMAND ${CMAKE_C_COMPILER} ${_c_dump_target} -print-file-name=${_file}
        OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT _found MATCHES "/")
        set(_why "no ${_file} for ${LAUNCHER_TARGET}")
        if(_file STREQUAL "libc.a" AND NOT CMAKE_CROSSCOMPILING)
          string(APPEND _why " (glibc's static library: libc6-dev on Debian, glibc-static on Fedora)")
        endif()
        break()
      endif()
    endforeach()
    launcher_add_reason(_glibc_failed ${pie} "${_why}")
  endif()
endmacro()

# The failures of every way to musl tried, for a message.
function(launcher_musl_failures result)
  set(_text "")
  foreach(_source IN LISTS _musl_failed)
    string(SHA1 _key "${_source}")
    launcher_reasons_text(_musl_failed_${_key} _why)
    if(_text)
      string(APPEND _text ", ")
    endif()
    string(APPEND _text "${_source} (${_why})")
  endforeach()
  set(${result} "${_text}" PARENT_SCOPE)
endfunction()

if(NOT LAUNCHER_LIBC MATCHES "^(auto|musl|glibc|dynamic)$")
  message(FATAL_ERROR "LAUNCHER_LIBC must be auto, musl, glibc or dynamic, not '${LAUNCHER_LIBC}'")
endif()
if(LAUNCHER_COMPILER_TARGETS_MUSL AND LAUNCHER_LIBC STREQUAL "glibc")
  message(FATAL_ERROR "LAUNCHER_LIBC=glibc: the compiler targets musl (${LAUNCHER_TARGET})")
endif()

set(_musl_road "")
set(_musl_failed "")
set(_glibc_works OFF)
set(_glibc_failed "")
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

  # What was found of musl and why it did not link, else where it was
  # looked for.
  launcher_musl_failures(_musl_why)
  if(LAUNCHER_COMPILER_TARGETS_MUSL)
    string(CONCAT _musl_looked "the compiler targets musl but links no static program: ${_musl_why} (a wrapper "
      "such as Debian's musl-gcc cannot: build with g++ or clang, which find Debian's musl themselves)")
  elseif(_musl_why)
    set(_musl_looked "with ${CMAKE_C_COMPILER}: ${_musl_why}")
  elseif(_musl_not_found)
    string(REPLACE ";" ", " _musl_looked "${_musl_not_found}")
  else()
    string(REPLACE ";" ", " _tried "${_wrapper_names}")
    set(_musl_looked "no /usr/lib/<multiarch>/musl-gcc.specs, no wrapper among ${_tried}")
  endif()
  launcher_reasons_text(_glibc_failed _glibc_why)

  if(LAUNCHER_LIBC_CHOSEN STREQUAL "musl" AND NOT _musl_road)
    if(_musl_failed OR _musl_not_found OR LAUNCHER_COMPILER_TARGETS_MUSL)
      # musl is there, or a part of it: nothing to install.
      string(CONCAT _advice "Name a specs file that links with -DLAUNCHER_MUSL_SPECS=, "
        "or build against glibc with -DLAUNCHER_LIBC=glibc.")
    else()
      execute_process(COMMAND dpkg-architecture -t ${_multiarch} -q DEB_HOST_ARCH
        OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(_deb_arch)
        set(_package "musl-dev:${_deb_arch}")
      else()
        set(_package "musl-dev for the target architecture")
      endif()
      set(_advice "On Debian install ${_package}, or name a specs file with -DLAUNCHER_MUSL_SPECS=.")
    endif()
    if(_musl_failed)
      set(_headline "the musl found links no static launchers for")
    else()
      set(_headline "no musl to link static launchers for")
    endif()
    message(FATAL_ERROR "LAUNCHER_LIBC=musl: ${_headline} ${LAUNCHER_TARGET} (${_musl_looked}). ${_advice}")
  endif()
  if(LAUNCHER_LIBC_CHOSEN MATCHES "^(auto|glibc)$")
    if(NOT _glibc_works)
      if(LAUNCHER_LIBC STREQUAL "glibc")
        message(FATAL_ERROR "LAUNCHER_LIBC=glibc: static glibc links no program for ${LAUNCHER_TARGET} "
          "with ${CMAKE_C_COMPILER} (${_glibc_why}). Build dynamic launchers with -DLAUNCHER_LIBC=dynamic.")
      endif()
      message(FATAL_ERROR "No C library links a static program for ${LAUNCHER_TARGET} with ${CMAKE_C_COMPILER}: "
        "musl: ${_musl_looked}; static glibc: ${_glibc_why}. "
        "Install what is missing, or build dynamic launchers with -DLAUNCHER_LIBC=dynamic.")
    endif()
    if(_musl_failed)
      message(STATUS "Launchers: musl not used (${_musl_looked})")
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
