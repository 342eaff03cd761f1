# Chooses the C library for the launchers and sets
#   LAUNCHER_LIBC_CHOSEN          musl, glibc or dynamic
#   LAUNCHER_LIBC_COMPILE_OPTIONS options for compiling launcher sources
#   LAUNCHER_LIBC_LINK_OPTIONS    options for linking a launcher
#
# musl is linked through its gcc specs file, which works with g++ for code
# that needs no C++ runtime (launcher/ uses none).

set(LAUNCHER_LIBC_COMPILE_OPTIONS "")
set(LAUNCHER_LIBC_LINK_OPTIONS "")

find_file(LAUNCHER_MUSL_SPECS musl-gcc.specs
  PATHS /usr/lib/x86_64-linux-musl /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/musl /usr/lib/musl/lib /usr/local/musl/lib
  NO_DEFAULT_PATH)

set(_musl_usable FALSE)
if(LAUNCHER_MUSL_SPECS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_musl_usable TRUE)
endif()

if(LAUNCHER_LIBC STREQUAL "auto")
  if(_musl_usable)
    set(LAUNCHER_LIBC_CHOSEN musl)
  else()
    set(LAUNCHER_LIBC_CHOSEN glibc)
  endif()
elseif(LAUNCHER_LIBC MATCHES "^(musl|glibc|dynamic)$")
  set(LAUNCHER_LIBC_CHOSEN ${LAUNCHER_LIBC})
else()
  message(FATAL_ERROR "LAUNCHER_LIBC must be auto, musl, glibc or dynamic, not '${LAUNCHER_LIBC}'")
endif()

if(LAUNCHER_LIBC_CHOSEN STREQUAL "musl")
  if(NOT _musl_usable)
    message(FATAL_ERROR "LAUNCHER_LIBC=musl needs g++ and musl's gcc specs (Debian: musl-tools)")
  endif()
  set(LAUNCHER_LIBC_COMPILE_OPTIONS -specs=${LAUNCHER_MUSL_SPECS})
  # musl applies no RELRO in a static program, so the segment would only
  # cost a page.
  set(LAUNCHER_LIBC_LINK_OPTIONS -specs=${LAUNCHER_MUSL_SPECS} -static -no-pie -Wl,-z,norelro)
elseif(LAUNCHER_LIBC_CHOSEN STREQUAL "glibc")
  set(LAUNCHER_LIBC_LINK_OPTIONS -static -no-pie)
endif()
if(NOT LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  # Code, read-only data and headers share pages: fewer segments to map and
  # fewer pages to fault in at start.
  list(APPEND LAUNCHER_LIBC_LINK_OPTIONS -Wl,-z,noseparate-code)
endif()

if(LAUNCHER_LIBC_CHOSEN STREQUAL "dynamic")
  message(STATUS "Launchers: linked dynamically against the system C library")
else()
  message(STATUS "Launchers: linked statically against ${LAUNCHER_LIBC_CHOSEN}")
endif()
