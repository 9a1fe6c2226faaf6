"""A controller on the peer end of one of the camera's serial pty pairs."""
import os
import select
import termios
import time
import tty

from ptzbox import deadline_after


def hexstr(data):
    return " ".join("%02X" % b for b in data)


def frame(text):
    return bytes.fromhex(text)


class SerialPeer:
    """Raw bytes in and out of sim/<port>.peer, with timed reads."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.pending = b""

    def close(self):
        os.close(self.fd)

    def send(self, data):
        """Writes all bytes; the monotonic time after the last one."""
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)
                continue
            view = view[n:]
        return time.monotonic()

    def read_some(self, timeout):
        """Bytes that arrive within timeout seconds (b"" when none)."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return b""
        try:
            return os.read(self.fd, 4096)
        except BlockingIOError:
            return b""

    def frames(self, count, timeout=None):
        """The next count VISCA frames (each ending in FF), as hex texts.
        The default wait is that of an event (deadline_after): the frames
        that come end it, and a slow answer on a busy host is neither missed
        nor left behind to be taken for the next request's.  A test that
        expects fewer frames than count names its own, short, timeout."""
        out = []
        deadline = time.monotonic() + (deadline_after(5.0) if timeout is None else timeout)
        while len(out) < count:
            while b"\xff" in self.pending and len(out) < count:
                cut = self.pending.index(b"\xff") + 1
                out.append(hexstr(self.pending[:cut]))
                self.pending = self.pending[cut:]
            if len(out) >= count:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self.pending += self.read_some(left)
        return out

    def quiet(self, seconds):
        """Everything that arrives within seconds (expected: nothing)."""
        data = self.pending
        self.pending = b""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return data
            data += self.read_some(left)

    def exchange(self, request, count, timeout=None):
        self.send(frame(request))
        return self.frames(count, timeout)
