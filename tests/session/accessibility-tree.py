"""The real program under a display of its own, read through the accessibility bus as a
screen reader reads it: every control a user can act on has a name, and choosing a file
by keys announces that file. The file list and the sidebar are named, the list's columns
have headers, a row moved to by a key tells its name, kind, size and date, and no name
carries markup or a drawn separator.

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
# The file views by their keys: each lists the folder's files by name.
VIEWS = (("as Icons", "ctrl+1"), ("as Columns", "ctrl+3"), ("as Gallery", "ctrl+4"),
         ("as List", "ctrl+2"))


def write_tone(path):
    """A short, quiet WAV file, so that a player shows its controls."""
    import math
    import struct
    import wave
    with wave.open(path, "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(8000)
        sound.writeframes(b"".join(struct.pack("<h", int(800 * math.sin(i / 8.0)))
                                   for i in range(16000)))


def press(session, keys, window_name="^docs$"):
    """Sends `keys` to the window titled `window_name` (a pattern), focused first."""
    window = subprocess.run(
        ["xdotool", "search", "--sync", "--onlyvisible", "--name", window_name],
        env=session.env, capture_output=True, text=True, timeout=30).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], env=session.env,
                       timeout=30)
    subprocess.run(["xdotool", "key", "--delay", "60"] + keys.split(), env=session.env,
                   timeout=30)


def describe(node):
    path = []
    current = node
    while current is not None and len(path) < 16:
        try:
            path.append("%s '%s'" % (current.getRoleName(), current.name))
            current = current.parent
        except Exception:
            break
    try:
        parent = node.parent
        around = [parent.getChildAtIndex(i).name for i in range(min(parent.childCount, 8))]
        path.append("beside %s" % [name for name in around if name])
    except Exception:
        pass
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


def named_views(application):
    """The file list and the sidebar by their names; the problems found with them."""
    problems = []
    views = {}
    for node in walk(application):
        try:
            role = node.getRoleName()
            if role in ("tree", "tree table", "table", "list") \
                    and node.getState().contains(__import__("pyatspi").STATE_SHOWING):
                views.setdefault(node.name, node)
        except Exception:
            pass
    # The file views are named after their folders: two panes are told apart.
    for name in ("Files in docs", "Sidebar"):
        if name not in views:
            problems.append("no view named %r; the views are %s" % (name, sorted(views)))
    if "" in views:
        problems.append("a view without a name: " + describe(views[""]))
    return views, problems


def column_headers(files):
    """The list's column headers as a reader asks for them."""
    table = files.queryTable()
    headers = []
    for column in range(table.nColumns):
        header = table.getColumnHeader(column)
        headers.append(header.name if header is not None else None)
    return headers


def focused_row(files):
    """The name and the description of the focused row's first cell, or None."""
    import pyatspi
    for index in range(min(files.childCount, 400)):
        cell = files.getChildAtIndex(index)
        if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
            return cell.name, cell.description
    return None


def stray_texts(application):
    """Names and descriptions a reader would read out wrongly: markup, drawn separators,
    a hidden header's number."""
    found = []
    for node in walk(application):
        try:
            for text in (node.name, node.description):
                if "<qt>" in text or "</" in text or "›" in text:
                    found.append("%r in %s" % (text, describe(node)))
            if node.getRoleName() in ("table column header", "column header") \
                    and node.name.strip().isdigit():
                found.append("a numbered header %r in %s" % (node.name, describe(node)))
        except Exception:
            pass
    return found


def key_selection_announced(session, application, typed="gam", target="gamma.txt"):
    """Types the start of a file's name into the focused view and waits for a focus or
    selection event naming it."""
    import pyatspi
    from gi.repository import GLib

    heard = []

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
        subprocess.run(["xdotool", "type", "--delay", "80", typed], env=session.env,
                       timeout=30)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    GLib.timeout_add(500, type_name)
    GLib.timeout_add_seconds(90, give_up)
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
    import pyatspi
    failures = []
    with Session() as session:
        for name in FILES:
            with open(session.path("docs/" + name), "w") as file:
                file.write(name)
        write_tone(session.path("docs/tone.wav"))
        session.start_display()
        session.start_buses()
        session.start_program(program, [session.path("docs")],
                              {"QT_QPA_PLATFORM": "xcb"})
        try:
            application = accessible_application("Vorel", program=session.program)
        except AssertionError:
            print(session.program_output())
            raise
        # The folder's listing arrives after the window.
        def listed():
            return any(node.name == FILES[0] for node in walk(application))
        wait_for(listed, 120, "the folder's files in the accessibility tree")

        missing = set(unnamed_controls(application))

        heard = key_selection_announced(session, application)
        if not heard:
            failures.append("typing a file's name announced no focus or selection naming it")
        else:
            print("heard:", ", ".join(heard))

        # Every file view reports the folder's items by name.
        for view, keys in VIEWS:
            press(session, keys)
            try:
                wait_for(lambda: sum(node.name in FILES for node in walk(application))
                         >= len(FILES), 90, "the files " + view)
            except AssertionError as error:
                failures.append(str(error))
            missing.update(unnamed_controls(application))
            if view == "as Columns":
                # The row a key reaches in a column is announced as in the list.
                heard = key_selection_announced(session, application, "bet", "beta.md")
                print("heard in the column view:", ", ".join(heard))
                if not any("focus" in kind or "active-descendant" in kind for kind in heard):
                    failures.append("typing a file's name in the column view moved no "
                                    "focus to it (heard: %s)" % ", ".join(heard))

        # The list view is showing now: its name, its headers, and the row a key moves to.
        views, problems = named_views(application)
        failures.extend(problems)
        files = views.get("Files in docs")
        sidebar = views.get("Sidebar")
        if sidebar is not None:
            try:
                header = sidebar.queryTable().getColumnHeader(0)
                if header is not None and header.name.strip():
                    failures.append("the sidebar has a header %r" % header.name)
            except NotImplementedError:
                pass
        if files is not None:
            try:
                headers = column_headers(files)
            except NotImplementedError:
                headers = []
            print("list headers:", headers)
            for wanted in ("Name", "Kind", "Size", "Date Modified"):
                if wanted not in headers:
                    failures.append("the list has no column header %r (it has %s)"
                                    % (wanted, headers))
            # gamma.txt was chosen by typing; Home goes to the first row.
            press(session, "Home")
            try:
                name, description = wait_for(
                    lambda: (focused_row(files) or (None, None))[0] == FILES[0]
                    and focused_row(files), 60, "the focused row after Home")
                print("focused row: %r, %r" % (name, description))
                for part in ("Kind: ", "Size: ", "Date Modified: "):
                    if part not in description:
                        failures.append("the focused row %r does not tell %r: %r"
                                        % (name, part, description))
            except AssertionError as error:
                failures.append(str(error))
        # The Go to Folder question and its field are named (the name editor's name is
        # read by the views' tests: a reader meets it by its focus, not in the tree).
        def focused_entry():
            for node in walk(application):
                try:
                    if node.getRoleName() in ("text", "entry") and node.getState().contains(
                            pyatspi.STATE_FOCUSED):
                        return node
                except Exception:
                    pass
            return None
        for keys, what in (("ctrl+shift+g", "Go to Folder"),):
            press(session, keys)
            try:
                entry = wait_for(focused_entry, 60, what)
                if not entry.name.strip():
                    failures.append("%s's field has no name: %s" % (what, describe(entry)))
                missing.update(unnamed_controls(application))
            except AssertionError as error:
                failures.append(str(error))
            # To the window in focus, the dialog's or the list's.
            subprocess.run(["xdotool", "key", "Escape"], env=session.env, timeout=30)
            wait_for(lambda: focused_entry() is None, 60, "the end of " + what)
        # In the icon view an item tells its kind after its name.
        press(session, "ctrl+1")
        try:
            item = wait_for(lambda: next((node for node in walk(application)
                                          if node.name == FILES[0]
                                          and node.getRoleName() == "list item"), None),
                            60, "the icon view's items")
            print("icon item: %r, %r" % (item.name, item.description))
            if not item.description:
                failures.append("an icon view item tells no kind")
        except AssertionError as error:
            failures.append("%s; named so: %s" % (error, [
                describe(node) for node in walk(application) if node.name == FILES[0]]))
        press(session, "ctrl+2")

        # The windows a user opens from here: a sound's player in the preview panel, the
        # selected file's information (its tags), and the server dialog, which is modal and
        # so comes last.
        press(session, "t o n e")
        press(session, "ctrl+y")
        try:
            wait_for(lambda: any(node.getRoleName() == "slider" and node.name != "Icon size"
                                 for node in walk(application)),
                     90, "the sound's player")
        except AssertionError as error:
            # The players are a plug-in of the build; without it the panel shows an icon.
            print("note:", error, "; the program is",
                  "running" if session.program.poll() is None else "gone")
        missing.update(unnamed_controls(application))
        press(session, "Escape")
        press(session, "ctrl+i")
        info = wait_for(lambda: next((application.getChildAtIndex(index)
                                      for index in range(application.childCount)
                                      if application.getChildAtIndex(index).name
                                      .endswith(" Info")), None),
                        90, "the information window")
        if info.getRoleName() not in ("frame", "window", "dialog"):
            failures.append("the information window is a %r, not a window"
                            % info.getRoleName())
        for text in stray_texts(application):
            failures.append("read out wrongly: " + text)
        press(session, "ctrl+k")
        wait_for(lambda: any(application.getChildAtIndex(index).name == "Connect to Server"
                             for index in range(application.childCount)),
                 90, "the server window")
        missing.update(unnamed_controls(application))
        for entry in sorted(missing):
            failures.append("no name: " + entry)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
