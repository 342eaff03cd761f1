# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# Configures, builds and installs tests/parent_project, which adds this
# project with add_subdirectory (or FetchContent, with -DUSE_FETCHCONTENT=ON),
# then checks what it built and installed and runs one hand-off from the
# installed tree.
#   cmake -DLAUNCHERS_SOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... [-DUSE_FETCHCONTENT=ON] -P parent_project_test.cmake

include(${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/install)
run(${CMAKE_COMMAND} -S ${LAUNCHERS_SOURCE_DIR}/tests/parent_project -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DLAUNCHERS_SOURCE_DIR=${LAUNCHERS_SOURCE_DIR} -DUSE_FETCHCONTENT=${USE_FETCHCONTENT})
run(${CMAKE_COMMAND} --build ${build})
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})

# Nothing of ours but the launchers and their pages.
if(USE_FETCHCONTENT)
  set(ours ${build}/_deps/launchers-build)
else()
  set(ours ${build}/launchers)
endif()
if(NOT EXISTS ${ours}/launcher)
  message(FATAL_ERROR "the launchers were not built in ${ours}")
endif()
foreach(unwanted ${ours}/CTestTestfile.cmake ${ours}/tests ${ours}/bench
        ${ours}/standin ${ours}/packaging ${ours}/fuzz)
  if(EXISTS ${unwanted})
    message(FATAL_ERROR "the parent's build holds ${unwanted}")
  endif()
endforeach()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected bin/mendrel bin/mhelm bin/mnew bin/mtally share/man/man1/mhelm.1 share/man/man1/mnew.1
    share/man/man1/mtally.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed ${installed}, expected ${expected}")
endif()

run(${prefix}/bin/mnew "one arg" two)
set(expected_output "__multicall\nmnew\none arg\ntwo\n")
if(NOT run_output STREQUAL expected_output)
  message(FATAL_ERROR "the installed mnew handed off as:\n${run_output}")
endif()
message(STATUS "parent project: built, installed and handed off")
