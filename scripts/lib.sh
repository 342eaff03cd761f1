# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# What the project's bash scripts share: failing, the build user, the
# version, the mirror's expired Release files, lintian's verdict, a step's
# log, the tables and the fronts to make. Sourced from the top of the tree,
# where the version functions read their files:
#
#   cd "$(dirname "$0")/.."   # /../.. from a folder of scripts/
#   . scripts/lib.sh
#
# The scripts run inside a root or a machine do not source it. Messages
# start with the sourcing script's name.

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

# committed_tree_into DIR: HEAD's tree, as git archive makes it, in DIR.
committed_tree_into() {
  mkdir -p "$1"
  git archive HEAD | tar -x -C "$1"
}

# --- Debian's mirror ------------------------------------------------------------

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

# logged LOG COMMAND...: COMMAND, its output in LOG, and the end of it:
# more where it fails. Returns its status.
logged() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    tail -n 4 "$log"
  else
    tail -n 80 "$log" >&2
    echo "$script_name: $* failed with $status (the whole log is $log)" >&2
  fi
  return "$status"
}

# --- the tables -----------------------------------------------------------------

tables_dir=$(dirname "${BASH_SOURCE[0]}")

# table_fail MESSAGE: fails, and ends the script too where the query ran in
# a command substitution, as in "for preset in $(arch_presets ...)", whose
# status nothing would see.
table_fail() {
  echo "$script_name: $*" >&2
  [ "$BASH_SUBSHELL" -eq 0 ] || kill -s TERM $$
  exit 1
}

# table_rows FILE: a table's rows, without comments.
table_rows() {
  grep -v -E '^(#|[[:space:]]*$)' "$tables_dir/$1"
}

# The columns of scripts/architectures and of scripts/releases, in order.
arch_columns=(preset arch triplet libc qemu_user build_release qemu_release qemu_package qemu_system console memory_mb
  kernel kernel_args roles)
release_columns=(release name host stage roots)
# The roles a row of scripts/architectures may have; qemu-user@ takes a
# release of scripts/releases.
arch_roles=(debian-cross native-elsewhere reproducible qemu-user@RELEASE)

# column_index COLUMN NAME...: the 1-based place of COLUMN among the names.
column_index() {
  local column=$1 index=0 name
  shift
  for name in "$@"; do
    index=$((index + 1))
    [ "$name" != "$column" ] || { echo "$index"; return 0; }
  done
  return 1
}

# arch_field PRESET COLUMN: one cell; "-" reads as empty.
arch_field() {
  local index value
  index=$(column_index "$2" "${arch_columns[@]}") || table_fail "scripts/architectures has no column $2"
  value=$(table_rows architectures | awk -v preset="$1" -v field="$index" \
    '$1 == preset { print $field; found = 1 } END { exit !found }') ||
    table_fail "scripts/architectures has no preset $1"
  [ "$value" = - ] || echo "$value"
}

# arch_all_presets: every preset, in the table's order.
arch_all_presets() {
  table_rows architectures | awk '{ print $1 }'
}

# arch_rows_of COLUMN...: each preset with those cells, PRESET:CELL:CELL...
arch_rows_of() {
  local column indexes=()
  for column in "$@"; do
    indexes+=("$(column_index "$column" "${arch_columns[@]}")") || table_fail "scripts/architectures has no column $column"
  done
  table_rows architectures | awk -v indexes="${indexes[*]}" '
    BEGIN { n = split(indexes, index_of, " ") }
    { row = $1; for (i = 1; i <= n; i++) row = row ":" $(index_of[i]); print row }'
}

# known_role ROLE: whether ROLE is one a row may have.
known_role() {
  case "$1" in
    debian-cross | native-elsewhere | reproducible) return 0 ;;
    qemu-user@*) release_rows | awk -v release="${1#qemu-user@}" '$1 == release { found = 1 } END { exit !found }' ;;
    *) return 1 ;;
  esac
}

# arch_presets CONDITION...: the presets whose rows match every condition,
# COLUMN=VALUE or role=ROLE, in the table's order. An unknown column or
# role fails, rather than matching nothing.
arch_presets() {
  local condition columns=() values=() index
  for condition in "$@"; do
    [[ "$condition" == *=* ]] || table_fail "arch_presets: '$condition' is not COLUMN=VALUE or role=ROLE"
    if [ "${condition%%=*}" = role ]; then
      known_role "${condition#role=}" ||
        table_fail "scripts/architectures has no role ${condition#role=} (roles: ${arch_roles[*]})"
      index=$(column_index roles "${arch_columns[@]}")
      columns+=("-$index")
    else
      index=$(column_index "${condition%%=*}" "${arch_columns[@]}") ||
        table_fail "scripts/architectures has no column ${condition%%=*}"
      columns+=("$index")
    fi
    values+=("${condition#*=}")
  done
  # A negative column is the roles, matched as one of its comma-separated words.
  table_rows architectures | awk -v columns="${columns[*]}" -v values="${values[*]}" '
    BEGIN { n = split(columns, column, " "); split(values, value, " ") }
    {
      for (i = 1; i <= n; i++) {
        if (column[i] < 0) {
          if (index("," $(-column[i]) ",", "," value[i] ",") == 0) next
        } else if ($(column[i]) != value[i]) next
      }
      print $1
    }'
}

# release_rows: the rows of scripts/releases.
release_rows() { table_rows releases; }

# release_field RELEASE COLUMN: one cell ("-" reads as empty); roots is the
# rest of the row.
release_field() {
  local index value
  index=$(column_index "$2" "${release_columns[@]}") || table_fail "scripts/releases has no column $2"
  value=$(release_rows | awk -v release="$1" -v field="$index" -v last="${#release_columns[@]}" '
    $1 == release { found = 1; out = $field; if (field == last) for (i = field + 1; i <= NF; i++) out = out " " $i; print out }
    END { exit !found }') || table_fail "scripts/releases has no release $1"
  [ "$value" = - ] || echo "$value"
}

# all_releases: every release, in the table's order.
all_releases() { release_rows | awk '{ print $1 }'; }

# host_release: the release this machine runs.
host_release() {
  local host
  host=$(release_rows | awk '$3 == "host" { print $1 }')
  [ "$(wc -w <<<"$host")" -eq 1 ] || table_fail "scripts/releases names no single host release"
  echo "$host"
}

# release_roots RELEASE: the names of the roots made of the release.
release_roots() {
  local root
  for root in $(release_field "$1" roots); do echo "${root%%=*}"; done
}

# root_packages RELEASE ROOT: what the root holds, one package (or
# "--arch ARCH") a line, in one order whatever the table's.
root_packages() {
  local release=$1 root=$2 entry packages=
  for entry in $(release_field "$release" roots); do
    [ "${entry%%=*}" != "$root" ] || { packages=${entry#*=}; break; }
  done
  { [ -n "$entry" ] && [ "${entry%%=*}" = "$root" ]; } || table_fail "scripts/releases: $release has no root $root"
  if [ "$root" = toolchain ]; then
    local host_entry preset arch
    for host_entry in $(release_field "$(host_release)" roots); do
      [ "${host_entry%%=*}" != toolchain ] || packages=${host_entry#*=}
    done
    [ -n "$packages" ] || table_fail "scripts/releases: the host has no toolchain= of packages"
    for preset in $(arch_presets build_release="$release") $(arch_presets role=qemu-user@"$release"); do
      arch=$(arch_field "$preset" arch)
      packages+=",--arch=$arch,g++-$(arch_field "$preset" triplet)"
      [ "$(arch_field "$preset" libc)" != musl ] || packages+=",musl-dev:$arch"
    done
    for preset in $(arch_presets qemu_release="$release"); do
      packages+=",$(arch_field "$preset" qemu_package)"
    done
  fi
  tr , '\n' <<<"$packages" | sort -u
}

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
