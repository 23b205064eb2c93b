#!/usr/bin/env python3
"""Checks that the libraries under src/ use one another only as the table at the top
of src/CMakeLists.txt allows, that their graph has no cycle, and that no code starts
threads or pools of its own outside the executor and the parallel helper.

The graph is drawn twice over: from the libraries each one links in CMake, and from
every `#include "<library>/..."` line of its sources. Exits 1 and names each fault.

Usage: scripts/check-layers.py [SOURCE_ROOT]
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
SRC = ROOT / "src"

# Ways off the main thread other than the executor. The files that may use them,
# each with the reason it may.
THREAD_PATTERN = re.compile(r"\b(QThreadPool|QtConcurrent|std::j?thread|QThread::create)\b")
THREAD_EXCEPTIONS = {
    # The executor's lanes and the one helper for CPU slices are what everything else uses.
    "platform/IoExecutor.h": "the executor itself",
    "platform/IoExecutor.cpp": "the executor itself",
    "model/Parallel.h": "the helper for CPU slices that never block",
    "model/Parallel.cpp": "the helper for CPU slices that never block",
    # The death signal set on an ssh child follows the thread that forked it, and an
    # idle lane thread ends after 30 s, which would take the control masters along.
    "remote/SshMaster.cpp": "a thread that outlives every ssh master it forks",
    # One decoding loop for a whole playback, paced by the sound device.
    "media/AudioPlayback.h": "the decoder's own loop",
    "media/AudioPlayback.cpp": "the decoder's own loop",
    # An extraction's thread takes a private working folder (unshare CLONE_FS) inside
    # the destination; a lane's thread would keep it for its next job.
    "operations/ArchiveExtraction.cpp": "a thread whose working folder is its own",
    # The copy engine's workers share one bounded buffer pool with the writer.
    "platform/FileCopier.cpp": "the copy engine's reader and writer",
    # A frame's conversion may set up a graphics context for its thread on first use:
    # one long-lived thread does them all, where a lane's threads come and go.
    "mediaplayers/VideoFrameFeed.cpp": "one lasting thread for frame conversions",
}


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


def linked(library, names):
    """Our libraries that `library` links in its CMakeLists.txt."""
    text = re.sub(r"#.*", "", (SRC / library / "CMakeLists.txt").read_text())
    found = set()
    for target in re.findall(r"\bvorel_([a-z0-9]+)\b", text):
        if target in names and target != library:
            found.add(target)
    # vorel_add_subsystem(NAME ...) names the library itself without the prefix.
    return found


def included(library, names):
    """Our libraries whose headers `library`'s sources include, with one place each."""
    found = {}
    for path in sorted((SRC / library).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([a-z0-9]+)/', line)
            if m and m.group(1) in names and m.group(1) != library:
                found.setdefault(m.group(1), f"{path.relative_to(ROOT)}:{number}")
    return found


def cycles(graph):
    """Each cycle found by a depth-first walk, as a list of libraries."""
    found, state, stack = [], {}, []

    def visit(node):
        # An explicit stack would do, but the graph has a dozen nodes.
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


def thread_uses():
    faults = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(SRC).as_posix()
        if relative in THREAD_EXCEPTIONS:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            code = line.split("//", 1)[0]
            if re.match(r"\s*#\s*include", code):
                continue
            m = THREAD_PATTERN.search(code)
            if m:
                faults.append(f"src/{relative}:{number}: {m.group(1)} outside the executor")
    return faults


def main():
    names = set(libraries())
    allowed, plugins = table()
    faults = []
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
        includes = included(library, names)
        graph[library] = uses | set(includes)
        for used in sorted(uses & plugins):
            faults.append(f"{library} links the plugin {used}, which is only ever loaded")
        for used in sorted(uses - may - plugins):
            faults.append(f"{library} links {used}, which the table does not allow")
        for used in sorted(set(includes) - may):
            faults.append(f"{library} includes {used} ({includes[used]}), which the table does not allow")
    for cycle in cycles(graph):
        faults.append("cycle: " + " -> ".join(cycle))
    faults += thread_uses()
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print(f"{len(names)} libraries, every use allowed, no cycle, no thread outside the executor")
    return 0


if __name__ == "__main__":
    sys.exit(main())
