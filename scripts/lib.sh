# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# What the project's scripts share. Each sources it first thing:
#
#   . "$(dirname "$0")/lib.sh"
#
# and calls its functions from the top of the tree. Messages start with the
# sourcing script's name.

script_name=${0##*/}
package_name=mendrel-launchers

# --- failing ------------------------------------------------------------------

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

# --- the version --------------------------------------------------------------

# project(mendrel_launchers VERSION X.Y.Z ...) in CMakeLists.txt.
project_version() {
  local version
  version=$(sed -n 's/^project(mendrel_launchers VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  [ -n "$version" ] && echo "$version"
}

# The newest entry of packaging/debian/changelog: X.Y.Z-N.
debian_changelog_version() {
  local version
  version=$(sed -n "1s/^$package_name (\([^)]*\)) .*/\1/p" packaging/debian/changelog)
  [ -n "$version" ] && echo "$version"
}

# Version: of the RPM recipe.
rpm_spec_version() {
  local version
  version=$(sed -n 's/^Version:[[:space:]]*//p' "packaging/rpm/$package_name.spec" | head -n 1)
  [ -n "$version" ] && echo "$version"
}

# NEWS.md's newest entry, '## X.Y.Z (YYYY-MM-DD)' or '## X.Y.Z (unreleased)':
# its version and date (or "unreleased"), separated by a space.
news_entry() {
  local entry
  entry=$(grep -m 1 '^## ' NEWS.md | sed -n 's/^## \([^ ]*\) (\(unreleased\|[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\))$/\1 \2/p')
  [ -n "$entry" ] && echo "$entry"
}

# --- the tree -------------------------------------------------------------------

# committed_tree_into DIR: the committed tree (git archive of HEAD) unpacked
# into DIR.
committed_tree_into() {
  mkdir -p "$1"
  git archive HEAD | tar -x -C "$1"
}

# --- Debian's mirror ------------------------------------------------------------

# unless_release_expired LOG COMMAND...: runs COMMAND, its output in LOG. A
# mirror may serve a frozen copy of a release whose Release file is past its
# Valid-Until date, which apt refuses as expired: then, and only then,
# COMMAND runs again with apt's date check off (an --aptopt after the
# program's name, as mmdebstrap takes it), saying so. Signatures are always
# checked.
unless_release_expired() {
  local log=$1
  shift
  "$@" </dev/null >"$log" 2>&1 && return 0
  grep -q 'is expired' "$log" || return 1
  # apt's line names the mirror; say only how long it has been expired.
  local since
  since=$(grep -m1 -o 'is expired (invalid since [^)]*)' "$log" | sed 's/^is expired //')
  echo "$script_name: the mirror's Release file expired $since (a frozen copy);" \
    "again with apt's date check off (signatures are still checked)" >&2
  "$1" --aptopt='Acquire::Check-Valid-Until "false"' "${@:2}" </dev/null >"$log" 2>&1
}

# --- lintian --------------------------------------------------------------------

# lintian_verdict LOG LEVELS [KNOWN-LINE...]: shows lintian's findings in LOG
# and fails on any at LEVELS (tag letters, as EW or EWIPX) that is not one
# of the known lines, each kept with its reason where it is passed.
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

# --- jobs in the background -----------------------------------------------------

# The jobs' commands run inside these functions and see their locals
# (bash's scoping is dynamic): each local here is named job_*.
declare -gA job_pids=() job_logs=() job_statuses=()

# job_start NAME LOG COMMAND...: runs COMMAND in the background, its output
# in LOG, or where this script's goes when LOG is "-".
job_start() {
  local job_name=$1 job_log=$2
  shift 2
  if [ "$job_log" = - ]; then
    "$@" &
  else
    "$@" >"$job_log" 2>&1 &
  fi
  job_pids[$job_name]=$!
  job_logs[$job_name]=$job_log
}

# job_wait NAME: waits for the job and returns its status, again when
# asked again.
job_wait() {
  if [ -z "${job_statuses[$1]:-}" ]; then
    local job_status=0
    wait "${job_pids[$1]:?no job $1}" || job_status=$?
    job_statuses[$1]=$job_status
  fi
  return "${job_statuses[$1]}"
}

# job_finish NAME MESSAGE: waits for the job; fails with the end of its log
# and the message if it failed.
job_finish() {
  job_wait "$1" || fail_with_log "${job_logs[$1]}" "$2"
}

# jobs_each LIMIT COMMAND ITEM...: runs COMMAND ITEM for each item, at most
# LIMIT at once, their output where this script's goes (COMMAND keeps its
# own logs as it likes); returns 1 once all have ended if any failed, naming
# them.
jobs_each() {
  local job_limit=$1 job_command=$2
  shift 2
  local job_running=() job_failed=() job_item
  for job_item in "$@"; do
    while [ ${#job_running[@]} -ge "$job_limit" ]; do
      job_wait "${job_running[0]}" || job_failed+=("${job_running[0]}")
      job_running=("${job_running[@]:1}")
    done
    job_start "$job_item" - "$job_command" "$job_item"
    job_running+=("$job_item")
  done
  for job_item in "${job_running[@]}"; do
    job_wait "$job_item" || job_failed+=("$job_item")
  done
  [ ${#job_failed[@]} -eq 0 ] || { echo "$script_name: failed: ${job_failed[*]}" >&2; return 1; }
}

# --- the architectures --------------------------------------------------------

# The columns of scripts/architectures, in order.
arch_columns=(preset arch triplet qemu_user build_release qemu_release qemu_package qemu_system console memory_mb
  kernel kernel_args roles)

# arch_rows: the table's rows, without comments.
arch_rows() {
  grep -v -E '^(#|[[:space:]]*$)' "$(dirname "${BASH_SOURCE[0]}")/architectures"
}

# arch_field PRESET COLUMN: one cell; "-" reads as empty.
arch_field() {
  local index
  for index in "${!arch_columns[@]}"; do
    [ "${arch_columns[$index]}" != "$2" ] || break
  done
  [ "${arch_columns[$index]}" = "$2" ] || fail "scripts/architectures has no column $2"
  local value
  value=$(arch_rows | awk -v preset="$1" -v field=$((index + 1)) '$1 == preset { print $field; found = 1 } END { exit !found }') ||
    fail "scripts/architectures has no preset $1"
  [ "$value" = - ] || echo "$value"
}

# arch_all_presets: every preset, in the table's order.
arch_all_presets() {
  arch_rows | awk '{ print $1 }'
}

# arch_presets CONDITION...: the presets whose rows match every condition,
# COLUMN=VALUE or role=ROLE, in the table's order.
arch_presets() {
  local preset condition matches
  for preset in $(arch_all_presets); do
    matches=true
    for condition in "$@"; do
      case "$condition" in
        role=*) [[ ",$(arch_field "$preset" roles)," == *",${condition#role=},"* ]] || matches=false ;;
        *) [ "$(arch_field "$preset" "${condition%%=*}")" = "${condition#*=}" ] || matches=false ;;
      esac
    done
    ! $matches || echo "$preset"
  done
}
