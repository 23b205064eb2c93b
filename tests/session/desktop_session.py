"""A desktop session of the test's own for starting the real program: a private X display,
a private session bus with its accessibility bus, a private home, and the program itself.
Everything started here is stopped when the session ends."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
# How long a process has to end on SIGTERM before it is killed: an X server that ends
# of itself removes its socket and lock, which a killed one leaves behind.
STOP_TIMEOUT = 10

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
"""


def skip(reason):
    print("SKIP:", reason, flush=True)
    raise SystemExit(SKIP)


class ProgramEnded(AssertionError):
    """What waiting for a program's window raises when the program has ended."""


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = predicate()
        except ProgramEnded:
            raise
        except Exception as error:  # a node gone while read, a busy program
            if "ServiceUnknown" in str(error):
                raise
            value = None
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class Session:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vorel-session-")
        self.processes = []
        self.env = {
            "PATH": "/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "HOME": self.path("home"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "XDG_CONFIG_HOME": self.path("home/.config"),
            "XDG_DATA_HOME": self.path("home/.local/share"),
            "XDG_CACHE_HOME": self.path("home/.cache"),
            "XDG_SESSION_TYPE": "x11",
            # The program's items reach the accessibility bus whether or not the desktop
            # says a screen reader runs.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        }
        for sub in ("home/.config", "home/.local/share", "home/.cache", "runtime", "docs"):
            os.makedirs(self.path(sub), exist_ok=True)
        os.chmod(self.path("runtime"), 0o700)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def start(self, arguments, env=None, **kwargs):
        process = subprocess.Popen(arguments, env=env if env is not None else self.env,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start_display(self, attempts=3):
        """A display of the session's own, which answers before anything uses it."""
        if not shutil.which("Xvfb"):
            skip("Xvfb is not installed")
        for _ in range(attempts):
            server, display = self.start_xvfb()
            if display is not None and self.wait_for_display(server, display):
                self.env["DISPLAY"] = display
                return
            # Another server took the number meanwhile, or this one ended: a new one
            # takes the next free number.
            self.stop_process(server)
            self.processes.remove(server)
        raise AssertionError("no display of the session's own answers")

    def start_xvfb(self):
        read, write = os.pipe()
        with open(self.path("xvfb.log"), "ab") as log:
            server = self.start(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                 "1280x900x24", "-nolisten", "tcp"], pass_fds=(write,),
                                stderr=log)
        os.close(write)
        with os.fdopen(read, "rb") as pipe:
            number = pipe.readline().strip()
        return server, ":" + number.decode() if number.isdigit() else None

    def wait_for_display(self, server, display, timeout=30):
        """Whether `server` answers on `display` within `timeout` seconds."""
        env = dict(self.env, DISPLAY=display)
        xdpyinfo = shutil.which("xdpyinfo")

        def answers():
            if xdpyinfo:
                return subprocess.run([xdpyinfo], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=10).returncode == 0
            return accepts_connection(display)
        try:
            # Until it answers or has ended: then a new one is started.
            wait_for(lambda: server.poll() is not None or answers(), timeout,
                     "the display " + display)
        except AssertionError:
            return False
        return server.poll() is None

    def start_buses(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.access(launcher, os.X_OK):
            skip("the accessibility bus launcher (at-spi2-core) is not installed")
        with open(self.path("bus.conf"), "w") as config:
            config.write(BUS_CONFIG)
        bus = self.start(["dbus-daemon", "--config-file=" + self.path("bus.conf"), "--nofork",
                          "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise AssertionError("the session bus gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start([launcher, "--launch-immediately"], stderr=subprocess.DEVNULL)
        # The launcher owns org.a11y.Bus once the accessibility bus is up.
        def bus_up():
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                env=self.env, capture_output=True, timeout=10)
            return result.returncode == 0
        try:
            wait_for(bus_up, 30, "the accessibility bus")
        except AssertionError:
            skip("the accessibility bus does not start")
        # The client library in this process reads these.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "HOME"):
            if name in self.env:
                os.environ[name] = self.env[name]

    def start_program(self, program, arguments, extra_env=None):
        # The display is checked again first: one that has stopped answering meanwhile
        # (its number taken by another server) is replaced, so the program never starts
        # on a display it cannot reach.
        display = self.env.get("DISPLAY")
        if display and not accepts_connection(display):
            self.start_display()
        env = dict(self.env)
        env.update(extra_env or {})
        self.program = self.start([program] + arguments, env=env,
                                  stdout=open(self.path("program.log"), "wb"),
                                  stderr=subprocess.STDOUT)
        return self.program

    def program_output(self):
        """What the program printed, then what the display's server printed: a program
        that could not reach the display is told apart from one that never showed."""
        texts = []
        for name in ("program.log", "xvfb.log"):
            try:
                with open(self.path(name), "rb") as log:
                    texts.append(log.read().decode(errors="replace"))
            except OSError:
                texts.append("")
        return texts[0] + "\n--- the display's server (%s):\n" % self.env.get("DISPLAY", "") + texts[1]

    @staticmethod
    def stop_process(process):
        """Ends `process` and its group: asked first, killed only if it does not end."""
        for sent in (signal.SIGTERM, signal.SIGKILL):
            if process.poll() is not None:
                break
            try:
                os.killpg(process.pid, sent)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                continue
        process.wait()

    def stop(self):
        # The program first, the display last: each ends while what it uses is still there.
        for process in reversed(self.processes):
            self.stop_process(process)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def accepts_connection(display):
    """Whether an X server listens on the local socket of `display` (":N")."""
    path = "/tmp/.X11-unix/X" + display.lstrip(":")
    # Linux X servers listen on an abstract name beside the file; clients try it first.
    # The file stays behind when a server is killed, and then refuses connections.
    for address in ("\0" + path, path):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            try:
                connection.connect(address)
                return True
            except OSError:
                continue
    return False


def accessible_application(name, timeout=240, program=None):
    """The application called `name` on the accessibility bus, once it has a window;
    fails at once when `program` (its process, when given) has ended."""
    import pyatspi

    def find():
        if program is not None and program.poll() is not None:
            raise ProgramEnded("the program ended (status %d) before it showed a window"
                               % program.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name \
                    and application.childCount > 0:
                return application
        return None
    return wait_for(find, timeout, "the program's window on the accessibility bus")


def walk(node, limit=20000):
    """Every node below `node`, without recursion, each once."""
    import pyatspi
    seen = 0
    stack = [node]
    while stack and seen < limit:
        current = stack.pop()
        seen += 1
        yield current
        try:
            count = current.childCount
        except Exception:
            continue
        # Huge lists (thousands of rows) are walked by their first rows only.
        for index in range(min(count, 200)):
            try:
                child = current.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                stack.append(child)
