"""The real program under a display of its own, read through the accessibility bus as a
screen reader reads it: every control a user can act on has a name, and choosing a file
by keys announces that file.

Usage: accessibility-tree.py PROGRAM"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Session, accessible_application, skip, wait_for, walk  # noqa: E402

ACTIONABLE = {
    "push button", "toggle button", "menu item", "check menu item", "radio menu item",
    "check box", "radio button", "slider", "combo box", "list item", "page tab", "text",
    "entry", "password text", "spin button", "table cell", "tree item",
}
FILES = ("alpha.txt", "beta.md", "gamma.txt")


def describe(node):
    path = []
    current = node
    while current is not None and len(path) < 8:
        try:
            path.append("%s '%s'" % (current.getRoleName(), current.name))
            current = current.parent
        except Exception:
            break
    return " < ".join(path)


def unnamed_controls(application):
    import pyatspi
    missing = []
    for node in walk(application):
        try:
            role = node.getRoleName()
            if role not in ACTIONABLE:
                continue
            states = node.getState()
            # A text field's contents are its value, not its name; it needs a name too.
            if node.name.strip():
                continue
            # Cells and rows of a view are read by their text when they have no name.
            if role in ("table cell", "list item", "tree item"):
                try:
                    text = node.queryText()
                    if text.getText(0, -1).strip():
                        continue
                except NotImplementedError:
                    pass
            if not states.contains(pyatspi.STATE_SHOWING) and role in (
                    "table cell", "list item", "tree item"):
                continue
            missing.append(describe(node))
        except Exception as error:  # a node that went away while being read
            if "ServiceUnknown" in str(error):
                raise
    return missing


def key_selection_announced(session, application):
    """Types a file's name into the focused view and waits for a focus or selection event
    naming it."""
    import pyatspi
    from gi.repository import GLib

    heard = []
    target = "gamma.txt"

    def listener(event):
        names = []
        for candidate in (event.source, event.any_data):
            try:
                names.append(candidate.name)
            except Exception:
                pass
        if any(name and target in name for name in names):
            heard.append(event.type)
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(
        listener, "object:state-changed:focused", "object:state-changed:selected",
        "object:active-descendant-changed", "object:selection-changed", "focus:")

    def type_name():
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^docs$"],
            env=session.env, capture_output=True, text=True, timeout=30).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=session.env,
                           timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "80", "gam"], env=session.env,
                       timeout=30)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(500, type_name)
    GLib.timeout_add_seconds(30, give_up)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(
        listener, "object:state-changed:focused", "object:state-changed:selected",
        "object:active-descendant-changed", "object:selection-changed", "focus:")
    return heard


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("the accessibility client library (python3-pyatspi) is not installed")
    if not os.access("/usr/bin/xdotool", os.X_OK):
        skip("xdotool is not installed")
    failures = []
    with Session() as session:
        for name in FILES:
            with open(session.path("docs/" + name), "w") as file:
                file.write(name)
        session.start_display()
        session.start_buses()
        session.start_program(program, [session.path("docs")],
                              {"QT_QPA_PLATFORM": "xcb"})
        try:
            application = accessible_application("Vorel")
        except AssertionError:
            print(session.program_output())
            raise
        # The folder's listing arrives after the window.
        def listed():
            return any(node.name == FILES[0] for node in walk(application))
        wait_for(listed, 60, "the folder's files in the accessibility tree")

        missing = unnamed_controls(application)
        for entry in missing:
            failures.append("no name: " + entry)

        heard = key_selection_announced(session, application)
        if not heard:
            failures.append("typing a file's name announced no focus or selection naming it")
        else:
            print("heard:", ", ".join(heard))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
