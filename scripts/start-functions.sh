#!/usr/bin/env bash
# Writes src/start-functions.txt again: the functions of our libraries that a start runs,
# from the first exec to a second after the first window, on a folder of ten items.
# The build places them together at the head of each library's code (see
# vorel_order_start_functions in CMakeLists.txt). Make it again when a start's code has
# changed much; names gone since are passed over, so an old list only helps less.
#
#   scripts/start-functions.sh [BUILD_DIR]   (default build-test; needs valgrind and xvfb-run, which `make test` installs)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build-test}" && pwd)
program=$build/src/app/vorel
out=$here/../src/start-functions.txt
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ten/Documents" "$work/ten/Pictures" "$work/ten/src" "$work/home/run"
chmod 700 "$work/home/run"
for name in notes.txt README.md main.cpp data.json table.csv run.sh blob.bin; do
    echo x >"$work/ten/$name"
done

# The program prints the first window's time when asked. What a start defers runs in the
# second after it; under the profiler, which runs code some fifty times slower, that takes
# longer: the profile is written and the program stopped 20 seconds after.
cat >"$work/run.sh" <<EOF
#!/usr/bin/env bash
env -i PATH="\$PATH" DISPLAY="\$DISPLAY" XAUTHORITY="\${XAUTHORITY:-}" HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" \\
    XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \\
    XDG_DATA_HOME="$work/home/data" VOREL_STARTUP_TIMESTAMP=1 \\
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" \\
    "$program" "$work/ten" 2>"$work/log" &
pid=\$!
until grep -q "first window" "$work/log" 2>/dev/null; do
    kill -0 \$pid 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    sleep 0.5
done
sleep 20
kill -TERM \$pid
wait \$pid || true
EOF
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1600x1000x24" "$work/run.sh"

# Each function that ran and that one of our libraries defines. The profiler may not tell
# which object a function placed by an earlier list came from, so the names are matched
# against the libraries' own. A constructor or destructor is placed by the section of its
# base-object variant, which the complete-object one is an alias of.
libraries=("$build/src/app/libvorel_gui.so" "$build/src/model/libvorel_model.so"
           "$build/src/platform/libvorel_platform.so")
nm --defined-only "${libraries[@]}" | awk 'NF == 3 && $2 ~ /^[tTwW]$/ { print $3 }' \
    >"$work/defined"
python3 - "$work/profile" "$work/defined" "$out" <<'EOF'
import re, sys
functions, names = {}, set()
for line in open(sys.argv[1], errors='replace'):
    key, _, value = line.rstrip('\n').partition('=')
    if key in ('fn', 'cfn'):
        match = re.match(r'\((\d+)\)(?: (.*))?$', value)
        if match and match.group(2) is not None:
            functions[match.group(1)] = match.group(2)
        found = functions.get(match.group(1)) if match else value
        if key == 'fn' and found:
            names.add(found.split("'")[0])
defined = set(open(sys.argv[2]).read().split())
ours = {n for n in names if n in defined and re.fullmatch(r'[A-Za-z0-9_.]+', n)}
ours |= {re.sub(r'C1(?=[EI])', 'C2', n) for n in ours if re.search(r'C1[EI]', n)}
ours |= {n.replace('D1E', 'D2E') for n in ours if 'D1E' in n}
# A thunk of a function defined in a header shares the function's section: a start that
# reached the function only through the thunk names the thunk, and the section is named
# by the function.
thunk = re.compile(r'_ZT(?:h(?:n?\d+)_|v(?:n?\d+)_(?:n?\d+)_)(.+)')
ours |= {f for f in ('_Z' + m.group(1) for m in map(thunk.fullmatch, ours) if m) if f in defined}
with open(sys.argv[3], 'w') as out:
    out.write('# Made by scripts/start-functions.sh: the functions of our libraries a start runs.\n')
    out.write(''.join(n + '\n' for n in sorted(ours)))
print(f'{len(ours)} functions', file=sys.stderr)
EOF
