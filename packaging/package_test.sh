#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks it:
# every file of installed-files.txt under /usr, the dependencies on the
# run-time packages of the libraries the binaries need (no -dev package), the
# maintainer script, and lintian without errors.
#
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" > "$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$tmp/out/telvane_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/out")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort > "$tmp/found.txt"
LC_ALL=C sort "$here/installed-files.txt" > "$tmp/expected.txt"
diff -u "$tmp/expected.txt" "$tmp/found.txt" || fail "the package's files differ from installed-files.txt"

dpkg-deb -f "$deb" Depends > "$tmp/depends.txt"
echo "Depends: $(cat "$tmp/depends.txt")"
tr ',|' '\n\n' < "$tmp/depends.txt" | sed 's/^ *//; s/[ :].*//' > "$tmp/names.txt"
grep -q -- '-dev$' "$tmp/names.txt" && fail "the package depends on a -dev package"
for package in libqt6widgets6 libqt6keychain1 libftdi1-2 libc6; do
    grep -qxF "$package" "$tmp/names.txt" || fail "no dependency on $package"
done
# Every library a binary needs comes from the package itself or from a
# package it depends on, so that it installs without the build packages.
dpkg-deb -x "$deb" "$tmp/root"
for elf in "$tmp/root/usr/bin/telvane" "$tmp/root/usr/bin/telvane-check"; do
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        [ -f "$tmp/root/usr/lib/telvane/$needed" ] && continue
        # "libX.so.1 => /path (address)", or "/path/ld-linux.so.2 (address)".
        path=$(ldd "$elf" | awk -v lib="$needed" '$1 == lib { print $3 } $1 ~ "/" lib "$" { print $1 }')
        [ -n "$path" ] || fail "$(basename "$elf"): $needed not found"
        owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")") | head -1 | cut -d: -f1)
        grep -qxF "$owner" "$tmp/names.txt" ||
            fail "$(basename "$elf") needs $needed of $owner, which is not a dependency"
    done
done
dpkg-deb -I "$deb" postinst | grep -q 'plugdev' || fail "no post-install note on the groups"
# The note tells how to join the groups; the script itself joins nobody.
dpkg-deb -I "$deb" postinst | grep -vE '^ +sudo usermod' | grep -qE '\b(usermod|adduser|addgroup|gpasswd)\b' &&
    fail "the post-install script changes groups"

lintian --tag-display-limit 0 "$deb" > "$tmp/lintian.txt" 2>&1 || true
cat "$tmp/lintian.txt"
if grep -q '^E:' "$tmp/lintian.txt"; then fail "lintian reports errors"; fi
echo "package: OK"
