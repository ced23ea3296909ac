#!/usr/bin/env bash
# Builds the Debian package of a release build with cpack, as a user would,
# and checks what it holds: the file list, the control fields, the manual
# pages as Debian compresses them, the programs run from the unpacked package,
# and lintian's verdict.
# Usage: check_deb.sh <build dir> <source dir>
set -u

build=$1
source=$2
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# A missing tool is a failure, not a pass.
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg lintian gzip od; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (apt-get install dpkg-dev lintian)"
done
[ "$failed" = 0 ] || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi

arch=$(dpkg --print-architecture)
shopt -s nullglob
debs=("$work"/out/*.deb)
if [ "${#debs[@]}" != 1 ]; then
    echo "FAIL: cpack made ${#debs[@]} packages, expected one: ${debs[*]}"
    exit 1
fi
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "pecksim_${version}_${arch}.deb" ] ||
    fail "package named $(basename "$deb"), expected pecksim_${version}_${arch}.deb"

# The control fields: Depends comes from dpkg-shlibdeps, so it names the C
# and C++ runtime libraries with the versions the binaries need.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pecksim ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), expected $arch"
[[ "$(field Depends)" =~ libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends lacks libc6 (>= ...): $(field Depends)"
[[ "$(field Depends)" == *libstdc++6* ]] || fail "Depends lacks libstdc++6: $(field Depends)"
for f in Maintainer Section Priority Description; do
    [ -n "$(field "$f")" ] || fail "no $f field"
done

# Exactly these files, and no others.
expected="./usr/bin/pecksim
./usr/bin/pecksim-odds
./usr/share/doc/pecksim/changelog.gz
./usr/share/doc/pecksim/copyright
./usr/share/man/man1/pecksim-odds.1.gz
./usr/share/man/man1/pecksim.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$files" = "$expected" ] || fail "the package holds
$files
expected
$expected"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

# gzip -9n: flags and time stamp zero, extra flags 2 (best compression), and
# the page itself unchanged.
for page in pecksim.1 pecksim-odds.1; do
    gz=$root/usr/share/man/man1/$page.gz
    header=$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' \n')
    [ "$header" = 000000000002 ] || fail "$page.gz has header bytes 3 to 8 $header, expected gzip -9n's 000000000002"
    gzip -dc "$gz" | cmp -s - "$source/doc/$page" || fail "$page.gz does not unpack to doc/$page"
done
gzip -dc "$root/usr/share/doc/pecksim/changelog.gz" | grep -q "^pecksim ($version) " ||
    fail "changelog.gz does not begin with an entry for $version"

# The unpacked programs run on their own: a piped one-letter match, and the version.
status=0
out=$(printf 'y\nk\n' | "$root/usr/bin/pecksim" 2>&1) || status=$?
[ "$status" = 0 ] || fail "unpacked pecksim on a piped match ended with status $status, expected 0"
[[ "$out" == *"word matched in "* ]] || fail "unpacked pecksim printed no match: $out"
status=0
out=$("$root/usr/bin/pecksim-odds" --version 2>&1) || status=$?
[ "$status" = 0 ] || fail "unpacked pecksim-odds --version ended with status $status"
[ "${out%%$'\n'*}" = "pecksim-odds (pecksim) $version" ] ||
    fail "unpacked pecksim-odds --version printed: $out"

# Debian's own checks: no error and no warning.
status=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
report=$(grep -v '^running with root privileges' <<<"$report")
[ -z "$report" ] || echo "$report"
[ "$status" = 0 ] || fail "lintian found errors or warnings (above), status $status"

[ "$failed" = 0 ] && echo "$(basename "$deb") built and checked"
exit "$failed"
