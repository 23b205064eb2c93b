"""The real program on a Wayland compositor of the test's own: its window opens, a key
typed into it selects the file whose name it begins, as the accessibility bus reports; the
File menu opened by keys ends within the window (the client is not told where its window
is, so a menu fitted to the screen from the window's top runs off it); and quitting, after
a page of the web engine was shown, prints no warning.

The compositor runs on its X11 backend inside a private X display, so that keys typed
into that display reach the program through the compositor's own seat (its headless
backend has no input devices at all).

Usage: wayland-start.py PROGRAM"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Session, accessible_application, skip, wait_for, walk  # noqa: E402

FILES = ("alpha.txt", "beta.md", "gamma.txt")


def node_named(application, name):
    for node in walk(application):
        try:
            if node.name == name:
                return node
        except Exception:
            pass
    return None


def program_log(session):
    return session.program_output().split("\n--- the display's server")[0]


def extents(node):
    box = node.queryComponent().getExtents(__import__("pyatspi").DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def within(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def shown_menu(application):
    """The popup menu that shows, and its items."""
    import pyatspi
    for node in walk(application):
        try:
            if node.getRoleName() == "popup menu" and node.getState().contains(
                    pyatspi.STATE_SHOWING) and extents(node)[3] > 0:
                items = [node.getChildAtIndex(i) for i in range(node.childCount)]
                return node, [item for item in items if item is not None
                              and item.getRoleName() == "menu item"]
        except Exception:
            pass
    return None


def menu_ends_within_the_window(session, application, frame):
    failures = []
    subprocess.run(["xdotool", "key", "--delay", "200", "F10", "Right"], env=session.env,
                   timeout=30)
    try:
        menu, items = wait_for(lambda: shown_menu(application), 60, "the File menu")
    except AssertionError as error:
        return [str(error)]
    window = extents(frame)
    print("window", window, "menu", extents(menu), "items", len(items))
    if not within(extents(menu), window):
        failures.append("the File menu %s does not end within the window %s"
                        % (extents(menu), window))
    # Up from the first item goes round to the last, which the menu scrolls to.
    subprocess.run(["xdotool", "key", "--delay", "200", "Up"], env=session.env, timeout=30)
    last = items[-1]
    try:
        wait_for(lambda: within(extents(last), extents(menu)) and extents(last)[3] > 0, 30,
                 "the menu's last item %r in view" % last.name)
    except AssertionError as error:
        failures.append(str(error))
    subprocess.run(["xdotool", "key", "--delay", "200", "Escape", "Escape"], env=session.env,
                   timeout=30)
    return failures


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    weston = shutil.which("weston")
    if not weston:
        skip("weston is not installed")
    plugins = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
    if not os.path.exists(plugins):
        skip("Qt's Wayland platform (qt6-wayland) is not installed")
    try:
        import pyatspi
    except ImportError:
        skip("the accessibility client library (python3-pyatspi) is not installed")
    if not os.access("/usr/bin/xdotool", os.X_OK):
        skip("xdotool is not installed")

    with Session() as session:
        for name in FILES:
            with open(session.path("docs/" + name), "w") as file:
                file.write(name)
        session.start_display()
        session.start_buses()
        socket = "vorel-test-wayland"
        compositor = session.start(
            [weston, "--backend=x11-backend.so", "--shell=kiosk-shell.so", "--socket=" + socket,
             "--width=1200", "--height=850", "--idle-time=0", "--no-config"],
            stdout=open(session.path("weston.log"), "wb"), stderr=subprocess.STDOUT)
        runtime = session.env["XDG_RUNTIME_DIR"]
        try:
            wait_for(lambda: compositor.poll() is not None
                     or os.path.exists(os.path.join(runtime, socket)), 30,
                     "the compositor's socket")
        except AssertionError:
            pass
        if compositor.poll() is not None or not os.path.exists(os.path.join(runtime, socket)):
            with open(session.path("weston.log"), "rb") as log:
                print(log.read().decode(errors="replace"))
            skip("the Wayland compositor does not start here")

        session.start_program(program, [session.path("docs")], {
            "QT_QPA_PLATFORM": "wayland",
            "WAYLAND_DISPLAY": socket,
            "XDG_SESSION_TYPE": "wayland",
            # Only the compositor may be reached: no fallback to the X display.
            "DISPLAY": "",
        })
        try:
            application = accessible_application("Vorel", program=session.program)
        except AssertionError:
            print(session.program_output())
            raise
        wait_for(lambda: node_named(application, "gamma.txt"), 120,
                 "the folder's files in the window")
        frames = [node for node in walk(application)
                  if node.getRoleName() == "frame" and node.name == "docs"]
        if not frames:
            print("FAIL: no window titled after the folder")
            return 1

        first = node_named(application, "gamma.txt")
        if first.getState().contains(pyatspi.STATE_SELECTED):
            print("FAIL: gamma.txt is selected before any key")
            return 1

        # The compositor's output is one X window; keys typed into it go to the focused
        # Wayland client.
        output = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class",
                                 "weston"], env=session.env, capture_output=True, text=True,
                                timeout=30).stdout.split()
        if not output:
            output = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                                     "Weston"], env=session.env, capture_output=True,
                                    text=True, timeout=30).stdout.split()
        if not output:
            print("FAIL: the compositor's window is not on the display")
            return 1
        subprocess.run(["xdotool", "windowfocus", "--sync", output[0]], env=session.env,
                       timeout=30)
        # A click on the window gives it the seat's keyboard focus.
        subprocess.run(["xdotool", "mousemove", "--window", output[0], "600", "5", "click",
                        "1"], env=session.env, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "80", "gam"], env=session.env,
                       timeout=30)

        def gamma_selected():
            node = node_named(application, "gamma.txt")
            return node is not None and node.getState().contains(pyatspi.STATE_SELECTED)
        try:
            wait_for(gamma_selected, 90, "the typed name to select its file")
        except AssertionError as error:
            print("FAIL:", error)
            print(session.program_output())
            return 1
        print("window opened on Wayland; typing selected gamma.txt")

        failures = menu_ends_within_the_window(session, application, frames[0])

        # A Markdown file's preview is a page of the web engine.
        subprocess.run(["xdotool", "type", "--delay", "80", "bet"], env=session.env,
                       timeout=30)
        try:
            wait_for(lambda: any(node.getRoleName() == "document web"
                                 for node in walk(application)), 90, "the Markdown preview")
        except AssertionError as error:
            print("note:", error)
        before = len(program_log(session))
        subprocess.run(["xdotool", "key", "ctrl+q"], env=session.env, timeout=30)
        try:
            wait_for(lambda: session.program.poll() is not None, 60, "the program to quit")
        except AssertionError as error:
            failures.append(str(error))
        at_quit = [line for line in program_log(session)[before:].splitlines() if line.strip()]
        if at_quit:
            failures.append("quitting printed: %s" % at_quit)
        for failure in failures:
            print("FAIL:", failure)
        if failures:
            return 1
        print("the File menu ends within the window; quitting printed nothing")
    return 0


if __name__ == "__main__":
    sys.exit(main())
