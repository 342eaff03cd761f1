# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Sets LAUNCHER_DEBUG_INFO when the effective compile flags ask for debug
# information: -g in any form but -g0, the last such option winning, in
# CMAKE_CXX_FLAGS (where CXXFLAGS lands) and the flags of the build type.
# Debug and RelWithDebInfo builds, and a distribution's None build with -g
# in CXXFLAGS, keep symbols and debug information in the launchers and
# leave stripping to `cmake --install --strip` and the packaging
# tools; other builds are stripped at link.

string(TOUPPER "${CMAKE_BUILD_TYPE}" _build_type)
separate_arguments(_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_build_type}}")
set(LAUNCHER_DEBUG_INFO OFF)
foreach(_flag IN LISTS _flags)
  if(_flag MATCHES "^-g(gdb)?([0-3]?)$")
    if(CMAKE_MATCH_2 STREQUAL "0")
      set(LAUNCHER_DEBUG_INFO OFF)
    else()
      set(LAUNCHER_DEBUG_INFO ON)
    endif()
  elseif(_flag MATCHES "^-gdwarf(-[0-9]+)?$")
    set(LAUNCHER_DEBUG_INFO ON)
  endif()
endforeach()
if(LAUNCHER_DEBUG_INFO)
  message(STATUS "Launchers: with symbols and debug information (the flags ask for it)")
endif()
