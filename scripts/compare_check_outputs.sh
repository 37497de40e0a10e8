#!/usr/bin/env bash
# Runs two builds of telvane-check over the same inputs and counts the runs
# whose output (standard output, standard error and exit status) differs.
#
#   scripts/compare_check_outputs.sh OLD_BINARY NEW_BINARY TELEGRAM_FOLDER
#
# Inputs: every file of the folder, a few damaged copies of each (cut short,
# one byte changed, a line twice, a CRC of zeros) and all text telegrams one
# after the other. Runs: every protocol that --list-protocols names and
# "auto", each in the default row form, --summary, --problems, --json, --csv,
# --strict and --strict --problems; encrypted frames (*.bin) get the keys of
# their *.keys file (DK=..., AK=...) for the encrypted protocols. The lists
# and a few refused choices are compared as well. Prints the differing runs
# and the totals; the exit status is 0 when nothing differs.
set -u

if [ $# -ne 3 ]; then
    echo "usage: $0 OLD_BINARY NEW_BINARY TELEGRAM_FOLDER" >&2
    exit 2
fi
old=$1
new=$2
data=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"

# --- Inputs ---------------------------------------------------------------
for f in "$data"/*; do
    case "$f" in *.keys) continue ;; esac
    base=$(basename "$f")
    cp "$f" "$work/in/$base"
    size=$(stat -c %s "$f")
    head -c $((size / 2)) "$f" >"$work/in/cut.$base"
    # One byte in the middle turned into "9" (or "8" where it was "9").
    python3 - "$f" "$work/in/byte.$base" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
i = len(b) // 3
b[i] = ord('8') if b[i] == ord('9') else ord('9')
open(sys.argv[2], 'wb').write(bytes(b))
PY
    case "$base" in
    *.txt)
        # The fifth line twice, and every CRC replaced by zeros.
        awk 'NR == 5 { print } { print }' "$f" >"$work/in/twice.$base"
        sed 's/^!\([0-9A-Fa-f]\{4\}\)/!0000/' "$f" >"$work/in/crc0.$base"
        cat "$f" >>"$work/in/all.txt"
        ;;
    esac
    if [ -f "${f%.*}.keys" ]; then
        for v in "$work/in/$base" "$work/in/cut.$base" "$work/in/byte.$base"; do
            cp "${f%.*}.keys" "${v%.*}.keys"
        done
    fi
done

protocols=$("$old" --list-protocols | awk -F'\t' 'NR > 1 && /^[A-Z][A-Z]:[0-9]/ { print $1 }')
protocols="$protocols auto"

runs=0
diffs=0
compare() { # label, then the arguments
    local label=$1
    shift
    "$old" "$@" >"$work/old.out" 2>"$work/old.err" </dev/null
    echo "exit $?" >>"$work/old.out"
    "$new" "$@" >"$work/new.out" 2>"$work/new.err" </dev/null
    echo "exit $?" >>"$work/new.out"
    runs=$((runs + 1))
    if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err"; then
        diffs=$((diffs + 1))
        echo "differs: $label"
    fi
}

compare "--list-protocols" --list-protocols
for bad in XX:0 NL:9 nl:x dsmr-9 IE:0 ir-dsmr-5-v1 E-MUCS-1.5; do
    compare "--protocol $bad" --protocol "$bad" --summary "$work/in/all.txt"
done

for f in "$work"/in/*; do
    case "$f" in *.keys) continue ;; esac
    name=$(basename "$f")
    for p in $protocols; do
        keys=()
        keyfile="${f%.*}.keys"
        if [ -f "$keyfile" ]; then
            dk=$(sed -n 's/^DK=//p' "$keyfile")
            ak=$(sed -n 's/^AK=//p' "$keyfile")
            case "$p" in
            LU:*) keys=(--dk "$dk") ;;
            AT:* | auto) keys=(--dk "$dk" --ak "$ak") ;;
            esac
        fi
        for form in "" --summary --problems --json --csv --strict "--strict --problems"; do
            # shellcheck disable=SC2086
            compare "$name -p $p ${keys[*]} $form" --protocol "$p" "${keys[@]}" $form "$f"
        done
    done
done

echo "runs: $runs, differing: $diffs"
[ "$diffs" -eq 0 ]
