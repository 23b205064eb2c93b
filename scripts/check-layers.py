#!/usr/bin/env python3
"""Checks that the libraries under src/ use one another only as the table at the top
of src/CMakeLists.txt allows, that their graph has no cycle, that no code starts
threads or pools of its own outside the executor, and that no code spins a nested
event loop.

The graph is drawn twice over: from the libraries each one links in CMake, and from
every `#include "<library>/..."` or `#include <<library>/...>` line of its sources.
Includes that climb out of their folder ("../") are faults: they hide the library used.

Code is read with its comments and string literals blanked out, so a URL or a "//" in
a string neither hides the code beside it nor counts as code. A use that must stay
carries a comment on its own line or the line above, naming its kind and why:

    // layers: own thread — <why>     a thread, a pool or the executor's raw pool
    // layers: nested loop — <why>    exec() on a dialog, menu, drag or event loop

Exits 1 and names each fault. Table rows and links that no source uses are printed as
warnings ("allowed but unused"); `--unused` prints those alone.

Usage: scripts/check-layers.py [--unused] [SOURCE_ROOT]
"""

import pathlib
import re
import sys

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
UNUSED_ONLY = "--unused" in sys.argv[1:]
ROOT = pathlib.Path(ARGS[0] if ARGS else pathlib.Path(__file__).parent.parent)
SRC = ROOT / "src"

# Ways off the main thread other than the executor's run().
THREAD_PATTERNS = [
    (re.compile(r"\bQThreadPool\b"), "QThreadPool"),
    (re.compile(r"\bQtConcurrent\b"), "QtConcurrent"),
    (re.compile(r"\bstd::j?thread\b(?!\s*::\s*(hardware_concurrency|id)\b)"), "std::thread"),
    (re.compile(r"\bQThread\s*::\s*create\b"), "QThread::create"),
    (re.compile(r"\bstd::async\b"), "std::async"),
    (re.compile(r"(\b(class|struct)\s+\w+[^;{()]*|^\s*|,\s*)(:|,)\s*(virtual\s+)?"
                r"(public|protected|private)?\s*QThread\b(?!\s*(::|\*|&))"), "a QThread subclass"),
    (re.compile(r"\bnew\s+QThread\b"), "new QThread"),
    (re.compile(r"\bpthread_create\b"), "pthread_create"),
    (re.compile(r"(\.|->)\s*pool\s*\("), "the executor's raw pool"),
]
# Event loops inside event loops; the application's own loop is the one exception.
LOOP_PATTERN = re.compile(r"(\.|->)\s*exec\s*\(")
EXCEPTION = re.compile(r"layers:\s*(own thread|nested loop)\s*[—–-]+\s*\S")
KINDS = {"thread": "own thread", "loop": "nested loop"}


def blank(text):
    """The text with every comment and string or character literal replaced by spaces
    (newlines kept), and the comments of each line, by line number from 1."""
    out, comments = [], {}
    i, n, line = 0, len(text), 1

    def note(start, end):
        nonlocal line
        for number, part in enumerate(text[start:end].split("\n")):
            comments.setdefault(line + number, []).append(part)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            note(i, end)
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            note(i, end)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            end = text.find(close, i + m.end())
            end = n if end < 0 else end + len(close)
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + '"')
            line += text.count("\n", i, end)
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is no literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and text[i - 1] not in "uULR8":
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + " " * (end - i - 2) + (text[end - 1] if end - i > 1 else ""))
            i = end
        else:
            if c == "\n":
                line += 1
            out.append(c)
            i += 1
    return "".join(out), comments


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            yield path


def read(path, cache={}):
    if path not in cache:
        raw = path.read_text(errors="replace")
        code, comments = blank(raw)
        cache[path] = (raw.split("\n"), code.split("\n"), comments)
    return cache[path]


def table():
    """The allowed uses: library -> set of libraries it may use; and the plugins, the
    rows marked "(plugin)", which are loaded at run time and which nothing may use."""
    allowed, plugins = {}, set()
    for line in (SRC / "CMakeLists.txt").read_text().splitlines():
        m = re.match(r"#\s*\|(.+)\|(.+)\|\s*$", line)
        if not m or "---" in line or "library" in m.group(1):
            continue
        users = [name.strip() for name in m.group(1).split(",")]
        uses = {name.strip() for name in m.group(2).split(",")} - {"–", "-", ""}
        for user in users:
            if user.endswith("(plugin)"):
                user = user[: -len("(plugin)")].strip()
                plugins.add(user)
            allowed[user] = uses
    return allowed, plugins


def libraries():
    return sorted(p.name for p in SRC.iterdir() if (p / "CMakeLists.txt").exists())


def gui_folders():
    """The folders built into the one library of the program's windows (VOREL_GUI_FOLDERS
    in src/CMakeLists.txt)."""
    text = re.sub(r"#.*", "", (SRC / "CMakeLists.txt").read_text())
    m = re.search(r"\bset\(\s*VOREL_GUI_FOLDERS\b([^)]*)\)", text)
    return m.group(1).split() if m else []


def cmake_text(library):
    return re.sub(r"#.*", "", (SRC / library / "CMakeLists.txt").read_text())


def linked(library, names):
    """Our libraries that `library` links in its CMakeLists.txt."""
    found = set()
    for target in re.findall(r"\bvorel_([a-z0-9]+)\b", cmake_text(library)):
        if target in names and target != library:
            found.add(target)
    return found


INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^>"]*)[>"]')


def includes(path):
    """Each include of `path` as (line number, path included, quoted)."""
    raw, code, _ = read(path)
    for number, (text, stripped) in enumerate(zip(raw, code), 1):
        # A commented-out include leaves no "#include" in the blanked code.
        if re.match(r"\s*#\s*include", stripped):
            m = INCLUDE.match(text)
            if m:
                yield number, m.group(2), m.group(1) == '"'


def included(library, names, faults):
    """Our libraries whose headers `library`'s sources include, with one place each."""
    found = {}
    for path in sources():
        if path.relative_to(SRC).parts[0] != library:
            continue
        for number, target, _ in includes(path):
            place = f"{path.relative_to(ROOT).as_posix()}:{number}"
            if target.startswith("../") or "/../" in target:
                faults.append(f"{place}: includes {target} by a relative path; name it from src/")
                continue
            first = target.split("/", 1)[0]
            if "/" in target and first in names and first != library:
                found.setdefault(first, place)
    return found


def cycles(graph):
    """Each cycle found by a depth-first walk, as a list of libraries."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def excused(comments, number, kind):
    """Whether line `number` or the line above carries an exception of `kind`."""
    for at in (number, number - 1):
        for comment in comments.get(at, []):
            m = EXCEPTION.search(comment)
            if m and m.group(1) == KINDS[kind]:
                return True
    return False


def code_uses(warnings):
    """Threads, pools and nested loops outside an excused line; and exception comments
    that excuse nothing."""
    faults = []
    for path in sources():
        relative = path.relative_to(ROOT).as_posix()
        _, code, comments = read(path)
        used = set()
        for number, text in enumerate(code, 1):
            if re.match(r"\s*#\s*include", text):
                continue
            for pattern, name in THREAD_PATTERNS:
                if pattern.search(text):
                    if excused(comments, number, "thread"):
                        used.add(number)
                    else:
                        faults.append(f"{relative}:{number}: {name} outside the executor")
                    break
            if LOOP_PATTERN.search(text) and not re.search(r"\b(app|application)\s*\.\s*exec\s*\(\s*\)", text):
                if excused(comments, number, "loop"):
                    used.add(number)
                else:
                    faults.append(f"{relative}:{number}: exec() spins a nested event loop")
        for number, parts in sorted(comments.items()):
            if any(EXCEPTION.search(p) for p in parts) and not ({number, number + 1} & used):
                warnings.append(f"{relative}:{number}: exception comment excuses nothing")
    return faults


def qt_module_unused(library):
    """Qt modules linked by `library` whose headers none of its sources include."""
    found = []
    if re.search(r"\bQt6::Concurrent\b", cmake_text(library)):
        uses = any(
            target.startswith("QtConcurrent")
            for path in sources() if path.relative_to(SRC).parts[0] == library
            for _, target, _ in includes(path))
        if not uses:
            found.append("Qt6::Concurrent")
    return found


def main():
    names = set(libraries())
    allowed, plugins = table()
    faults, warnings = [], []
    graph = {}
    for library in sorted(names):
        if library not in allowed:
            faults.append(f"{library}: not in the table at the top of src/CMakeLists.txt")
            continue
        may = allowed[library] | {"platform"}
        if "all" in may:
            may = names - plugins
        may -= plugins
        uses = linked(library, names)
        includes_ = included(library, names, faults)
        graph[library] = uses | set(includes_)
        for used in sorted(uses & plugins):
            faults.append(f"{library} links the plugin {used}, which is only ever loaded")
        for used in sorted(uses - may - plugins):
            faults.append(f"{library} links {used}, which the table does not allow")
        for used in sorted(set(includes_) - may):
            faults.append(f"{library} includes {used} ({includes_[used]}), which the table does not allow")
        if "all" not in allowed[library]:
            for unused in sorted(allowed[library] - set(includes_)):
                warnings.append(f"{library} -> {unused}: allowed but unused (no include)")
        for unused in sorted(uses - set(includes_)):
            warnings.append(f"{library} links {unused} but includes none of its headers")
        for module in qt_module_unused(library):
            warnings.append(f"{library} links {module} but includes none of its headers")
    # The folders linked into one library still hold to the table between them (their
    # links and includes are checked above, folder by folder). What stays out of it: the
    # libraries a program that only lists folders maps, on Qt's core library alone, and
    # the plugins, which are loaded on first use.
    for folder in gui_folders():
        if folder not in names:
            faults.append(f"VOREL_GUI_FOLDERS names {folder}, which is no library")
        elif folder in plugins:
            faults.append(f"VOREL_GUI_FOLDERS holds the plugin {folder}, which is only ever loaded")
        elif folder in ("platform", "model"):
            faults.append(f"VOREL_GUI_FOLDERS holds {folder}, which must stand on Qt's core library alone")
    for cycle in cycles(graph):
        faults.append("cycle: " + " -> ".join(cycle))
    faults += code_uses(warnings)
    for warning in warnings:
        print("warning: " + warning)
    if UNUSED_ONLY:
        return 0
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print(f"{len(names)} libraries, every use allowed, no cycle, no thread outside the "
          "executor, no nested event loop")
    return 0


if __name__ == "__main__":
    sys.exit(main())
