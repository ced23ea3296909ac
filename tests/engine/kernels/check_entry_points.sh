#!/usr/bin/env bash
# Usage: check_entry_points.sh NM OBJECT ENTRY...
# Fails when OBJECT defines global or weak code other than the named entry
# points (demangled names, matched from their start), or defines none of them.
set -euo pipefail
nm=$1 object=$2
shift 2
[ -s "$object" ] || { echo "no object file: $object" >&2; exit 1; }
symbols=$("$nm" -C --defined-only "$object")
# T: global code, W: weak code, i: indirect function.
code=$(awk '$2 ~ /^[TWi]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' <<<"$symbols")
status=0
for entry in "$@"; do
  if ! grep -qF -- "$entry" <<<"$code"; then
    echo "entry point not defined: $entry" >&2
    status=1
  fi
done
while IFS= read -r name; do
  [ -n "$name" ] || continue
  known=0
  for entry in "$@"; do
    [[ "$name" == "$entry"* ]] && known=1
  done
  if [ "$known" -eq 0 ]; then
    echo "code built for this unit's instructions is visible outside it: $name" >&2
    status=1
  fi
done <<<"$code"
[ "$status" -eq 0 ] && echo "only the entry points: $*"
exit "$status"
