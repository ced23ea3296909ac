#!/usr/bin/env bash
# Usage: check_rooms.sh DIR
# The units of DIR, a source and its header counted as one room, include one
# another without a loop: no room includes one that includes it, directly or
# through others.
set -euo pipefail
dir=$1
folder=$(basename "$dir")
pairs=$(for file in "$dir"/*.cpp "$dir"/*.hpp; do
    from=$(basename "${file%.*}")
    sed -nE "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$folder/([^\"]*)\.hpp\".*|\1|p" "$file" |
        while read -r to; do
            [ "$to" = "$from" ] || echo "$from $to"
        done
done)
if ! out=$(tsort <<<"$pairs" 2>&1 >/dev/null) || [ -n "$out" ]; then
    echo "$out" >&2
    echo "the rooms of $dir include one another in a loop" >&2
    exit 1
fi
echo "no room of $dir includes one that includes it"
