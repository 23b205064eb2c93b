#!/usr/bin/env python3
"""Proves that scripts/check-layers.py finds what it says it finds: each fault is planted
in turn in a copy of the source tree, and the checker must fail and name it; harmless
forms of the same words must pass. Also checks that every src/ path named in
docs/ARCHITECTURE.md exists.

Usage: tests/scripts/check-layers-test.py SOURCE_ROOT
"""

import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
CHECKER = ROOT / "scripts" / "check-layers.py"


def plain_source(tree, library):
    """A real .cpp of `library` that carries no exception comment."""
    for path in sorted((tree / "src" / library).glob("*.cpp")):
        if "layers:" not in path.read_text(errors="replace"):
            return path
    raise SystemExit(f"no plain source in {library}")


# (name, library whose file gets the text, text appended, words expected in the output;
# None when the checker must pass)
CASES = [
    ("quoted include the table forbids", "model",
     '#include "browser/BrowserWindow.h"\n', "model includes browser"),
    ("include between two folders of the one library that the table forbids", "widgets",
     '#include "browser/BrowserWindow.h"\n', "widgets includes browser"),
    ("angle-bracket include of a project header", "model",
     "#include <browser/BrowserWindow.h>\n", "model includes browser"),
    ("include of a library the table allows but the folder does not declare", "app",
     '#include "infomodel/GetInfoModel.h"\n', "does not declare it"),
    ("include by a relative path", "views",
     '#include "../model/FileItem.h"\n', "by a relative path"),
    ("QtConcurrent", "model",
     "void f() { QtConcurrent::run([] {}); }\n", "QtConcurrent outside the executor"),
    ("std::thread", "model",
     "void f() { std::thread([] {}).detach(); }\n", "std::thread outside the executor"),
    ("std::jthread", "model",
     "std::jthread worker;\n", "std::thread outside the executor"),
    ("std::async", "model",
     "auto f = std::async(std::launch::async, [] {});\n", "std::async outside the executor"),
    ("a future continued on Qt's pool", "model",
     "auto f = listing.then(QtFuture::Launch::Async, [](int) { return 1; });\n",
     "a future's then() outside the executor"),
    ("a future continued on the main thread", "model",
     "void f() { work.then(this, [](int) {}); }\n", "a future's then() outside the executor"),
    ("QThread subclass", "model",
     "class Worker final : public QThread\n{\n};\n", "a QThread subclass outside"),
    ("QThread subclass, base on its own line", "model",
     "class Worker final\n    : public QThread\n{\n};\n", "a QThread subclass outside"),
    ("new QThread", "model",
     "auto *t = new QThread;\n", "new QThread outside the executor"),
    ("QThread::create", "model",
     "auto *t = QThread::create([] {});\n", "QThread::create outside"),
    ("pthread_create", "model",
     "void f() { pthread_t t; pthread_create(&t, nullptr, run, nullptr); }\n",
     "pthread_create outside the executor"),
    ("the executor's raw pool", "model",
     "void f() { IoExecutor::shared().pool(IoExecutor::Lane::Disk).start([] {}); }\n",
     "the executor's raw pool outside"),
    ("a thread on a line holding a URL", "model",
     'void f() { QUrl u(u"https://example.org/"_s); std::thread([] {}).detach(); }\n',
     "std::thread outside the executor"),
    ("a thread after a string holding //", "model",
     'void f() { const char *s = "a // b"; std::thread([s] {}).detach(); }\n',
     "std::thread outside the executor"),
    ("a thread in a file that has exceptions", "platform/IoExecutor.cpp",
     "void f() { std::thread([] {}).detach(); }\n", "std::thread outside the executor"),
    ("an exception with no reason", "model",
     "// layers: own thread —\nvoid f() { std::thread([] {}).detach(); }\n",
     "std::thread outside the executor"),
    ("an exception of the wrong kind", "model",
     "// layers: nested loop — no\nvoid f() { std::thread([] {}).detach(); }\n",
     "std::thread outside the executor"),
    ("an exception two lines up", "model",
     "// layers: own thread — too far\n\nvoid f() { std::thread([] {}).detach(); }\n",
     "std::thread outside the executor"),
    ("a dialog's nested loop", "browser",
     "void f() { QMessageBox box; box.exec(); }\n", "exec() spins a nested event loop"),
    ("a menu's nested loop", "views",
     "void f(QMenu *menu) { menu->exec(QCursor::pos()); }\n", "exec() spins a nested event loop"),
    ("a drag's nested loop", "views",
     "void f(QDrag *drag) { drag->exec(Qt::CopyAction); }\n", "exec() spins a nested event loop"),
    ("an event loop of its own", "model",
     "void f() { QEventLoop loop; loop.exec(); }\n", "exec() spins a nested event loop"),
    ("an include after a comment", "model",
     '/* the window */ #include "browser/BrowserWindow.h"\n', "model includes browser"),
    ("an include with a comment inside", "model",
     '#include /* the window */ "browser/BrowserWindow.h"\n', "model includes browser"),
    ("an include across a line continuation", "model",
     '#include \\\n    "browser/BrowserWindow.h"\n', "model includes browser"),
    ("an include through a macro", "model",
     '#define WINDOW_HEADER "browser/BrowserWindow.h"\n#include WINDOW_HEADER\n',
     "model includes browser"),
    ("a QThread member", "model",
     "class Holder\n{\n    QThread m_worker;\n};\n", "a QThread object outside"),
    ("a QThread through make_unique", "model",
     "auto worker = std::make_unique<QThread>();\n", "a QThread object outside"),
    ("async after using namespace std", "model",
     "using namespace std;\nauto f = async(launch::async, [] {});\n", "std::async outside"),
    ("thread after using namespace std", "model",
     "using namespace std;\nvoid f() { thread([] {}).detach(); }\n", "std::thread outside"),
    ("a named thread after using namespace std", "model",
     "using namespace std;\nvoid f() { thread worker([] {}); worker.join(); }\n",
     "std::thread outside"),
    ("a GLib thread", "desktop",
     'void f() { g_thread_new("worker", run, nullptr); }\n', "a GLib thread outside"),
    ("a GLib pool", "desktop",
     "void f() { g_thread_pool_new(run, nullptr, 2, FALSE, nullptr); }\n", "a GLib thread outside"),
    ("a dialog's own exec()", "browser",
     "void AskDialog::ask()\n{\n    if (exec() == QDialog::Accepted)\n        done();\n}\n",
     "exec() spins a nested event loop"),
    ("a base class's exec()", "browser",
     "int AskDialog::run() { return QDialog::exec(); }\n", "exec() spins a nested event loop"),
    ("a static message box", "browser",
     'void f() { QMessageBox::warning(nullptr, u"a"_s, u"b"_s); }\n',
     "exec() spins a nested event loop"),
    ("a static file dialog", "browser",
     "void f() { const QString name = QFileDialog::getSaveFileName(); }\n",
     "exec() spins a nested event loop"),
    ("a static input dialog", "browser",
     'void f() { QInputDialog::getText(nullptr, u"a"_s, u"b"_s); }\n',
     "exec() spins a nested event loop"),
    ("a static colour dialog", "browser",
     "void f() { const QColor c = QColorDialog::getColor(); }\n",
     "exec() spins a nested event loop"),
    ("processEvents", "views",
     "void f() { QCoreApplication::processEvents(); }\n", "exec() spins a nested event loop"),
    ("a lambda connected without a context object", "model",
     "void f(QObject *o) { QObject::connect(o, &QObject::destroyed, [] {}); }\n",
     "a lambda connected without a context object"),
    ("an include spelled from the current folder", "model",
     '#include "./browser/BrowserFrame.h"\n', "model includes browser"),
    ("another folder's header by its bare name", "model",
     '#include "BrowserFrame.h"\n', "by its bare name"),
    ("a source folder added to the include path", "model/CMakeLists.txt",
     "target_include_directories(vorel_model_objects PRIVATE ${PROJECT_SOURCE_DIR}/src/browser)\n",
     "to the include path"),
    ("a QThread in a scoped pointer", "model",
     "QScopedPointer<QThread> worker;\n", "a QThread object outside"),
    ("an array of QThreads", "model",
     "QThread workers[4];\n", "a QThread object outside"),
    ("another name for QThread", "model",
     "using Worker = QThread;\nWorker worker;\n", "another name for QThread"),
    ("an event loop named otherwise", "model",
     "void f() { QEventLoop waiter; run(waiter); }\n", "exec() spins a nested event loop"),
    ("another name for QMessageBox", "browser",
     'using Box = QMessageBox;\nvoid f() { Box::warning(nullptr, u"a"_s, u"b"_s); }\n',
     "another name for QMessageBox"),
    ("a named lambda connected without a context object", "model",
     "void f(QObject *o)\n{\n    const auto gone = [] {};\n"
     "    QObject::connect(o, &QObject::destroyed, gone);\n}\n",
     "a lambda connected without a context object"),
    ("a single-shot timer without a context object", "model",
     "void f() { QTimer::singleShot(10, [] {}); }\n",
     "a lambda given to a single-shot timer without a context object"),
    ("a precise single-shot timer without a context object", "model",
     "void f() { QTimer::singleShot(10, Qt::PreciseTimer, [] {}); }\n",
     "a lambda given to a single-shot timer without a context object"),
    ("a lambda connected without a context, across lines", "views",
     "void f(Player *p)\n{\n    connect(\n        p, &Player::frameReady,\n"
     "        [p](const QImage &frame) { p->show(frame); });\n}\n",
     "a lambda connected without a context object"),
    # Harmless forms of the same words.
    ("a lambda connected with a context object", "model",
     "void f(QObject *o) { QObject::connect(o, &QObject::destroyed, o, [] {}); }\n", None),
    ("a single-shot timer with a context object", "model",
     "void f(QObject *o) { QTimer::singleShot(10, o, [] {}); }\n", None),
    ("a named lambda connected with a context object", "model",
     "void f(QObject *o)\n{\n    const auto gone = [] {};\n"
     "    QObject::connect(o, &QObject::destroyed, o, gone);\n}\n", None),
    ("a header of its own folder by its bare name", "browser",
     '#include "BrowserFrame.h"\n', None),
    ("a member function connected", "views",
     "void f(QAction *a) { connect(a, &QAction::triggered, this, &View::close); }\n", None),
    ("a bus signal connected to a slot", "desktop",
     'void f() { bus.connect(u"a"_s, u"/b"_s, u"c"_s, u"d"_s, this, SLOT(e())); }\n', None),
    ("the application's own loop", "model",
     "int f(QApplication &app) { return app.exec(); }\n", None),
    ("a watched thread", "model",
     "QPointer<QThread> watched;\nQThread *current = QThread::currentThread();\n", None),
    ("a variable named thread under using namespace std", "model",
     "using namespace std;\nauto thread = QThread::currentThread();\n", None),
    ("a window-modal dialog", "browser",
     "void f(QDialog *dialog) { dialog->open(); }\n", None),
    ("words in a string", "model",
     'const char *s = "std::thread QThreadPool box.exec() new QThread";\n', None),
    ("words in comments", "model",
     "// std::thread([] {}).detach();\n/* QThreadPool pool; box.exec();\n new QThread */\n", None),
    ("a raw string", "model",
     'const char *s = R"(std::thread " box.exec())";\n', None),
    ("the number of cores", "model",
     "const unsigned cores = std::thread::hardware_concurrency();\n", None),
    ("a thread pointer parameter", "model",
     "void f(QThread *mainThread);\n", None),
    ("an excused thread", "model",
     "// layers: own thread — a test's reason\nvoid f() { std::thread([] {}).detach(); }\n", None),
    ("an excused thread on the same line", "model",
     "std::thread t; // layers: own thread — a test's reason\n", None),
    ("an excused loop", "views",
     "// layers: nested loop — a test's reason\nvoid f(QMenu &m) { m.exec(QCursor::pos()); }\n", None),
    ("a commented-out include", "model",
     '// #include "browser/BrowserWindow.h"\n', None),
]


def run(tree):
    done = subprocess.run([sys.executable, str(CHECKER), str(tree)],
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout + done.stderr


def guide_paths():
    """Every src/ path in the guide exists."""
    guide = ROOT / "docs" / "ARCHITECTURE.md"
    if not guide.exists():
        return ["docs/ARCHITECTURE.md is missing"]
    faults = []
    for name in sorted(set(re.findall(r"\bsrc/[A-Za-z0-9_./-]*[A-Za-z0-9_]", guide.read_text()))):
        if not (ROOT / name).exists():
            faults.append(f"docs/ARCHITECTURE.md names {name}, which does not exist")
    return faults


def small_tree(source, target):
    """A tree the checker reads in no time: src/CMakeLists.txt, each library's
    CMakeLists.txt and the sources the cases are planted in."""
    (target / "src").mkdir(parents=True)
    shutil.copy(source / "CMakeLists.txt", target / "src" / "CMakeLists.txt")
    for folder in sorted(p for p in source.iterdir() if (p / "CMakeLists.txt").exists()):
        (target / "src" / folder.name).mkdir()
        shutil.copy(folder / "CMakeLists.txt", target / "src" / folder.name / "CMakeLists.txt")
        for path in sorted(folder.glob("*.cpp")):
            if "layers:" not in path.read_text(errors="replace"):
                shutil.copy(path, target / "src" / folder.name / path.name)
                break
    shutil.copy(source / "platform" / "IoExecutor.cpp", target / "src" / "platform")
    shutil.copy(source / "browser" / "BrowserFrame.h", target / "src" / "browser")


def check_case(source, temporary, index, case):
    """Plants one case in its own copy of the tree; its failure text, or None."""
    name, where, text, expected = case
    tree = pathlib.Path(temporary) / str(index)
    shutil.copytree(source, tree / "src")
    target = tree / "src" / where if where.endswith((".cpp", ".txt")) \
        else plain_source(tree, where)
    target.write_text(target.read_text() + "\n" + text)
    code, output = run(tree)
    shutil.rmtree(tree)
    if expected is None and code != 0:
        return f"{name}: expected a pass, got:\n{output}"
    if expected is not None and (code == 0 or expected not in output):
        return f"{name}: expected a failure naming “{expected}”, got:\n{output}"
    if expected is not None and target.name not in output and "includes" not in expected:
        return f"{name}: the failure does not name {target.name}:\n{output}"
    return None


def main():
    failures = guide_paths()
    with tempfile.TemporaryDirectory(prefix="check-layers-test-") as temporary:
        code, output = run(ROOT)
        if code != 0:
            failures.append(f"the tree as it is: expected a pass, got:\n{output}")
        tree = pathlib.Path(temporary) / "small"
        small_tree(ROOT / "src", tree)
        code, output = run(tree)
        if code != 0:
            failures.append(f"the small tree: expected a pass, got:\n{output}")
        # Each case runs the whole checker: they run side by side, each on its own copy.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            found = pool.map(lambda item: check_case(tree / "src", temporary, *item),
                             enumerate(CASES))
            failures += [failure for failure in found if failure]
    for failure in failures:
        print("FAIL: " + failure)
    print(f"{len(CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
