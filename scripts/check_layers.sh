#!/bin/bash
# Checks that the source folders form layers: a file includes headers of its
# own folder, of folders in a lower layer, and of nothing else. Folders of
# one layer do not include each other. Prints every include that breaks this
# and exits with 1 when there is one.
#
#   scripts/check_layers.sh [source root]
#
# The layers, lowest first. A file belongs to the longest folder of the list
# that holds it (links/qt before links); the programs' main.cpp files form
# the top layer, as they wire the window (ui/) to its model (app/telvane/).
set -u

layers=(
    "common libkrypta"
    "record"
    "codes"
    "telegram"
    "protocol"
    "decrypt"
    "links session dashboard"
    "links/qt links/ftdi"
    "app/check"
    "app/telvane"
    "ui"
    "app/check/main.cpp app/telvane/main.cpp"
)

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

declare -A rank
for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# The folder (or program) of the list that a path belongs to, into `owner`;
# empty when none.
owner=""
find_owner() {
    local path=$1 folder
    owner=""
    for folder in "${!rank[@]}"; do
        if [[ $path == "$folder" || $path == "$folder"/* ]] && ((${#folder} > ${#owner})); then
            owner=$folder
        fi
    done
}

faults=0
while IFS=: read -r file line; do
    find_owner "$file"
    from=$owner
    [[ -n $from ]] || continue
    included=${line#*\"}
    included=${included%%\"*}
    # A name without a folder is a header beside the file, or one of the
    # crypto library's (its folder is on the include path).
    if [[ $included != */* ]]; then
        if [[ -e ${file%/*}/$included ]]; then
            included=${file%/*}/$included
        elif [[ -e libkrypta/$included ]]; then
            included=libkrypta/$included
        fi
    fi
    find_owner "$included"
    to=$owner
    if [[ -z $to ]]; then
        echo "$file: includes $included, which is in no layer"
        faults=$((faults + 1))
    elif [[ $to != "$from" ]] && ((rank[$to] >= rank[$from])); then
        if ((rank[$to] == rank[$from])); then
            why="$to is beside $from"
        else
            why="$to is above $from"
        fi
        echo "$file: includes $included ($why)"
        faults=$((faults + 1))
    fi
done < <(find common libkrypta record codes telegram protocol decrypt links session dashboard app ui \
              -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.def' \) 2>/dev/null |
         sort | xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')

if ((faults > 0)); then
    echo "$faults include(s) break the layers"
    exit 1
fi
echo "layers kept"
