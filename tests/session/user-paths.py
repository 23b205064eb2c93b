"""The real program as a user starts it, in a desktop session of the test's own: the
command line with names that are not UTF-8, a second launch handed over to the running
one, another program's call on the session bus, and keys typed into the window. What the
program selected is read back through the accessibility bus, as a screen reader reads it.

Usage: user-paths.py PROGRAM"""

import os
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Session, accessible_application, skip, wait_for, walk  # noqa: E402

ITEM_ROLES = ("table cell", "list item", "tree item")
# Cases that wait for a change not made yet: their failure is expected and reported as
# such; passing is reported too, so that the mark is taken away.
EXPECTED_TO_FAIL = set()


def make_files(folder, names):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as file:
            file.write(b"x")


def frames(application, title):
    """The program's windows titled `title`, oldest first."""
    found = []
    for index in range(application.childCount):
        child = application.getChildAtIndex(index)
        if child is not None and child.name == title:
            found.append(child)
    return found


def selected_names(window, names):
    """The names among `names` that the window shows selected."""
    import pyatspi
    selected = set()
    for node in walk(window):
        try:
            if node.getRoleName() in ITEM_ROLES and node.name in names \
                    and node.getState().contains(pyatspi.STATE_SELECTED):
                selected.add(node.name)
        except Exception as error:  # a row that went away while read
            if "ServiceUnknown" in str(error):
                raise
    return sorted(selected)


def selections(application, title, names):
    return [selected_names(window, names) for window in frames(application, title)]


def launch_again(session, program, arguments, cwd=None):
    """A second launch, handed over to the running program: it ends at once, without a
    window of its own."""
    result = subprocess.run([program] + arguments, env=session.env, timeout=60, cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise AssertionError("the second launch ended with %d: %s"
                             % (result.returncode, result.stdout.decode(errors="replace")))


def file_uri(path):
    """A file URI of a path given as bytes, each byte past ASCII %-escaped."""
    return "file://" + urllib.parse.quote(path, safe="/")


def call_file_manager(session, method, uris):
    subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1." + method,
         "array:string:" + ",".join(uris), "string:"],
        env=session.env, check=True, timeout=60, stdout=subprocess.DEVNULL)


def xdotool(session, *arguments):
    return subprocess.run(["xdotool"] + list(arguments), env=session.env, timeout=30,
                          capture_output=True, text=True).stdout.split()


def focus(session, title):
    windows = xdotool(session, "search", "--sync", "--onlyvisible", "--name",
                      "^%s$" % title)
    if not windows:
        raise AssertionError("no window titled " + title)
    xdotool(session, "windowactivate", "--sync", windows[-1])
    xdotool(session, "windowfocus", "--sync", windows[-1])


class Cases:
    def __init__(self, session, program):
        self.session = session
        self.program = program
        self.root = session.path("files").encode()
        self.application = None
        self.failures = []

    def folder(self, name):
        return os.path.join(self.root, name)

    def check(self, name, run):
        try:
            run()
        except AssertionError as error:
            if name in EXPECTED_TO_FAIL:
                print("XFAIL:", name, "-", error, flush=True)
                return
            self.failures.append("%s: %s" % (name, error))
            print("FAIL:", name, "-", error, flush=True)
            return
        if name in EXPECTED_TO_FAIL:
            self.failures.append("%s: passes, but is marked as expected to fail" % name)
            print("XPASS:", name, flush=True)
        else:
            print("PASS:", name, flush=True)

    def start(self):
        """The first launch: a file whose name is not UTF-8 beside its look-alike,
        selected from the command line by its bytes."""
        folder = self.folder(b"bytes")
        make_files(folder, [b"look\xff.txt", "look\ufffd.txt".encode(), b"other.txt"])
        self.session.start_program(self.program, [b"--select", os.path.join(folder, b"look\xff.txt")],
                                   {"QT_QPA_PLATFORM": "xcb"})
        try:
            self.application = accessible_application("Vorel", program=self.session.program)
        except AssertionError:
            print(self.session.program_output())
            raise

    def raw_bytes_on_the_command_line(self):
        names = ("look\\xFF.txt", "look\ufffd.txt", "other.txt")
        wait_for(lambda: selections(self.application, "bytes", names) == [["look\\xFF.txt"]],
                 120, "look\\xFF.txt selected, not its look-alike: %s"
                 % selections(self.application, "bytes", names))

    def folder_shown_in_another_window(self):
        folder = self.folder(b"docs")
        names = ("one.txt", "two.txt", "three.txt")
        make_files(folder, [name.encode() for name in names])
        two = os.path.join(folder, b"two.txt")
        launch_again(self.session, self.program, [two])
        wait_for(lambda: selections(self.application, "docs", names) == [["two.txt"]],
                 120, "the first window on docs with two.txt selected")
        # The same again, the first window still open: a second window, two.txt selected.
        launch_again(self.session, self.program, [two])
        wait_for(lambda: selections(self.application, "docs", names)
                 == [["two.txt"], ["two.txt"]], 120,
                 "a second window on docs with two.txt selected: %s"
                 % selections(self.application, "docs", names))

    def show_items_of_a_folder_already_open(self):
        folder = self.folder(b"docs")
        names = ("one.txt", "two.txt", "three.txt")
        if not frames(self.application, "docs"):
            make_files(folder, [name.encode() for name in names])
            launch_again(self.session, self.program, [folder])
            wait_for(lambda: frames(self.application, "docs"), 120, "a window on docs")
        before = len(frames(self.application, "docs"))
        call_file_manager(self.session, "ShowItems",
                          [file_uri(os.path.join(folder, b"three.txt"))])
        wait_for(lambda: len(frames(self.application, "docs")) == before + 1, 120,
                 "a new window on docs")
        wait_for(lambda: selections(self.application, "docs", names)[-1] == ["three.txt"],
                 120, "three.txt selected in the new window: %s"
                 % selections(self.application, "docs", names))

    def file_made_just_before_a_launch(self):
        """Another program makes a file and at once hands it to `vorel FILE` while a window
        shows its folder: the new window takes that window's listing, which lacks the
        file until the folder's watch reports it, and selects it once it does."""
        folder = self.folder(b"fresh")
        names = ("old.txt", "new.txt")
        make_files(folder, [b"old.txt"])
        launch_again(self.session, self.program, [folder])
        wait_for(lambda: frames(self.application, "fresh"), 120, "a window on fresh")
        wait_for(lambda: any(node.name == "old.txt" for node in walk(
            frames(self.application, "fresh")[0])), 120, "the folder's rows")
        make_files(folder, [b"new.txt"])
        launch_again(self.session, self.program, [os.path.join(folder, b"new.txt")])
        wait_for(lambda: len(frames(self.application, "fresh")) == 2, 120,
                 "a second window on fresh")
        wait_for(lambda: selections(self.application, "fresh", names)[-1] == ["new.txt"],
                 120, "new.txt selected in the new window: %s"
                 % selections(self.application, "fresh", names))

    def bus_names_keep_their_bytes(self):
        folder = self.folder(b"dir\xff")
        make_files(folder, [b"look\xff.txt", "look\ufffd.txt".encode()])
        make_files(self.folder("dir\ufffd".encode()), [b"decoy.txt"])
        names = ("look\\xFF.txt", "look\ufffd.txt")
        call_file_manager(self.session, "ShowItems",
                          [file_uri(os.path.join(folder, b"look\xff.txt"))])
        wait_for(lambda: selections(self.application, "dir\\xFF", names) == [["look\\xFF.txt"]],
                 120, "dir\\xFF open with look\\xFF.txt selected: windows %s"
                 % [self.application.getChildAtIndex(i).name
                    for i in range(self.application.childCount)])
        call_file_manager(self.session, "ShowFolders", [file_uri(folder)])
        wait_for(lambda: len(frames(self.application, "dir\\xFF")) == 2, 120,
                 "a second window on dir\\xFF")
        # A missing item is said to be missing.
        call_file_manager(self.session, "ShowItems",
                          [file_uri(os.path.join(folder, b"gone.txt"))])

        def alert_names_it():
            for node in walk(self.application):
                try:
                    if "gone.txt" in node.name and "couldn" in node.name:
                        return True
                    if node.getRoleName() == "label" and "gone.txt" in node.name:
                        return True
                except Exception:
                    continue
            return False
        wait_for(alert_names_it, 120, "an alert naming gone.txt")
        focus(self.session, "dir\\\\xFF")
        xdotool(self.session, "key", "Escape")

    def delete_right_after_a_rename(self):
        folder = self.folder(b"renames")
        make_files(folder, [b"r1", b"keep"])
        launch_again(self.session, self.program, [b"--select", os.path.join(folder, b"r1")])
        wait_for(lambda: selections(self.application, "renames", ("r1", "keep")) == [["r1"]],
                 120, "r1 selected")
        focus(self.session, "renames")
        # F2 opens the name's editor as it takes the key, so the keys after it go there;
        # Delete comes 40 ms after Return.
        xdotool(self.session, "key", "--delay", "40", "F2", "ctrl+a", "r", "2", "Return",
                "Delete")
        trashed = os.path.join(self.session.path("home/.local/share/Trash/files").encode(),
                               b"r2")
        wait_for(lambda: os.path.exists(trashed), 60, "r2 in the Trash")
        if os.listdir(folder) != [b"keep"]:
            raise AssertionError("the folder holds %s" % os.listdir(folder))

    def names_that_look_like_options(self):
        """`vorel -- *` in a folder whose files are named like the toolkit's options: each
        is a file to show, none an option (an unknown platform once ended the launch)."""
        folder = self.folder(b"options")
        names = ("-platform", "bogus", "--remote-debugging-port=9222")
        make_files(folder, [name.encode() for name in names])
        launch_again(self.session, self.program, [b"--"] + sorted(n.encode() for n in names),
                     cwd=folder)
        wait_for(lambda: sorted(sum(selections(self.application, "options", names), []))
                 == sorted(names), 120,
                 "each file shown selected: %s" % selections(self.application, "options", names))

    def type_select_takes_every_character(self):
        folder = self.folder(b"typed")
        names = ("a3.txt", "a-3.txt", "a_1.txt", "a_2.txt")
        make_files(folder, [name.encode() for name in names])
        launch_again(self.session, self.program, [folder])
        wait_for(lambda: frames(self.application, "typed"), 120, "a window on typed")
        wait_for(lambda: any(node.name == "a3.txt" for node in walk(
            frames(self.application, "typed")[0])), 120, "the folder's rows")
        focus(self.session, "typed")
        xdotool(self.session, "type", "--delay", "60", "a-3")
        wait_for(lambda: selections(self.application, "typed", names) == [["a-3.txt"]], 30,
                 "a-3.txt selected by typing a-3: %s"
                 % selections(self.application, "typed", names))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    program = os.path.abspath(sys.argv[1])
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("the accessibility client library (python3-pyatspi) is not installed")
    for tool in ("/usr/bin/xdotool", "/usr/bin/dbus-send"):
        if not os.access(tool, os.X_OK):
            skip(tool + " is not installed")
    with Session() as session:
        session.env["LANG"] = "C.UTF-8"
        session.start_display()
        session.start_buses()
        cases = Cases(session, program)
        cases.start()
        cases.check("raw bytes on the command line", cases.raw_bytes_on_the_command_line)
        cases.check("a second launch for a folder another window shows",
                    cases.folder_shown_in_another_window)
        cases.check("ShowItems for a folder already open", cases.show_items_of_a_folder_already_open)
        cases.check("a file made just before a launch", cases.file_made_just_before_a_launch)
        cases.check("names on the bus keep their bytes", cases.bus_names_keep_their_bytes)
        cases.check("Delete right after a rename", cases.delete_right_after_a_rename)
        cases.check("names that look like options", cases.names_that_look_like_options)
        cases.check("type-select takes every character", cases.type_select_takes_every_character)
        if cases.failures:
            print(session.program_output())
    for failure in cases.failures:
        print("FAIL:", failure)
    return 1 if cases.failures else 0


if __name__ == "__main__":
    sys.exit(main())
