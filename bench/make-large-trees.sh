#!/usr/bin/env bash
# make-large-trees.sh ROOT [PART...] - the million-entry trees for `vorel-bench list-sorted`
# and `vorel-bench search`, beside the trees the anchors' make-tree.sh made under ROOT
# (this needs its ROOT/.bin/gentree and, for the deep ones, ROOT/deep).
#
# PARTs (default: all):
#   flat1m  ROOT/flat-1m   1,000,000 small files in one folder
#   flat2m  ROOT/flat-2m   2,000,000 small files in one folder
#   deep1m  ROOT/deep-1m   ROOT/deep five times over, hard-linked (about 1.14 million
#                          entries; names are what a search reads, so no data is copied)
#   deep2m  ROOT/deep-2m   ROOT/deep nine times over (about 2.05 million entries)
#   named   ROOT/flat-txt and ROOT/flat-dat: 100,000 small files each, named f0000000.txt
#           and f0000000.dat (an extension no type claims), with the same bytes, so that
#           a listing of the second shows what names that leave the type open cost
#   named1m ROOT/flat-txt-1m and ROOT/flat-dat-1m: the same with 1,000,000 files each
#   clean   removes them all
#
# Each part is made once; it is made again only when its stamp is missing.
set -euo pipefail

ROOT=${1:?usage: make-large-trees.sh ROOT [flat1m|flat2m|deep1m|deep2m|clean|all]...}
shift
PARTS=("$@")
[[ ${#PARTS[@]} -eq 0 ]] && PARTS=(flat1m flat2m deep1m deep2m named named1m)
ROOT=$(cd "$ROOT" && pwd)
GENTREE=$ROOT/.bin/gentree

flat() { # flat NAME COUNT
    local target=$ROOT/$1 stamp=$ROOT/.stamp-$1
    if [[ -f $stamp && -d $target ]]; then echo "$1: up to date"; return; fi
    [[ -x $GENTREE ]] || { echo "make-large-trees.sh: run make-tree.sh $ROOT first ($GENTREE is missing)" >&2; exit 2; }
    rm -rf "$target" "$stamp"
    local t0=$SECONDS
    "$GENTREE" flat "$target" "$2"
    echo "count=$2" >"$stamp"
    echo "$1: $(find "$target" -mindepth 1 -maxdepth 1 | wc -l) entries, built in $((SECONDS - t0)) s"
}

named() { # named NAME EXTENSION COUNT
    local target=$ROOT/$1 stamp=$ROOT/.stamp-$1
    if [[ -f $stamp && -d $target ]]; then echo "$1: up to date"; return; fi
    rm -rf "$target" "$stamp"
    mkdir -p "$target"
    local t0=$SECONDS
    # Sizes 0..127 bytes, a quarter empty, as the flat tree's: words, which the content
    # rules would take for plain text.
    python3 - "$target" "$2" "$3" <<'PY'
import os, sys
target, extension, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor " * 2
for i in range(count):
    h = (i * 2654435761) & 0xFFFFFFFF
    size = 0 if h % 4 == 0 else (h >> 8) % 128
    fd = os.open(os.path.join(target, "f%07d.%s" % (i, extension)), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, words[:size])
    os.close(fd)
PY
    echo "count=$3" >"$stamp"
    echo "$1: $(find "$target" -mindepth 1 -maxdepth 1 | wc -l) entries, built in $((SECONDS - t0)) s"
}

deep() { # deep NAME COPIES
    local target=$ROOT/$1 stamp=$ROOT/.stamp-$1
    if [[ -f $stamp && -d $target ]]; then echo "$1: up to date"; return; fi
    [[ -d $ROOT/deep ]] || { echo "make-large-trees.sh: run make-tree.sh $ROOT deep first" >&2; exit 2; }
    rm -rf "$target" "$stamp"
    mkdir -p "$target"
    local t0=$SECONDS i
    for ((i = 0; i < $2; i++)); do
        cp -al "$ROOT/deep" "$target/part-$i"
    done
    echo "copies=$2" >"$stamp"
    echo "$1: $(find "$target" -mindepth 1 | wc -l) entries, built in $((SECONDS - t0)) s"
}

for p in "${PARTS[@]}"; do
    case $p in
    flat1m) flat flat-1m 1000000 ;;
    flat2m) flat flat-2m 2000000 ;;
    deep1m) deep deep-1m 5 ;;
    deep2m) deep deep-2m 9 ;;
    named)
        named flat-txt txt 100000
        named flat-dat dat 100000
        ;;
    named1m)
        named flat-txt-1m txt 1000000
        named flat-dat-1m dat 1000000
        ;;
    all) "$0" "$ROOT" flat1m flat2m deep1m deep2m named named1m ;;
    clean)
        rm -rf "$ROOT/flat-1m" "$ROOT/flat-2m" "$ROOT/deep-1m" "$ROOT/deep-2m"
        rm -rf "$ROOT/flat-txt" "$ROOT/flat-dat" "$ROOT/flat-txt-1m" "$ROOT/flat-dat-1m"
        rm -f "$ROOT"/.stamp-flat-1m "$ROOT"/.stamp-flat-2m "$ROOT"/.stamp-deep-1m "$ROOT"/.stamp-deep-2m
        rm -f "$ROOT"/.stamp-flat-txt "$ROOT"/.stamp-flat-dat "$ROOT"/.stamp-flat-txt-1m "$ROOT"/.stamp-flat-dat-1m
        echo "clean: removed the million-entry trees"
        ;;
    *)
        echo "make-large-trees.sh: unknown part $p" >&2
        exit 2
        ;;
    esac
done
