"""The real program brought to the front for other programs, in a desktop session of the
test's own: a second launch from a launcher (its startup ID in DESKTOP_STARTUP_ID), and
the file manager calls on the session bus (their startup ID argument). Each time the
window the request brought up is named after the launcher's startup sequence, the window
manager is asked to activate it at the launcher's time, and the launcher's startup
notification is ended. The display's root window is watched as a window manager and a
launcher watch it.

Usage: activation.py PROGRAM"""

import ctypes
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Session, skip, wait_for  # noqa: E402

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22


class RootWatch:
    """The client messages sent to the root window, as (type, window, format, data)."""

    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XGetAtomName.restype = ctypes.c_char_p
        self.x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError("cannot open the display " + display)
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK | PROPERTY_CHANGE_MASK)
        self.x.XFlush(self.display)
        self.messages = []

    def read(self):
        while self.x.XPending(self.display):
            event = (ctypes.c_long * 24)()
            self.x.XNextEvent(self.display, event)
            raw = bytes(event)
            if int.from_bytes(raw[0:4], "little") != CLIENT_MESSAGE:
                continue
            window = int.from_bytes(raw[32:40], "little")
            kind = self.x.XGetAtomName(self.display, int.from_bytes(raw[40:48], "little"))
            form = int.from_bytes(raw[48:52], "little")
            self.messages.append((kind.decode(), window, form, raw[56:96]))
        return self.messages

    def startup_messages(self):
        """The startup-notification messages, each put together from its pieces."""
        texts = []
        current = None
        for kind, _, _, data in self.read():
            if kind == "_NET_STARTUP_INFO_BEGIN":
                current = b""
            if kind in ("_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO") and current is not None:
                current += data[:20]
                if b"\0" in current:
                    texts.append(current.split(b"\0")[0].decode(errors="replace"))
                    current = None
        return texts

    def activations(self):
        """(window, time) of each request to activate a window."""
        found = []
        for kind, window, _, data in self.read():
            if kind == "_NET_ACTIVE_WINDOW":
                found.append((window, int.from_bytes(data[8:16], "little")))
        return found


def window_titled(session, title):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                            "^%s$" % title], env=session.env, capture_output=True, text=True,
                           timeout=60).stdout.split()
    if not found:
        raise AssertionError("no window titled " + title)
    return int(found[-1])


def process_stat(pid):
    """(command name, state, parent) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            text = stat.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, fields[0], int(fields[1])


def children_named(parent, name):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = process_stat(int(entry))
            if stat and stat[2] == parent and stat[0] == name:
                found.append(int(entry))
    return found


def running(pid):
    stat = process_stat(pid)
    return stat is not None and stat[1] not in ("Z", "X")


def startup_id_of(session, window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_STARTUP_ID"], env=session.env,
                         capture_output=True, text=True, timeout=30).stdout.strip()
    # _NET_STARTUP_ID(UTF8_STRING) = "value"
    return out.split(" = ", 1)[1].strip('"') if " = " in out else None


def expect_brought_forward(session, watch, title, token, time):
    window = wait_for(lambda: window_titled(session, title), 60, "the window " + title)
    wait_for(lambda: (window, time) in watch.activations(), 30,
             "a request to activate %s at the launcher's time %d (seen: %s)"
             % (title, time, watch.activations()))
    wait_for(lambda: 'remove: ID="%s"' % token in watch.startup_messages(), 30,
             "the end of the startup sequence %s (seen: %s)" % (token, watch.startup_messages()))
    found = startup_id_of(session, window)
    if found != token:
        raise AssertionError("the window %s names the startup sequence %r, not %r"
                             % (title, found, token))


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    for tool in ("/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/dbus-send"):
        if not os.access(tool, os.X_OK):
            skip(tool + " is not installed")
    failures = []
    with Session() as session:
        for folder in ("first", "launched", "revealed", "shown"):
            os.makedirs(session.path(folder), exist_ok=True)
            with open(session.path(folder + "/item.txt"), "w") as file:
                file.write(folder)
        session.start_display()
        session.start_buses()
        # The first launch too comes from a launcher, with its startup sequence.
        first_token = "launcher-0-vorel_TIME4141"
        session.start_program(program, [session.path("first")],
                              {"QT_QPA_PLATFORM": "xcb", "DESKTOP_STARTUP_ID": first_token})
        first_window = wait_for(lambda: window_titled(session, "first"), 120, "the first window")
        watch = RootWatch(session.env["DISPLAY"])

        def case(name, run):
            try:
                run()
                print("PASS:", name, flush=True)
            except AssertionError as error:
                failures.append("%s: %s" % (name, error))
                print("FAIL:", name, "-", error, flush=True)

        def launch(token, arguments):
            env = dict(session.env, DESKTOP_STARTUP_ID=token, QT_QPA_PLATFORM="xcb")
            subprocess.run([program] + arguments, env=env, timeout=60, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def call(method, uri, token):
            subprocess.run(
                ["dbus-send", "--session", "--print-reply",
                 "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                 "org.freedesktop.FileManager1." + method, "array:string:" + uri,
                 "string:" + token], env=session.env, check=True, timeout=60,
                stdout=subprocess.DEVNULL)

        def second_launch():
            token = "launcher-1-vorel_TIME4242"
            launch(token, [session.path("launched")])
            expect_brought_forward(session, watch, "launched", token, 4242)

        def show_items():
            token = "bus-2-vorel_TIME4343"
            call("ShowItems", "file://" + session.path("revealed/item.txt"), token)
            expect_brought_forward(session, watch, "revealed", token, 4343)

        def show_folders():
            token = "bus-3-vorel_TIME4444"
            call("ShowFolders", "file://" + session.path("shown"), token)
            expect_brought_forward(session, watch, "shown", token, 4444)

        def reopen():
            # No path: the window in front is brought forward with the launcher's token.
            token = "launcher-4-vorel_TIME4545"
            launch(token, [])
            wait_for(lambda: any(time == 4545 for _, time in watch.activations()), 60,
                     "a window activated at the launcher's time")
            wait_for(lambda: 'remove: ID="%s"' % token in watch.startup_messages(), 30,
                     "the end of the startup sequence " + token)

        def hostile_token():
            # A token that would add a key of its own to the message is no token.
            token = 'x" ID="other_TIME5'
            call("ShowFolders", "file://" + session.path("first"), token)
            wait_for(lambda: window_titled(session, "first"), 60, "the window first")
            subprocess.run(["xdotool", "sleep", "0"], env=session.env, timeout=30)
            if any("other" in text for text in watch.startup_messages()):
                raise AssertionError("a startup message carried the caller's key: %s"
                                     % watch.startup_messages())

        def first_launch():
            found = startup_id_of(session, first_window)
            if found != first_token:
                raise AssertionError("the first window names the startup sequence %r, not %r"
                                     % (found, first_token))

        def helpers_end_with_vorel():
            # Killed, Vorel leaves no process of its own behind: the desktop settings
            # monitor it runs (there is no settings portal in this session) ends too.
            vorel = session.program.pid
            helpers = wait_for(lambda: children_named(vorel, "gsettings"), 60,
                               "the desktop settings monitor")
            os.kill(vorel, signal.SIGKILL)
            session.program.wait()
            wait_for(lambda: not any(running(pid) for pid in helpers), 30,
                     "the end of the settings monitor %s after Vorel was killed" % helpers)

        case("first launch", first_launch)
        case("second launch", second_launch)
        case("ShowItems", show_items)
        case("ShowFolders", show_folders)
        case("reopen", reopen)
        case("hostile token", hostile_token)
        case("helpers end with Vorel", helpers_end_with_vorel)
        if failures:
            print(session.program_output())
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
