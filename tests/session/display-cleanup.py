"""A session's X server ends of itself when the session stops, and so removes its socket
and lock: a killed one leaves its socket behind, refusing connections, on every machine
the tests run on.

Usage: display-cleanup.py"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Session, accepts_connection  # noqa: E402


def main():
    with Session() as session:
        session.start_display()
        display = session.env["DISPLAY"]
        server = session.processes[-1]
        number = display.lstrip(":")
        socket_path = "/tmp/.X11-unix/X" + number
        lock_path = "/tmp/.X%s-lock" % number
        if not accepts_connection(display):
            print("FAIL: the display %s does not accept a connection" % display)
            return 1
        # Another server may take the number once this one has gone; its files are
        # told from ours by the socket's inode and the lock's process.
        socket_inode = os.stat(socket_path).st_ino
        server_pid = server.pid

    if server.poll() is None:
        print("FAIL: the X server still runs after the session stopped")
        return 1
    try:
        if os.stat(socket_path).st_ino == socket_inode:
            print("FAIL: the X server left its socket %s behind" % socket_path)
            return 1
    except FileNotFoundError:
        pass
    try:
        with open(lock_path) as lock:
            if lock.read().strip() == str(server_pid):
                print("FAIL: the X server left its lock %s behind" % lock_path)
                return 1
    except FileNotFoundError:
        pass
    print("the display %s ended and left nothing behind" % display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
