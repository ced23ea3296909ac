#!/usr/bin/env bash
# Installs a build tree into a fresh prefix, as a user would, and checks that
# the program and its manual page land where PATH and man look for them and
# that the page passes groff's checks.
# Usage: check_install.sh <cmake> <build dir>
set -u

cmake=$1
build=$2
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
page=$prefix/share/man/man1/pecksim.1

[ -x "$bin" ] || fail "$bin is missing or not executable"
[ -f "$page" ] || fail "$page is missing"
[ "$failed" = 0 ] || exit 1

# The installed program runs on its own: answer no, then quit.
status=0
printf 'n0' | "$bin" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "installed pecksim quit with status $status, expected 1"

# groff says nothing about a clean page.
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -man -ww -z: $warnings"

# The page renders as man -l shows it, with the sections a reader looks for.
rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou "$page" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION KEYS "EXIT STATUS" ENVIRONMENT EXAMPLES ODDS; do
    grep -qx "$section" <<<"$rendered" || fail "rendered page lacks the section $section"
done
# A line that does not fit an 80-column terminal shows a layout fault
# (counted in characters: the rendering holds UTF-8 quotes).
export LC_ALL=C.UTF-8
while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "rendered line wider than 80 columns: $line"
done <<<"$rendered"

[ "$failed" = 0 ] && echo "installed and checked under $prefix"
exit "$failed"
