#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# Builds the launchers against this machine's musl and compilers staged as
# other distributions install them, and checks what the configure step
# chose and what came out.
#   staged_musl_test.sh MODE SOURCE WORK MUSL_MULTIARCH STANDIN
# wrapper-layout      musl under a prefix of its own (/usr/lib64/musl as on
#                     Fedora) with a plain musl-gcc wrapper on PATH naming its
#                     specs, and Debian's musl hidden in a private mount
#                     namespace: found through the wrapper, static PIE.
# without-static-pie  the same copy without rcrt1.o, named by
#                     LAUNCHER_MUSL_SPECS: a plain static launcher, said so,
#                     and the ELF facts test accepts it.
# without-static-cxx  GCC's static C++ libraries (libstdc++.a, libsupc++.a)
#                     hidden in a private mount namespace, as where the
#                     compiler has none (Fedora's gcc-c++ without
#                     libstdc++-static): with musl, static glibc and auto,
#                     configure names the C library it would have, and the
#                     launchers link and hand off to STANDIN, built outside.
# missing-parts       the copy with a part of musl taken away, named by
#                     LAUNCHER_MUSL_SPECS: configure fails naming that part,
#                     and never asks for musl to be installed.
# Exits 77 (skipped) when a private mount namespace cannot be had.
set -euo pipefail
mode=$1
source_dir=$2
work=$3
multiarch=$4
standin=${5:-}

rm -rf "$work"
mkdir -p "$work/bin"
prefix=$work/usr/lib64/musl
# A copy of Debian's musl under a prefix of its own, with a plain musl-gcc
# wrapper naming its specs.
stage_musl_copy() {
  mkdir -p "$prefix/lib" "$prefix/include"
  cp -a "/usr/lib/$multiarch/." "$prefix/lib/"
  cp -a "/usr/include/$multiarch/." "$prefix/include/"
  rm -f "$prefix/lib/musl-gcc.specs"
  sed -e "s|/usr/lib/$multiarch|$prefix/lib|g" -e "s|/usr/include/$multiarch|$prefix/include|g" \
    "/usr/lib/$multiarch/musl-gcc.specs" >"$prefix/lib/musl-gcc.specs"
  if grep -q "/usr/lib/$multiarch\|/usr/include/$multiarch" "$prefix/lib/musl-gcc.specs"; then
    echo "the staged specs still name Debian's musl" >&2
    exit 1
  fi
  # The wrapper's own script, expanded when it runs.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\nexec "${REALGCC:-gcc}" "$@" -specs "%s"\n' "$prefix/lib/musl-gcc.specs" >"$work/bin/musl-gcc"
  chmod 755 "$work/bin/musl-gcc"
}
# Sets `namespace` to the command that runs one in a private mount
# namespace, or skips.
need_namespace() {
  if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
  else
    namespace=(unshare --map-root-user --mount --propagation private)
  fi
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "skipped: no private mount namespace here (${namespace[*]} failed)"
    exit 77
  fi
}

build=$work/build
configure_log=$work/configure.log
check_launchers() {
  local expected_type=$1 tool record
  for tool in mtally mhelm; do
    readelf -h "$build/bin/$tool" | grep -q "Type: *$expected_type" || { echo "$tool: not of type $expected_type" >&2; exit 1; }
    if readelf -l -W "$build/bin/$tool" | grep -q INTERP; then
      echo "$tool: has a program interpreter" >&2
      exit 1
    fi
    record=$("$build/bin/$tool" staged)
    if ! grep -qx "arg __multicall" <<<"$record" || ! grep -qx "arg $tool" <<<"$record" ||
       ! grep -qx "arg staged" <<<"$record"; then
      echo "$tool did not hand off: $record" >&2
      exit 1
    fi
  done
}
expect_line() {
  grep -F -- "$1" "$configure_log" || { cat "$configure_log" >&2; echo "configure did not say: $1" >&2; exit 1; }
}

case "$mode" in
wrapper-layout)
  stage_musl_copy
  # Hide Debian's musl: its directories behind empty ones, its wrappers
  # behind empty files.
  # A script for the namespace's own shell, expanded there.
  # shellcheck disable=SC2016
  hide='set -e
    mount -t tmpfs none "/usr/lib/$MULTIARCH"
    mount -t tmpfs none "/usr/include/$MULTIARCH"
    for wrapper in /usr/bin/*musl-gcc; do mount --bind "$EMPTY" "$wrapper"; done
    [ ! -e "/usr/lib/$MULTIARCH/libc.a" ]
    exec "$@"'
  : >"$work/empty"
  need_namespace
  in_namespace() { MULTIARCH=$multiarch EMPTY=$work/empty "${namespace[@]}" bash -c "$hide" hide "$@"; }
  PATH=$work/bin:$PATH in_namespace "$source_dir/scripts/configure" -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_BENCH=OFF >"$configure_log" 2>&1 ||
    { cat "$configure_log" >&2; exit 1; }
  expect_line "linked statically (static PIE) against musl for ${multiarch%%-*} ($prefix/lib/musl-gcc.specs named by $work/bin/musl-gcc"
  # The launchers and the stand-in they hand off to; not the tests.
  PATH=$work/bin:$PATH in_namespace cmake --build "$build" --target mtally mhelm mendrel_standin >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  check_launchers DYN
  ;;
without-static-pie)
  stage_musl_copy
  rm "$prefix/lib/rcrt1.o"
  "$source_dir/scripts/configure" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_LIBC=musl \
    -DLAUNCHER_MUSL_SPECS="$prefix/lib/musl-gcc.specs" -DLAUNCHER_BUILD_BENCH=OFF >"$configure_log" 2>&1 ||
    { cat "$configure_log" >&2; exit 1; }
  expect_line "linked statically (not PIE: no static-PIE support for ${multiarch%%-*}) against musl"
  cmake --build "$build" --target mtally mhelm mendrel_standin launcher_process_tests >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  check_launchers EXEC
  "$build/bin/launcher_process_tests" --gtest_filter='*ElfFacts*:*PassesTheSibling*' --gtest_brief=1
  ;;
without-static-cxx)
  need_namespace
  [ -x "$standin" ] || { echo "no stand-in mendrel at '$standin'" >&2; exit 2; }
  # The compiler configure will find, and GCC's own directory again without
  # its static C++ libraries: a link to each entry of the original (bound
  # to $work/gcc-original inside), its relative links copied as they are.
  cxx=${CXX:-c++}
  gcc_dir=$(dirname "$("$cxx" -print-libgcc-file-name)")
  mkdir -p "$work/gcc-original" "$work/gcc-staged"
  for entry in "$gcc_dir"/* "$gcc_dir"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    case "$name" in
    libstdc++*.a | libsupc++*.a) ;;
    *)
      if [ -L "$entry" ]; then
        cp -P "$entry" "$work/gcc-staged/"
      else
        ln -s "$work/gcc-original/$name" "$work/gcc-staged/$name"
      fi
      ;;
    esac
  done
  # A script for the namespace's own shell, expanded there.
  # shellcheck disable=SC2016
  hide='set -e
    mount --bind "$GCC_DIR" "$ORIGINAL"
    mount --bind "$STAGED" "$GCC_DIR"
    for library in libstdc++.a libsupc++.a; do
      case "$("$CXX_DRIVER" -print-file-name=$library)" in
      /*) echo "the compiler still finds $library" >&2; exit 1 ;;
      esac
    done
    exec "$@"'
  in_namespace() {
    CXX_DRIVER=$cxx GCC_DIR=$gcc_dir ORIGINAL=$work/gcc-original STAGED=$work/gcc-staged \
      "${namespace[@]}" bash -c "$hide" hide "$@"
  }
  cpu=${multiarch%%-*}
  # LAUNCHER_LIBC and the line configure must say.
  cases=(
    "musl|linked statically (static PIE) against musl for $cpu (/usr/lib/$multiarch/musl-gcc.specs"
    "glibc|linked statically (static PIE) against glibc"
    "auto|linked statically (static PIE) against musl for $cpu (/usr/lib/$multiarch/musl-gcc.specs"
  )
  for case_line in "${cases[@]}"; do
    libc=${case_line%%|*}
    build=$work/build-$libc
    configure_log=$work/configure-$libc.log
    in_namespace "$source_dir/scripts/configure" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLAUNCHER_LIBC="$libc" -DBUILD_TESTING=OFF -DLAUNCHER_BUILD_BENCH=OFF >"$configure_log" 2>&1 ||
      { cat "$configure_log" >&2; echo "LAUNCHER_LIBC=$libc: configure failed without a static C++ library" >&2; exit 1; }
    printf 'LAUNCHER_LIBC=%s: ' "$libc"
    expect_line "${case_line#*|}"
    in_namespace cmake --build "$build" --target mtally mhelm >"$work/build-$libc.log" 2>&1 ||
      { cat "$work/build-$libc.log" >&2; echo "LAUNCHER_LIBC=$libc: the launchers did not link" >&2; exit 1; }
    cp "$standin" "$build/bin/mendrel"
    check_launchers DYN
  done
  # The summary below gives auto's choice.
  configure_log=$work/configure-auto.log
  ;;
missing-parts)
  # What is taken from the copy, and what configure must say is missing.
  cases=(
    "lib/rcrt1.o lib/crt1.o|static PIE: no $prefix/lib/rcrt1.o; static: no $prefix/lib/crt1.o"
    "lib/libc.a|no libc.a in $prefix/lib"
    "include/unistd.h|no $prefix/include/unistd.h"
  )
  for case_line in "${cases[@]}"; do
    rm -rf "$prefix" "$build"
    stage_musl_copy
    read -r -a parts <<<"${case_line%%|*}"
    for part in "${parts[@]}"; do rm "$prefix/$part"; done
    if "$source_dir/scripts/configure" -S "$source_dir" -B "$build" -G Ninja -DLAUNCHER_LIBC=musl \
      -DLAUNCHER_MUSL_SPECS="$prefix/lib/musl-gcc.specs" -DBUILD_TESTING=OFF -DLAUNCHER_BUILD_BENCH=OFF \
      >"$configure_log" 2>&1; then
      echo "configure succeeded without ${parts[*]}" >&2
      exit 1
    fi
    # The error as one line: cmake wraps it at spaces.
    error=$(sed -n '/^CMake Error/,/^Call Stack/p' "$configure_log" | tr '\n' ' ' | tr -s ' ')
    error=${error#*(message): }
    error=${error% Call Stack*}
    if ! grep -qF -- "${case_line#*|}" <<<"$error" || grep -qi 'install musl' <<<"$error"; then
      cat "$configure_log" >&2
      echo "without ${parts[*]}, configure did not say: ${case_line#*|}" >&2
      exit 1
    fi
    echo "without ${parts[*]}: $error"
  done
  exit 0
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
echo "$mode: $(grep -F 'Launchers: linked' "$configure_log" | sed 's/^-- //')"
