#!/usr/bin/env bash
# Usage: check_popcount.sh NM OBJECT...
# The analysis counts bits by the processor's instruction or by sums of bit
# slices, never by the library's call, which costs more than a kernel's pass.
set -euo pipefail
nm=$1
shift
status=0
for object in "$@"; do
    if "$nm" -u "$object" | grep -q '__popcount'; then
        echo "$(basename "$object") calls the library's popcount" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "no unit of the analysis calls the library's popcount"
exit "$status"
