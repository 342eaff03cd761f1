# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# What the project's bash scripts share, sourced from the top of the tree
# (where the version functions read their files) as ". scripts/lib.sh".
# Messages start with the sourcing script's name.

script_name=${0##*/}
package_name=mendrel-launchers

fail() {
  echo "$script_name: $*" >&2
  exit 1
}

# fail_with_log LOG MESSAGE: the end of the log, then the message.
fail_with_log() {
  tail -n 40 "$1" >&2
  fail "$2 (the whole log is $1)"
}

# need TOOL...: fails naming the first tool that is not on PATH.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup --all installs it)"
  done
}

# --- the build user -----------------------------------------------------------

# The unprivileged user the packages are built as where the scripts run as
# root (scripts/debian/check builder makes it).
build_user=launcher-builder

# give_build_user DIR: DIR and all in it the build user's, where run as root.
give_build_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  id "$build_user" >/dev/null 2>&1 || fail "no build user $build_user (scripts/debian/check builder makes it)"
  chown -R "$build_user:" "$1"
}

# as_build_user HOME COMMAND...: COMMAND as the build user, where run as
# root, with that HOME.
as_build_user() {
  local home=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    env HOME="$home" "$@"
  else
    setpriv --reuid="$build_user" --regid="$build_user" --init-groups env HOME="$home" "$@"
  fi
}

# package_check KIND [FILE...]: check-KIND's start. Sets name, version, tarball,
# rehearsal (build/rehearsal/, which must hold the tarball, its signature,
# key.asc and FILEs), out (build/packages/KIND/, emptied) and work (until exit).
package_check() {
  local kind=$1 file
  shift
  name=$package_name
  version=$(project_version) || fail "no version in CMakeLists.txt"
  rehearsal=$PWD/build/rehearsal
  tarball=$rehearsal/dist/$name-$version.tar.xz
  for file in "$tarball" "$tarball.asc" "$rehearsal/key.asc" "${@/#/$rehearsal/}"; do
    [ -f "$file" ] || fail "no $file (scripts/rehearsal/rehearse-release makes it)"
  done
  out=$PWD/build/packages/$kind
  rm -rf "$out"
  mkdir -p "$out"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# --- the version --------------------------------------------------------------

# first_match FILE SED-SCRIPT: the first line sed prints, failing on none.
first_match() {
  local value
  value=$(sed -n "$2" "$1" | head -n 1)
  [ -n "$value" ] && echo "$value"
}
project_version() { first_match CMakeLists.txt 's/^project(mendrel_launchers VERSION \([0-9.]*\) .*/\1/p'; }
debian_changelog_version() { first_match packaging/debian/changelog "1s/^$package_name (\([^)]*\)) .*/\1/p"; }
rpm_spec_version() { first_match "packaging/rpm/$package_name.spec" 's/^Version:[[:space:]]*//p'; }
# NEWS.md's newest entry, '## X.Y.Z (YYYY-MM-DD)' or '## X.Y.Z (unreleased)',
# as "VERSION DATE".
news_entry() {
  first_match NEWS.md '/^## /{s/^## \([^ ]*\) (\(unreleased\|[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1 \2/p;q}'
}

# --- Debian: the mirror, Static-Built-Using, lintian -------------------------

# unless_release_expired LOG COMMAND...: COMMAND, its output in LOG. A
# mirror may serve a frozen release whose Release file is past its
# Valid-Until date: then, and only then, COMMAND runs again with apt's date
# check off (an --aptopt after the program's name, as mmdebstrap takes it).
# Signatures are always checked.
unless_release_expired() {
  local log=$1
  shift
  "$@" </dev/null >"$log" 2>&1 && return 0
  grep -q 'is expired' "$log" || return 1
  # apt's line names the mirror; say only since when.
  local since
  since=$(grep -m1 -o 'is expired (invalid since [^)]*)' "$log" | sed 's/^is expired //')
  echo "$script_name: the mirror's Release file expired $since (a frozen copy);" \
    "again with apt's date check off (signatures are still checked)" >&2
  "$1" --aptopt='Acquire::Check-Valid-Until "false"' "${@:2}" </dev/null >"$log" 2>&1
}

# static_built_using DEB EXPECTED LABEL: the package names the C library
# built into it as EXPECTED, where security teams look.
static_built_using() {
  local field
  [ -f "$1" ] || fail "$3 made no .deb"
  field=$(dpkg-deb -f "$1" Static-Built-Using)
  [ "$field" = "$2" ] || fail "$3: Static-Built-Using is '$field', not '$2'"
  echo "$3: Static-Built-Using: $field"
}

# lintian_verdict LOG LEVELS [KNOWN-LINE...]: lintian's findings in LOG,
# failing on any at LEVELS (tag letters, as EW) but the known lines.
lintian_verdict() {
  local log=$1 levels=$2
  shift 2
  grep -v 'running with root privileges' "$log" || true
  local findings known
  findings=$(grep -E "^[$levels]: " "$log" || true)
  for known in "$@"; do
    findings=$(grep -vxF "$known" <<<"$findings" || true)
  done
  [ -z "$findings" ] || fail "lintian: findings at levels $levels in $(basename "$log")"
}

# --- the tables -----------------------------------------------------------------

# The queries of scripts/table, by name (its header says what each answers).
# A failed one ends the script, also where it ran in a command substitution,
# as in "for preset in $(arch_presets ...)", whose status nothing would see.
table_tool=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/table
table_query() {
  "$table_tool" "$@" && return
  [ "$BASH_SUBSHELL" -eq 0 ] || kill -s TERM $$
  exit 1
}
arch_presets() { table_query presets "$@"; }
arch_field() { table_query field "$@"; }
arch_rows_of() { table_query rows "$@"; }
release_field() { table_query release-field "$@"; }
all_releases() { table_query releases; }
host_release() { table_query host-release; }
release_roots() { table_query roots "$@"; }
root_packages() { table_query root-packages "$@"; }

# --- the fronts to make -----------------------------------------------------------

steps_makefile=scripts/steps.mk

# steps_front FRONT PREFIX WHOLE [--list | --plan NAME... | NAME...]: a
# front to the makefile. FRONT is test or debian, PREFIX what its names
# carry in the makefile, WHOLE the target that no names runs.
steps_front() {
  local front=$1 prefix=$2 whole=$3
  shift 3
  if [ "${1:-}" = --list ]; then
    [ $# -eq 1 ] || fail "--list takes no names"
    sed -n "s/^#: $front \([^ ]*\)  \(.*\)\$/\1\t\2/p" "$steps_makefile" | awk -F '\t' '{ printf "%-20s %s\n", $1, $2 }'
    return 0
  fi
  local plan=false name goals=()
  [ "${1:-}" != --plan ] || { plan=true; shift; }
  for name in "$@"; do
    [ -n "$name" ] || fail "an empty name picks no step (scripts/$script_name --list names them)"
    goals+=("$prefix$name")
  done
  [ ${#goals[@]} -gt 0 ] || goals=("$whole")
  $plan || [ "$(id -u)" -eq 0 ] || fail "needs root, for the packages, the Debian roots and the machines (--list and --plan do not)"
  if ! command -v make >/dev/null; then
    $plan && fail "--plan needs GNU make (scripts/setup --all installs it)"
    scripts/setup --all
  fi
  if ! $plan; then
    [ "$$" -eq 1 ] || steps_contained "$@"
    trap steps_end EXIT
    trap 'fail "a step failed"' USR1
    trap 'fail interrupted' HUP INT TERM
  fi
  # The plan is make's own; where it fails, make says why again, and a goal
  # with no rule is a step this front does not have.
  local planned
  planned=$(make -f "$steps_makefile" -n "${goals[@]}" 2>/dev/null) || {
    make -f "$steps_makefile" -n "${goals[@]}" 2>&1 >/dev/null |
      sed "s|^make: \*\*\* No rule to make target .$prefix\([^']*\).\.  Stop\.\$|$script_name: no step \1 (scripts/$script_name --list names them)|" >&2 || true
    fail "nothing planned"
  }
  if $plan; then
    sed -n 's/^echo "== \([^ ]*\) .*/\1/p' <<<"$planned"
    return 0
  fi
  steps_run "${goals[@]}"
}

# steps_contained NAME...: this front again, as the first process of a PID
# namespace that holds all the run starts, daemons too; when it ends, the
# kernel kills what is left. unshare holds INT and TERM, so they are passed
# on; should this front be killed, unshare is hung up.
steps_contained() {
  set -m
  setpriv --pdeathsig HUP unshare --pid --fork --mount-proc --kill-child=SIGTERM "scripts/$script_name" "$@" &
  set +m
  steps_unshare=$!
  trap 'pkill --signal TERM -P "$steps_unshare" || true' HUP INT TERM
  local status=0
  while kill -0 "$steps_unshare" 2>/dev/null; do wait "$steps_unshare" && status=0 || status=$?; done
  exit "$status"
}

# steps_run GOAL...: make, with LAUNCHER_JOBS slots (two more than the
# processors: some of the work waits on downloads). A failed step or a
# signal ends the front at once, and with it the steps make would wait for.
steps_run() {
  STEPS_STARTED=$(date +%s)
  export STEPS_STARTED STEPS_FRONT=$$
  # Descriptor 3 is where a step says it started, past make's output sync.
  make -f "$steps_makefile" -j "${LAUNCHER_JOBS:-$(($(nproc) + 2))}" --output-sync=target "$@" 3>&1 &
  steps_make=$!
  wait "$steps_make" || fail "a step failed (above); make's status $?"
  echo "== done ($(($(date +%s) - STEPS_STARTED)) s)"
}

# steps_end: on the way out of the namespace, the steps still running by
# their headings; TERM to every process but make, which reports the steps
# it lost, and KILL to all left 5 s later. Then build/ and the objects the
# tree key wrote go back to the checkout's owner, but the Debian roots and
# the machines' cache, which keep theirs.
steps_end() {
  [ "$$" -eq 1 ] || return 0
  trap '' HUP INT TERM USR1
  local running pids owner _
  running=$(pgrep -a -P "${steps_make:-0}" | sed -n 's/.*echo "== \([^ ]*\) .*/\1/p' | tr '\n' ' ') || true
  [ -z "$running" ] || echo "$script_name: ending the steps still running: $running" >&2
  pids=$(pgrep . | grep -vx "${steps_make:-0}") || true
  # shellcheck disable=SC2086 # one word per process
  kill -s TERM $pids 2>/dev/null || true
  for _ in {1..10}; do
    kill -0 -1 2>/dev/null || break
    sleep 0.5
  done
  kill -s KILL -1 2>/dev/null || true
  owner=$(stat -c %u:%g .)
  [ "$owner" != 0:0 ] || return 0
  find build "$(git rev-parse --git-dir)" -path build/roots -prune -o -path build/vm-cache -prune -o -user 0 -print0 |
    xargs -0r chown -h "$owner"
}
