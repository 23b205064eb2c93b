#!/usr/bin/env python3
"""Checks that the libraries under src/ use one another only as the table at the top
of src/CMakeLists.txt allows, that their graph has no cycle, that no code starts
threads or pools of its own outside the executor, that no code spins a nested
event loop, and that no lambda is connected to a signal without a context object.

The graph is drawn three times over: from the libraries each one links in CMake, from
every `#include "<library>/..."` or `#include <<library>/...>` line of its sources, and,
given a built tree (`--build DIR`), from the headers the compiler actually read for each
object, whatever spelling or include path brought them in. Includes that climb out of
their folder ("../"), name another folder's header by its bare name, or folders added to
the include path are faults: they hide the library used.

Code is read with its comments and string literals blanked out, so a URL or a "//" in
a string neither hides the code beside it nor counts as code. A use that must stay
carries a comment on its own line or the line above, naming its kind and why:

    // layers: own thread — <why>     a thread, a pool or the executor's raw pool
    // layers: nested loop — <why>    exec() on a dialog, menu, drag or event loop

Exits 1 and names each fault. Table rows and links that no source uses are printed as
warnings ("allowed but unused"); `--unused` prints those alone.

Usage: scripts/check-layers.py [--unused] [--build BUILD_DIR] [SOURCE_ROOT]
"""

import pathlib
import posixpath
import re
import subprocess
import sys


def build_argument(argv):
    """The folder after --build, and the arguments without it."""
    rest, build = [], None
    i = 0
    while i < len(argv):
        if argv[i] == "--build" and i + 1 < len(argv):
            build = pathlib.Path(argv[i + 1])
            i += 2
            continue
        rest.append(argv[i])
        i += 1
    return build, rest


BUILD, _REST = build_argument(sys.argv[1:])
ARGS = [a for a in _REST if not a.startswith("--")]
UNUSED_ONLY = "--unused" in _REST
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
    # A QThread held by value, or made and owned through a template.
    (re.compile(r"\bQThread\s+[A-Za-z_]\w*\s*(;|\{|=|\(\s*\w|\(\s*\))"), "a QThread object"),
    (re.compile(r"\b(make_unique|make_shared|unique_ptr|shared_ptr|optional|QScopedPointer"
                r"|QSharedPointer|array|vector|QList|QVector|deque|QVarLengthArray)\s*<\s*QThread\s*[>,]"),
     "a QThread object"),
    # An array of them.
    (re.compile(r"\bQThread\s+[A-Za-z_]\w*\s*\["), "a QThread object"),
    (re.compile(r"\bg_thread_(new|try_new|create|pool_new)\b"), "a GLib thread"),
    (re.compile(r"\bpthread_create\b"), "pthread_create"),
    (re.compile(r"(\.|->)\s*pool\s*\("), "the executor's raw pool"),
    # A future's continuation runs on Qt's own pool or on whichever thread finished the
    # future: results come back through run's done or whenFinished instead.
    (re.compile(r"(\.|->)\s*then\s*\("), "a future's then()"),
]
# Under `using namespace std`, the same without their prefix.
STD_UNQUALIFIED = [
    (re.compile(r"(?<![\w:.>])j?thread\s*(\(|\{|\s+[A-Za-z_]\w*\s*[({;=])"), "std::thread"),
    (re.compile(r"(?<![\w:.>])async\s*\("), "std::async"),
]
USING_STD = re.compile(r"\busing\s+namespace\s+std\s*;")
# Event loops inside event loops; the application's own loop is the one exception. An
# unqualified exec() is a class's own (a dialog's, inside its members); the static
# dialogs and processEvents() spin one too.
LOOP_PATTERNS = [
    re.compile(r"(\.|->)\s*exec\s*\("),
    re.compile(r"(?<![\w.>:~])exec\s*\("),
    re.compile(r"\b\w*(Dialog|MessageBox|Menu|Drag)\s*::\s*exec\s*\("),
    re.compile(r"\bQMessageBox\s*::\s*(information|warning|critical|question|about|aboutQt)\s*\("),
    re.compile(r"\bQ(File|Input|Color|Font)Dialog\s*::\s*get\w*\s*\("),
    re.compile(r"\bprocessEvents\s*\("),
    # An event loop of its own has no use but to be spun, whatever it is called.
    re.compile(r"\bQEventLoop\b"),
]
# A name standing for a class whose use the checks look for would hide it from them.
ALIAS = re.compile(r"\b(using\s+[A-Za-z_]\w*\s*=\s*(const\s+)?|typedef\s+(const\s+)?)"
                   r"(QThread|QThreadPool|QEventLoop|QMessageBox|QFileDialog|QInputDialog"
                   r"|QColorDialog|QFontDialog|QTimer)\b(?!\s*::|\s*\*)")
# A signal connected to a lambda with no context object: the lambda runs on whichever
# thread emits, and runs on after whatever it captured has gone. Each connection names
# the object whose thread it runs on and whose end ends it (the application object for
# one that must run whatever went).
CONNECT = re.compile(r"\bconnect\s*\(")


def call_arguments(code, start):
    """The top-level arguments of the call whose "(" ends at `start`, as text."""
    arguments, depth, begin = [], 0, start
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                arguments.append(code[begin:i])
                return arguments
            depth -= 1
        elif c == "," and depth == 0:
            arguments.append(code[begin:i])
            begin = i + 1
    return arguments


NAMED_LAMBDA = re.compile(r"\b(?:auto|std::function\s*<[^;]*>)\s*&{0,2}\s*([A-Za-z_]\w*)\s*=\s*\[")
SINGLE_SHOT = re.compile(r"\bsingleShot\s*\(")
TIMER_TYPE = re.compile(r"^\s*(Qt\s*::\s*)?(PreciseTimer|CoarseTimer|VeryCoarseTimer)\s*$")


def contextless_connects(code):
    """The line of each connect() whose third argument is a lambda, written there or
    named before; and of each single-shot timer given a lambda with no context."""
    text = "\n".join(code)
    named = set(NAMED_LAMBDA.findall(text))

    def is_lambda(argument):
        argument = argument.strip()
        return argument.startswith("[") or argument in named \
            or re.sub(r"^std\s*::\s*move\s*\((.*)\)$", r"\1", argument).strip() in named

    for m in CONNECT.finditer(text):
        arguments = call_arguments(text, m.end())
        if len(arguments) >= 3 and is_lambda(arguments[2]):
            yield text.count("\n", 0, m.start()) + 1, "a lambda connected without a context object"
    for m in SINGLE_SHOT.finditer(text):
        arguments = call_arguments(text, m.end())
        if (len(arguments) == 2 and is_lambda(arguments[1])) or (
                len(arguments) == 3 and TIMER_TYPE.match(arguments[1]) and is_lambda(arguments[2])):
            yield (text.count("\n", 0, m.start()) + 1,
                   "a lambda given to a single-shot timer without a context object")


# Every pattern above holds one of these words: lines without any are passed over.
KEYWORDS = re.compile(r"thread|Thread|Concurrent|async|pool|then|exec|processEvents|MessageBox|get"
                      r"|EventLoop|using|typedef|Dialog|Timer")
APPLICATION_LOOP = re.compile(
    r"\b(app|application)\s*\.\s*exec\s*\(\s*\)|\bQ(Core|Gui)?Application\s*::\s*exec\s*\(\s*\)")
EXCEPTION = re.compile(r"layers:\s*(own thread|nested loop)\s*[—–-]+\s*\S")
KINDS = {"thread": "own thread", "loop": "nested loop"}


TOKEN = re.compile(r"//|/\*|R\"|\"|'")
RAW_OPEN = re.compile(r'R"([^(\s]{0,16})\(')
LITERAL = {'"': re.compile(r'"(?:\\(?:.|\n)|[^"\\\n])*"?'),
           "'": re.compile(r"'(?:\\(?:.|\n)|[^'\\\n])*'?")}


def blank(text, keep_literals=False):
    """The text with every comment and string or character literal replaced by spaces
    (newlines kept; literals kept as they are with `keep_literals`), and the comments of
    each line, by line number from 1."""
    out, comments = [], {}
    pos, line, n = 0, 1, len(text)
    while True:
        m = TOKEN.search(text, pos)
        if not m:
            out.append(text[pos:])
            break
        i, token = m.start(), m.group()
        out.append(text[pos:i])
        line += text.count("\n", pos, i)
        if token == "//":
            end = text.find("\n", i)
            end = n if end < 0 else end
            comments.setdefault(line, []).append(text[i:end])
            out.append(" " * (end - i))
            pos = end
            continue
        if token == "/*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            for number, part in enumerate(text[i:end].split("\n")):
                comments.setdefault(line + number, []).append(part)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            line += text.count("\n", i, end)
            pos = end
            continue
        if token == 'R"':
            raw = RAW_OPEN.match(text, i)
            if not raw or (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
                out.append("R")
                pos = i + 1
                continue
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            out.append(text[i:end] if keep_literals
                       else '"' + re.sub(r"[^\n]", " ", text[i + 1:end - 1]) + '"')
            line += text.count("\n", i, end)
            pos = end
            continue
        # A digit separator (1'000) is no literal.
        if token == "'" and i > 0 and text[i - 1].isalnum() and text[i - 1] not in "uULR8":
            out.append(token)
            pos = i + 1
            continue
        end = LITERAL[token].match(text, i).end()
        literal = text[i:end]
        if keep_literals:
            out.append(literal)
        else:
            inner = re.sub(r"[^\n]", " ", literal[1:-1] if len(literal) > 1 else "")
            out.append(token + inner + (literal[-1] if len(literal) > 1 else ""))
        line += literal.count("\n")
        pos = end
    return "".join(out), comments


def sources(cache=[]):
    if not cache:
        cache += [path for path in sorted(SRC.rglob("*"))
                  if path.suffix in (".h", ".cpp") and path.is_file()]
    return cache


def read(path, cache={}):
    """The file's lines: as they are, with comments and literals blanked, and the
    comments of each line."""
    if path not in cache:
        raw = path.read_text(errors="replace")
        code, comments = blank(raw)
        cache[path] = (raw.split("\n"), code.split("\n"), comments)
    return cache[path]


def directives(path, cache={}):
    """The preprocessor's view of the file's lines: continued lines spliced (at the line
    they begin on) and comments gone, literals kept. Lines joined to the one above are
    left empty, so numbers still match."""
    if path not in cache:
        raw = path.read_text(errors="replace")
        spliced = []
        lines = raw.split("\n")
        i = 0
        while i < len(lines):
            line, first = lines[i], i
            while line.endswith("\\") and i + 1 < len(lines):
                i += 1
                line = line[:-1] + lines[i]
            spliced.append(line)
            spliced += [""] * (i - first)
            i += 1
        code, _ = blank("\n".join(spliced), keep_literals=True)
        cache[path] = code.split("\n")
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
INCLUDE_MACRO = re.compile(r"\s*#\s*include\s+([A-Za-z_]\w*)\s*$")
DEFINE = re.compile(r'\s*#\s*define\s+([A-Za-z_]\w*)\s+([<"])([^>"]*)[>"]\s*$')


def includes(path):
    """Each include of `path` as (line number, path included, quoted). Read as the
    preprocessor reads it: after comments and across continued lines; a name defined in
    the file as a path counts as that path."""
    lines = directives(path)
    macros = {}
    for text in lines:
        m = DEFINE.match(text)
        if m:
            macros[m.group(1)] = (m.group(3), m.group(2) == '"')
    for number, text in enumerate(lines, 1):
        m = INCLUDE.match(text)
        if m:
            yield number, m.group(2), m.group(1) == '"'
            continue
        m = INCLUDE_MACRO.match(text)
        if m and m.group(1) in macros:
            yield number, *macros[m.group(1)]


def headers_by_name(cache={}):
    """Each header's file name, with the libraries that hold a header of that name."""
    if not cache:
        for path in sources():
            if path.suffix == ".h":
                cache.setdefault(path.name, set()).add(path.relative_to(SRC).parts[0])
    return cache


def included(library, names, faults):
    """Our libraries whose headers `library`'s sources include, with one place each."""
    found = {}
    by_name = headers_by_name()
    for path in sources():
        if path.relative_to(SRC).parts[0] != library:
            continue
        for number, target, quoted in includes(path):
            place = f"{path.relative_to(ROOT).as_posix()}:{number}"
            if target.startswith("../") or "/../" in target:
                faults.append(f"{place}: includes {target} by a relative path; name it from src/")
                continue
            spelled = target
            target = posixpath.normpath(target) if target else target
            if target != spelled:
                faults.append(f"{place}: includes {spelled}; name it as {target}, from src/")
            if "/" not in target:
                # Found beside the file, as the preprocessor looks first; else it came
                # through an include path that names another folder.
                if quoted and (path.parent / target).exists():
                    continue
                owners = by_name.get(target, set()) - {library}
                if owners and not (path.parent / target).exists():
                    faults.append(f"{place}: includes {target} by its bare name, a header of "
                                  f"{', '.join(sorted(owners))}; name it from src/")
                    for owner in owners & names:
                        found.setdefault(owner, place)
                continue
            first = target.split("/", 1)[0]
            if first in names and first != library:
                found.setdefault(first, place)
    return found


INCLUDE_DIRS = re.compile(r"\b(target_)?include_directories\s*\(([^)]*)\)")


def include_path_faults(library):
    """Folders of the source tree that `library` adds to the include path: a header
    named by its bare name then hides the library it comes from."""
    faults = []
    for m in INCLUDE_DIRS.finditer(cmake_text(library)):
        for word in m.group(2).split():
            if re.fullmatch(r"\$\{\w*INCLUDE_DIRS?\}|PRIVATE|PUBLIC|INTERFACE|SYSTEM|BEFORE|AFTER"
                            r"|vorel_\w+", word):
                continue
            faults.append(f"src/{library}/CMakeLists.txt: adds {word} to the include path; "
                          "headers are named from src/")
    return faults


def compiled_includes(names):
    """From a built tree, the libraries whose headers each library's objects read, as
    the compiler found them, with one place each; None without a built tree."""
    if BUILD is None:
        return None
    try:
        done = subprocess.run(["ninja", "-C", str(BUILD), "-t", "deps"], capture_output=True,
                              text=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if done.returncode != 0:
        return None
    source_root = SRC.resolve()
    found, library, obj = {}, None, None
    for line in done.stdout.splitlines():
        if line and not line[0].isspace():
            obj = line.split(":", 1)[0]
            parts = pathlib.PurePosixPath(obj).parts
            library = parts[1] if len(parts) > 2 and parts[0] == "src" and parts[1] in names \
                else None
            continue
        if library is None or not line.strip():
            continue
        header = (BUILD / line.strip()).resolve()
        try:
            relative = header.relative_to(source_root)
        except ValueError:
            continue
        used = relative.parts[0]
        if used in names and used != library:
            found.setdefault(library, {}).setdefault(used, f"{obj} reads src/{relative.as_posix()}")
    return found


def reachable(library, allowed, names, plugins):
    """The libraries `library` may use directly or through those it may use."""
    seen, stack = set(), [library]
    while stack:
        current = stack.pop()
        may = set(allowed.get(current, set())) | {"platform"}
        if "all" in may:
            may = names - plugins
        for used in may - seen:
            seen.add(used)
            stack.append(used)
    return seen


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
        spliced = directives(path)
        patterns = THREAD_PATTERNS
        if any(USING_STD.search(text) for text in code):
            patterns = THREAD_PATTERNS + STD_UNQUALIFIED
        used = set()
        for number, text in enumerate(code, 1):
            if not KEYWORDS.search(text) or re.match(r"\s*#\s*include", spliced[number - 1]):
                continue
            for pattern, name in patterns:
                if pattern.search(text):
                    if excused(comments, number, "thread"):
                        used.add(number)
                    else:
                        faults.append(f"{relative}:{number}: {name} outside the executor")
                    break
            alias = ALIAS.search(text)
            if alias:
                faults.append(f"{relative}:{number}: another name for {alias.group(4)} hides "
                              "its uses from these checks")
            looping = APPLICATION_LOOP.sub(" ", text)
            if any(pattern.search(looping) for pattern in LOOP_PATTERNS):
                if excused(comments, number, "loop"):
                    used.add(number)
                else:
                    faults.append(f"{relative}:{number}: exec() spins a nested event loop")
        for number, what in contextless_connects(code):
            faults.append(f"{relative}:{number}: {what}")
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
    compiled = compiled_includes(names)
    if BUILD is not None and compiled is None:
        faults.append(f"{BUILD}: no compiler's record of the headers read; build it first")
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
        faults += include_path_faults(library)
        # What the compiler read, however it was named and through whichever header: a
        # library below it, by the table's steps, or a fault.
        below = reachable(library, allowed, names, plugins)
        for used, place in sorted((compiled or {}).get(library, {}).items()):
            if used not in below:
                faults.append(f"{library} reads {used} ({place}), which the table does not "
                              "allow it, directly or through the libraries it may use")
                graph.setdefault(library, set()).add(used)
        graph[library] = graph.get(library, set()) | uses | set(includes_)
        for used in sorted(uses & plugins):
            faults.append(f"{library} links the plugin {used}, which is only ever loaded")
        for used in sorted(uses - may - plugins):
            faults.append(f"{library} links {used}, which the table does not allow")
        for used in sorted(set(includes_) - may):
            faults.append(f"{library} includes {used} ({includes_[used]}), which the table does not allow")
        # What a library includes it declares, so that its own link (and the test build's
        # library per folder, linked with --no-undefined) names every library it uses,
        # never one it only reaches through another's declarations.
        for used in sorted((set(includes_) & may) - uses - {library}):
            faults.append(f"{library} includes {used} ({includes_[used]}) but its CMakeLists.txt "
                          "does not declare it")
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
          "executor, no nested event loop, no lambda connected without a context")
    return 0


if __name__ == "__main__":
    sys.exit(main())
