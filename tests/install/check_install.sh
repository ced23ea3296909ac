#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, as a user would, and checks that
# the programs and their manual pages land where PATH and man look for them
# and that the pages, compressed as man reads them, pass groff's checks.
# Usage: check_install.sh <cmake> <build dir> [emulator and its arguments]
set -u

cmake=$1
build=$2
emulator=("${@:3}") # a cross build's programs run under it
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# Without groff the page cannot be checked: that is a failure, not a pass.
if ! command -v groff >/dev/null; then
    echo "FAIL: groff is not installed (apt-get install groff)"
    exit 1
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    rm -f "$prefix.log"
    echo "FAIL: cmake --install"
    exit 1
fi
rm -f "$prefix.log"

bin=$prefix/bin/pecksim
odds=$prefix/bin/pecksim-odds
man1=$prefix/share/man/man1

for program in "$bin" "$odds"; do
    [ -x "$program" ] || fail "$program is missing or not executable"
done
for page in "$man1/pecksim.1.gz" "$man1/pecksim-odds.1.gz"; do
    [ -f "$page" ] || fail "$page is missing"
done
for doc in copyright changelog.gz; do
    [ -f "$prefix/share/doc/pecksim/$doc" ] || fail "share/doc/pecksim/$doc is missing"
done
[ "$failed" = 0 ] || exit 1

# The installed program runs on its own: answer no, then quit.
status=0
printf 'n0' | "${emulator[@]}" "$bin" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "installed pecksim quit with status $status, expected 1"

# The installed pecksim-odds answers on its own; its CSV has a row for every seed.
status=0
rows=$("${emulator[@]}" "$odds" --all k | wc -l; exit "${PIPESTATUS[0]}") || status=$?
[ "$status" = 0 ] || fail "installed pecksim-odds --all k ended with status $status"
[ "$rows" = 65537 ] || fail "installed pecksim-odds --all k wrote $rows lines, expected 65537"

# Checks one page: groff's warnings, the sections a reader looks for, the width.
check_page() {
    local page=$1
    shift
    local source
    source=$(gzip -dc "$page") || fail "$page is not gzip data"
    # groff says nothing about a clean page.
    local warnings
    warnings=$(groff -man -ww -z <<<"$source" 2>&1)
    [ -z "$warnings" ] || fail "groff -man -ww -z $page: $warnings"

    # The page renders as man -l shows it.
    local rendered
    rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou <<<"$source" 2>&1)
    local section
    for section in "$@"; do
        grep -qx "$section" <<<"$rendered" || fail "rendered $page lacks the section $section"
    done
    # A line that does not fit an 80-column terminal shows a layout fault
    # (counted in characters: the rendering holds UTF-8 quotes).
    local line
    while IFS= read -r line; do
        [ "${#line}" -le 80 ] || fail "rendered line of $page wider than 80 columns: $line"
    done <<<"$rendered"
}
export LC_ALL=C.UTF-8
check_page "$man1/pecksim.1.gz" NAME SYNOPSIS DESCRIPTION KEYS "EXIT STATUS" ENVIRONMENT EXAMPLES ODDS
check_page "$man1/pecksim-odds.1.gz" NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES ODDS

[ "$failed" = 0 ] && echo "installed and checked under $prefix"
exit "$failed"
