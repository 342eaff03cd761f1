# shellcheck shell=bash
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# The package's name and the copies of its version, read from the tree the
# way the build reads them; sourced by the scripts that make and check
# releases, run from the top of the tree. Each reader fails when its file
# says nothing.

package_name=mendrel-launchers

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
