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
#   clean   removes them all
#
# Each part is made once; it is made again only when its stamp is missing.
set -euo pipefail

ROOT=${1:?usage: make-large-trees.sh ROOT [flat1m|flat2m|deep1m|deep2m|clean|all]...}
shift
PARTS=("$@")
[[ ${#PARTS[@]} -eq 0 ]] && PARTS=(flat1m flat2m deep1m deep2m)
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
    all) "$0" "$ROOT" flat1m flat2m deep1m deep2m ;;
    clean)
        rm -rf "$ROOT/flat-1m" "$ROOT/flat-2m" "$ROOT/deep-1m" "$ROOT/deep-2m"
        rm -f "$ROOT"/.stamp-flat-1m "$ROOT"/.stamp-flat-2m "$ROOT"/.stamp-deep-1m "$ROOT"/.stamp-deep-2m
        echo "clean: removed the million-entry trees"
        ;;
    *)
        echo "make-large-trees.sh: unknown part $p" >&2
        exit 2
        ;;
    esac
done
