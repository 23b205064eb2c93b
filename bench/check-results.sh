#!/usr/bin/env bash
# check-results.sh VOREL_BENCH ROOT - runs vorel-bench's commands on the trees
# that make-tree.sh made under ROOT (flat, deep, deep-b, big) beside the tool each
# one is measured against, and fails on any difference in what they find:
#
#   search        the paths `find -iname '*TEXT*'` prints
#   size          bytes on disk and logical bytes as `du -sxl` counts them
#   size --once   the same as `du -sx`, each hard-linked file once
#   content       the files `rg -l --no-ignore --hidden` names
#   compare       rsync -an --delete's changes, by class
#   sha256        sha256sum's digests
#   archive       the members, types and sizes `bsdtar -tvf` lists
#   empty-trash   the items `find` sees in a trash are those erased, and nothing is left
#   thumbnails    every photo has its large thumbnail under the name the freedesktop
#                 thumbnail specification gives (MD5 of the file URI), carrying
#                 Thumb::URI and Thumb::MTime (the photos are made under ROOT/photos once)
#   transfers     (root only) SFTP and S3 copies up and back down on loopback hold the
#                 bytes sha256sum gives, ours and the peers' (remote-transfers.sh, 16 MiB)
#
# Run it before and after a change that should leave results alone. The archive
# of the flat folder is made as ROOT/flat.tar.gz when missing. Needs find, du,
# rg, rsync, bsdtar, sha256sum and python3.
set -uo pipefail
V=${1:?usage: check-results.sh VOREL_BENCH ROOT}
ROOT=${2:?usage: check-results.sh VOREL_BENCH ROOT}
V=$(realpath "$V")
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(realpath "$ROOT")
cd "$ROOT" || exit 2
for tree in flat deep deep-b big/big.bin; do
    [[ -e $tree ]] || { echo "check-results.sh: $ROOT/$tree is missing; run make-tree.sh $ROOT" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

pass() { printf 'ok    %s\n' "$1"; }
fail() { printf 'FAIL  %s\n' "$1"; failures=$((failures + 1)); }
# same NAME FILE-A FILE-B: passes when the two files are equal, else shows the start of the diff.
same() {
    if cmp -s "$2" "$3"; then
        pass "$1 ($(wc -l <"$2") lines)"
    else
        fail "$1"
        diff "$2" "$3" | head -10
    fi
}
# field LINE TEXT: the number before TEXT in vorel-bench's result line.
field() { grep -oE "[0-9]+ $2" <<<"$1" | head -1 | cut -d' ' -f1; }
# numbers NAME A B: passes when the two numbers are equal.
numbers() {
    if [[ -n $2 && $2 == "$3" ]]; then pass "$1 ($2)"; else fail "$1: vorel ${2:-none}, peer ${3:-none}"; fi
}

# The search never enters bundles, dependency or version-control folders, the trash
# or folders marked ".noindex", and it skips names listed in a ".hidden" file;
# find does not know these rules, so the trees must hold none of them.
if [[ -n $(find deep deep-b \( -name .git -o -name node_modules -o -name .Trash -o -name '.Trash-*' \
    -o -name '*.noindex' -o -name .hidden -o -name '*.app' -o -name '*.bundle' \) -print -quit) ]]; then
    echo "check-results.sh: the trees hold folders the search skips; find is no peer there" >&2
    exit 2
fi

# Needles for the byte-wise path (ASCII, any case, a space) and the folded one.
for needle in 42 ALPHA 'Copy of' _0 résumé Ünï; do
    "$V" search --paths deep "$needle" | grep -v '^search-names: ' | LC_ALL=C sort >"$WORK/search.vorel"
    find "$ROOT/deep" -mindepth 1 -iname "*$needle*" | LC_ALL=C sort >"$WORK/search.find"
    same "search deep '$needle' = find -iname" "$WORK/search.vorel" "$WORK/search.find"
done
# The search also ignores accents, which find does not: every file find names for a
# plain letter must be among the search's, and the rest must hold an accented letter.
"$V" search --paths deep e | grep -v '^search-names: ' | LC_ALL=C sort >"$WORK/search.vorel"
find "$ROOT/deep" -mindepth 1 -iname '*e*' | LC_ALL=C sort >"$WORK/search.find"
if [[ -z $(LC_ALL=C comm -13 "$WORK/search.vorel" "$WORK/search.find") ]] &&
    ! LC_ALL=C comm -23 "$WORK/search.vorel" "$WORK/search.find" | xargs -d '\n' -r -n1 basename |
        grep -qv '[éÉèêëÈÊËẽ]'; then
    pass "search deep 'e' covers find -iname and adds only accented names"
else
    fail "search deep 'e' against find -iname"
fi

for tree in deep flat; do
    line=$("$V" size "$tree")
    numbers "size $tree: bytes on disk = du -sxl" "$(field "$line" 'bytes on disk')" "$(du -sxl -B1 "$tree" | cut -f1)"
    numbers "size $tree: logical bytes = du -sxlb" "$(field "$line" 'logical bytes')" "$(du -sxl -b "$tree" | cut -f1)"
    numbers "size $tree: items = find -xdev" "$(field "$line" items)" "$(($(find "$tree" -xdev | wc -l) - 1))"
    line=$("$V" size --once "$tree")
    numbers "size --once $tree: bytes on disk = du -sx" "$(field "$line" 'bytes on disk')" "$(du -sx -B1 "$tree" | cut -f1)"
    numbers "size --once $tree: logical bytes = du -sxb" "$(field "$line" 'logical bytes')" "$(du -sx -b "$tree" | cut -f1)"
done

"$V" content deep VOREL_NEEDLE | grep -v '^content: ' | LC_ALL=C sort >"$WORK/content.vorel"
rg -l --no-ignore --hidden VOREL_NEEDLE "$ROOT/deep" | LC_ALL=C sort >"$WORK/content.rg"
same "content deep VOREL_NEEDLE = rg -l" "$WORK/content.vorel" "$WORK/content.rg"

# rsync itemizes a new file as ">f+++", a changed one (size or time) as ">f.",
# and one only on the right as "*deleting"; the comparison splits the changed ones
# into left newer, right newer and conflicts, and counts the rest as identical.
line=$("$V" compare deep deep-b)
rsync -an --delete -i deep/ deep-b/ >"$WORK/rsync"
numbers "compare: only left = rsync new files" "$(field "$line" onlyLeft)" "$(grep -c '^>f+++' "$WORK/rsync")"
numbers "compare: only right = rsync deletions" "$(field "$line" onlyRight)" "$(grep -c '^\*deleting ' "$WORK/rsync")"
changed=$(($(field "$line" leftNewer) + $(field "$line" rightNewer) + $(field "$line" conflict)))
numbers "compare: newer and conflicts = rsync changed files" "$changed" "$(grep -c '^>f\.' "$WORK/rsync")"
numbers "compare: identical = the other files of the left" "$(field "$line" identical)" \
    "$(($(find deep -type f | wc -l) - $(grep -c '^>f' "$WORK/rsync")))"

for file in big/big.bin flat/"$(ls flat | head -1)" flat/"$(ls flat | tail -1)"; do
    [[ -s $file ]] || continue # an empty file has no fingerprint to show
    numbers "sha256 $file = sha256sum" "$("$V" sha256 "$file" | sed -n 's/^sha256: \([0-9a-f]*\),.*/\1/p')" \
        "$(sha256sum "$file" | cut -d' ' -f1)"
done

# A trash holding a copy of the deep tree, a hidden file and a link, with their records.
mkdir -p "$WORK/trash/files" "$WORK/trash/info"
cp -a deep "$WORK/trash/files/deep"
printf 'x\n' >"$WORK/trash/files/.hidden file"
ln -s "$ROOT/flat" "$WORK/trash/files/link"
for item in deep '.hidden file' link; do
    printf '[Trash Info]\nPath=/somewhere/%s\nDeletionDate=2026-01-01T00:00:00\n' "$item" \
        >"$WORK/trash/info/$item.trashinfo"
done
(cd "$WORK/trash" && find files info -mindepth 1 -maxdepth 1) | LC_ALL=C sort >"$WORK/trash.find"
line=$("$V" empty-trash --trash "$WORK/trash" --names "$WORK/trash.listed")
LC_ALL=C sort -o "$WORK/trash.listed" "$WORK/trash.listed"
same "empty-trash: items erased = find" "$WORK/trash.listed" "$WORK/trash.find"
numbers "empty-trash: gone = find" "$(field "$line" gone)" "$(wc -l <"$WORK/trash.find")"
numbers "empty-trash: left (vorel)" "$(field "$line" left)" 0
numbers "empty-trash: left (find)" "$(find "$WORK/trash/files" "$WORK/trash/info" -mindepth 1 | wc -l)" 0
[[ -n $(ls -A "$ROOT/flat") ]] && pass "empty-trash: a link's target stays" || fail "empty-trash: a link's target stays"

[[ -f flat.tar.gz ]] || bsdtar -czf flat.tar.gz flat
"$V" archive --entries flat.tar.gz | LC_ALL=C sort >"$WORK/archive.vorel"
bsdtar -tvf flat.tar.gz | python3 -c '
import re, sys
# mode, links, owner, group, size, a date of three words, then the path.
line_re = re.compile(r"^(\S+)\s+\d+\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\S+ (.*)$")
for line in sys.stdin.read().splitlines():
    m = line_re.match(line)
    if not m:
        sys.exit("unparsed: " + line)
    mode, size, path = m.groups()
    path = path.split(" -> ")[0] if mode.startswith("l") else path
    path = path.removeprefix("./").rstrip("/")
    folder = mode.startswith("d")
    print("d" if folder else "f", 0 if folder else size, path)
' | LC_ALL=C sort >"$WORK/archive.bsdtar"
same "archive flat.tar.gz = bsdtar -tvf" "$WORK/archive.vorel" "$WORK/archive.bsdtar"

if "$V" thumbnails "$ROOT" --cache "$WORK/thumbnails" >/dev/null; then
    if python3 - "$ROOT/photos" "$WORK/thumbnails" <<'CHECK'; then
import hashlib, os, struct, sys, urllib.parse, zlib
photos, cache = sys.argv[1:3]
def texts(path):
    found = {}
    with open(path, "rb") as png:
        if png.read(8) != b"\x89PNG\r\n\x1a\n":
            return found
        while True:
            head = png.read(8)
            if len(head) < 8:
                return found
            length, kind = struct.unpack(">I4s", head)
            data = png.read(length)
            png.read(4)
            if kind == b"tEXt":
                key, _, value = data.partition(b"\0")
                found[key.decode("latin-1")] = value.decode("latin-1")
            elif kind == b"zTXt":
                key, _, rest = data.partition(b"\0")
                found[key.decode("latin-1")] = zlib.decompress(rest[1:]).decode("latin-1")
            elif kind == b"iTXt":
                key, _, rest = data.partition(b"\0")
                flag, rest = rest[0], rest[2:]
                rest = rest.split(b"\0", 2)[2]
                found[key.decode("latin-1")] = (zlib.decompress(rest) if flag else rest).decode("utf-8")
            elif kind == b"IEND":
                return found
bad = 0
names = sorted(n for n in os.listdir(photos) if n.startswith("photo-") and n.endswith(".jpg"))
for name in names:
    path = os.path.join(os.path.realpath(photos), name)
    uri = "file://" + urllib.parse.quote(path, safe="/")
    thumb = os.path.join(cache, "large", hashlib.md5(uri.encode()).hexdigest() + ".png")
    chunks = texts(thumb) if os.path.exists(thumb) else {}
    if chunks.get("Thumb::URI") != uri or chunks.get("Thumb::MTime") != str(int(os.stat(path).st_mtime)):
        bad += 1
        if bad <= 3:
            print("  wrong or missing:", thumb, "for", uri, file=sys.stderr)
sys.exit(1 if bad or len(names) != 1000 else 0)
CHECK
        pass "thumbnails: 1000 large thumbnails named by the MD5 of their URI, with Thumb::URI and Thumb::MTime"
    else
        fail "thumbnails: names or Thumb::URI and Thumb::MTime"
    fi
else
    fail "thumbnails: vorel-bench thumbnails did not make every thumbnail"
fi

if [[ $(id -u) -eq 0 ]]; then
    transfers=$(VOREL_BENCH=$V "$HERE/remote-transfers.sh" 16 2>/dev/null)
    digest=$(sha256sum "${TMPDIR:-/tmp}/vorel-bench-transfer-16.bin" | cut -d' ' -f1)
    if [[ $(grep -c ", same bytes, sha256 $digest" <<<"$transfers") -eq 2 ]]; then
        pass "transfers: SFTP and S3, up and back down, same bytes as sha256sum's"
    else
        fail "transfers: $(grep -E '^(sftp|s3)-transfer:' <<<"$transfers" | tr '\n' ' ')"
    fi
fi

if ((failures)); then
    echo "$failures difference(s)"
    exit 1
fi
echo "all results agree"
