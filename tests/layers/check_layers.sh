#!/usr/bin/env bash
# Usage: check_layers.sh SRC
# Each folder under SRC is one layer and includes only its own folder and those
# the table gives it. An include is read relative to the including file first,
# as the compiler reads it, then relative to SRC; a folder the table does not
# name fails, so a new folder must take its place in it.
set -euo pipefail
src=$(cd "$1" && pwd)
test -f "$src/simulation/peckers.hpp" || { echo "no source tree at $1" >&2; exit 1; }

# folder: the folders it may include besides its own.
declare -A may_include=(
    [simulation]=""
    [engine]="simulation"
    [engine/kernels]="engine simulation"
    [pecking]="engine simulation"
    [analysis]="engine simulation platform"
    [platform]=""
    [console]="pecking engine simulation platform"
    [pecksim_odds]="analysis pecking engine simulation platform"
)

# The layer a folder belongs to: the longest one in the table that holds it
# (engine/kernels/generic/ is part of engine/kernels).
layer_of() {
    local dir=$1
    while [ -n "$dir" ] && [ "$dir" != . ]; do
        if [ -n "${may_include[$dir]+set}" ]; then
            echo "$dir"
            return
        fi
        dir=$(dirname "$dir")
    done
}

status=0
while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    from=$(layer_of "$(dirname "$rel")")
    if [ -z "$from" ]; then
        echo "$rel: its folder is not in the table of layers" >&2
        status=1
        continue
    fi
    while IFS= read -r line; do
        path=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
        if [ -e "$(dirname "$file")/$path" ]; then
            target=$(realpath -m "$(dirname "$file")/$path")
        elif [ -e "$src/$path" ]; then
            target=$(realpath -m "$src/$path")
        else
            echo "$rel: includes $path, which is in neither its folder nor $1" >&2
            status=1
            continue
        fi
        case $target in
            "$src"/*) ;;
            *)
                echo "$rel: includes $path, outside $1" >&2
                status=1
                continue
                ;;
        esac
        to=$(layer_of "$(dirname "${target#"$src"/}")")
        allowed=0
        for layer in "$from" ${may_include[$from]}; do
            [ "$to" = "$layer" ] && allowed=1
        done
        if [ "$allowed" -eq 0 ]; then
            echo "$rel: includes $path, from ${to:-no layer}, which $from may not use" >&2
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0)
[ "$status" -eq 0 ] && echo "every include keeps to the table of layers"
exit "$status"
