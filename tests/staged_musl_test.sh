#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# Builds the launchers against a copy of this machine's musl laid out as
# other distributions install it, and checks what the configure step chose
# and what came out.
#   staged_musl_test.sh wrapper-layout|without-static-pie SOURCE WORK MUSL_MULTIARCH
# wrapper-layout      musl under a prefix of its own (/usr/lib64/musl as on
#                     Fedora) with a plain musl-gcc wrapper on PATH naming its
#                     specs, and Debian's musl hidden in a private mount
#                     namespace: found through the wrapper, static PIE.
# without-static-pie  the same copy without rcrt1.o, named by
#                     LAUNCHER_MUSL_SPECS: a plain static launcher, said so,
#                     and the ELF facts test accepts it.
# Exits 77 (skipped) when a private mount namespace cannot be had.
set -euo pipefail
mode=$1
source_dir=$2
work=$3
multiarch=$4

rm -rf "$work"
mkdir -p "$work/bin"
prefix=$work/usr/lib64/musl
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
  if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
  else
    namespace=(unshare --map-root-user --mount --propagation private)
  fi
  if ! "${namespace[@]}" true 2>/dev/null; then
    echo "skipped: no private mount namespace here (${namespace[*]} failed)"
    exit 77
  fi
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
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
echo "$mode: $(grep -F 'Launchers: linked' "$configure_log" | sed 's/^-- //')"
