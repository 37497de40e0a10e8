#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree to
# another folder and runs the programs from there with a clean environment,
# so that nothing is found through the build tree. Checks the installed
# files against installed-files.txt, the desktop entry, the AppStream
# metainfo, the MIME type of captures, the manual pages, the bash completion,
# installing over an older version, and the window's --user-data working
# directory.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/stage" >/dev/null
# Installing again over an older version replaces what changed.
echo "old" > "$tmp/stage/share/telvane/key_presets.ini"
touch -d 2001-01-01 "$tmp/stage/share/telvane/key_presets.ini"
cmake --install "$build" --prefix "$tmp/stage" >/dev/null
cmp -s "$source/resources/key_presets.ini" "$tmp/stage/share/telvane/key_presets.ini" ||
    fail "a second install kept an old key_presets.ini"

mv "$tmp/stage" "$tmp/prefix"
prefix=$tmp/prefix
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) > "$tmp/found.txt"
LC_ALL=C sort "$here/installed-files.txt" > "$tmp/expected.txt"
diff -u "$tmp/expected.txt" "$tmp/found.txt" || fail "the installed files differ from installed-files.txt"

# The programs find libKRYPTA.so through their run path, relative to themselves.
for program in telvane telvane-check; do
    runpath=$(readelf -d "$prefix/bin/$program" | sed -n 's/.*(R.*PATH).*\[\(.*\)\]/\1/p')
    [ "$runpath" = '$ORIGIN/../lib/telvane' ] || fail "$program: run path '$runpath'"
    found=$(ldd "$prefix/bin/$program" | awk '$1 == "libKRYPTA.so.1" { print $3 }')
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/lib/telvane/libKRYPTA.so.1.0.0")" ] ||
        fail "$program: libKRYPTA.so.1 not found in the prefix ('$found')"
done
readelf -d "$prefix/lib/telvane/libKRYPTA.so.1.0.0" | grep -q 'SONAME.*\[libKRYPTA.so.1\]' ||
    fail "libKRYPTA.so has no soname libKRYPTA.so.1"

run() { env -i PATH=/usr/bin:/bin HOME="$tmp/home" LANG=C.UTF-8 "$@"; }
mkdir -p "$tmp/home"
[ "$(run "$prefix/bin/telvane-check" --version)" = "telvane-check $version" ] ||
    fail "telvane-check --version"
cp "$source/resources/samples/dsmr502_sample.p1" "$tmp/sample.p1"
status=0
run "$prefix/bin/telvane-check" -p NL:2 --summary "$tmp/sample.p1" > "$tmp/check.txt" || status=$?
# The sample's third telegram has a CRC error on purpose.
[ "$status" -eq 1 ] || fail "telvane-check on the sample ended with status $status"
grep -q '^telegram 1: CRC OK' "$tmp/check.txt" && grep -q '^telegram 3: CRC NOK' "$tmp/check.txt" ||
    fail "telvane-check on the sample: $(cat "$tmp/check.txt")"

desktop-file-validate "$prefix/share/applications/telvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.telvane.metainfo.xml" ||
    fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.example.telvane.metainfo.xml" ||
    fail "the metainfo does not name release $version"
# Captures by their name, recordings by their first line.
mkdir -p "$tmp/mime/mime/packages" "$tmp/files"
cp "$prefix/share/mime/packages/telvane.xml" "$tmp/mime/mime/packages/"
update-mime-database "$tmp/mime/mime" > /dev/null 2>&1
cp "$tmp/sample.p1" "$tmp/files/capture.p1"
printf 'telvane-check recording 1\n1700000000.000000 3\nabc\n' > "$tmp/files/session.dat"
for file in capture.p1 session.dat; do
    type=$(env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_DATA_HOME="$tmp/mime" XDG_DATA_DIRS=/usr/share \
        gio info -a standard::content-type "$tmp/files/$file" | sed -n 's/.*content-type: //p')
    [ "$type" = application/x-telvane-capture ] || fail "$file has the MIME type '$type'"
done
for page in telvane telvane-check; do
    MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" > "$tmp/$page.txt" 2> "$tmp/man.err"
    [ ! -s "$tmp/man.err" ] || fail "man $page: $(cat "$tmp/man.err")"
done
# Every option of telvane-check --help is in its manual page and completion.
options=$(run "$prefix/bin/telvane-check" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "no options in telvane-check --help"
for option in $options; do
    grep -qF -- "$option" "$tmp/telvane-check.txt" || fail "telvane-check.1 lacks $option"
    grep -qwF -- "$option" "$prefix/share/bash-completion/completions/telvane-check" ||
        fail "the bash completion lacks $option"
done
# The completion offers protocols (from the installed telvane-check) and options.
complete_words() {
    env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$tmp/home" bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$0"
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _telvane_check; echo "${COMPREPLY[*]}"' \
        "$prefix/share/bash-completion/completions/telvane-check" telvane-check "$@"
}
[ "$(complete_words -p dsmr-5)" = "dsmr-5.0.2" ] || fail "completion of -p dsmr-5: $(complete_words -p dsmr-5)"
[ "$(complete_words --pro)" = "--protocol --problems" ] || fail "completion of --pro: $(complete_words --pro)"
[ "$(complete_words --color n)" = "never" ] || fail "completion of --color n"

# The installed window, started as its menu entry starts it, keeps its files
# in the user's data directory and nowhere else.
mkdir -p "$tmp/cwd"
(cd "$tmp/cwd" && exec env -i PATH=/usr/bin:/bin HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" \
    XDG_RUNTIME_DIR="$tmp/home" QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$prefix/bin/telvane" --user-data > "$tmp/window.log" 2>&1) &
window=$!
for _ in $(seq 100); do
    [ -f "$tmp/data/telvane/protocols.bin" ] && break
    sleep 0.1
done
sleep 0.3
kill -TERM "$window" 2>/dev/null || true
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || fail "telvane --user-data ended with status $status: $(cat "$tmp/window.log")"
for file in KVQ_config.ini protocols.bin KVQ_SW2_R6_Whats_new.txt; do
    [ -f "$tmp/data/telvane/$file" ] || fail "telvane --user-data wrote no $file"
done
[ -z "$(ls -A "$tmp/cwd")" ] || fail "telvane --user-data wrote into its start directory"
echo "installed files, programs, desktop entry, metainfo, manual pages and completion: OK"
