# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

# The release this tree is: NEWS.md's newest entry must be PROJECT_VERSION,
# and its date is the release date the manual pages carry.
#
#   ## 0.1.0 (2026-12-15)    a release
#   ## 0.2.0 (unreleased)    work towards one
#
# SOURCE_DATE_EPOCH, where set (a distribution's build sets it from its own
# changelog), gives the date instead, so that the pages say what the
# package says. Sets LAUNCHER_RELEASE_DATE.

file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md _news_entry REGEX "^## " LIMIT_COUNT 1)
if(NOT _news_entry MATCHES "^## ([^ ]+) \\((unreleased|[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
  message(FATAL_ERROR "NEWS.md: the newest entry is not '## VERSION (YYYY-MM-DD)' or '## VERSION (unreleased)': ${_news_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS.md: the newest entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set(LAUNCHER_RELEASE_DATE ${CMAKE_MATCH_2})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH.
  string(TIMESTAMP LAUNCHER_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
