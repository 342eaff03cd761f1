#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
exec "$here/mendrel" __multicall mtally "$@"
