#!/bin/sh
# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT

here=$(dirname "$(readlink -f "$0")")
exec "$here/mendrel" __multicall mtally "$@"
