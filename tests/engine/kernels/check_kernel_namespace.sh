#!/usr/bin/env bash
# Usage: check_kernel_namespace.sh NM OBJECT ISA FUNCTION...
# Fails unless OBJECT defines code for each named function (demangled, matched
# as "::FUNCTION") and every such definition is in namespace pecksim::ISA, so
# that a profiler or a debugger tells this unit's step from another unit's.
set -euo pipefail
nm=$1 object=$2 isa=$3
shift 3
[ -s "$object" ] || { echo "no object file: $object" >&2; exit 1; }
# t, T, W: local, global and weak code, without address and type.
code=$("$nm" -C --defined-only "$object" | awk '$2 ~ /^[tTW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
status=0
for fn in "$@"; do
    found=$(grep -F -- "::$fn" <<<"$code" || true)
    if [ -z "$found" ]; then
        echo "no code for $fn" >&2
        status=1
        continue
    fi
    while IFS= read -r name; do
        if [[ "$name" != *"pecksim::$isa::(anonymous namespace)::$fn"* ]]; then
            echo "not in pecksim::$isa: $name" >&2
            status=1
        fi
    done <<<"$found"
done
[ "$status" -eq 0 ] && echo "in pecksim::$isa: $*"
exit "$status"
