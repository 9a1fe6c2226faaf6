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


# The pan/tilt maximum speed inquiry to camera 1 and its answer: a request
# that the camera always answers, in turn behind the frames before it.
SPEED_INQUIRY = "81 09 06 11 FF"
SPEED_ANSWER = "90 50 18 14 FF"

# "At once" on the camera's own clock: at most this many heartbeat lines
# (one per 40 passes of its supervision loop, at least 4 s apart) between a
# request and its answer.  The count is taken when the test has read the
# answer, so a test held up for a while after the camera answered may see
# one more; a camera that needs tens of seconds shows ten or more, however
# busy the host is.
AT_ONCE_HEARTBEATS = 2


class SerialPeer:
    """Raw bytes in and out of sim/<port>.peer, with timed reads.  camera
    (a ptzbox.Process) is the ptzd whose heartbeat lines bound at_once."""

    def __init__(self, path, camera=None):
        self.camera = camera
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
        nor left behind to be taken for the next request's.  The wait bounds
        nothing: how soon the camera answers is checked on its own clock
        (at_once).  A test that expects fewer frames than count names its
        own, short, timeout."""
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

    def waiting(self):
        """Everything that has arrived and not been taken, without waiting."""
        data = self.pending
        self.pending = b""
        while True:
            chunk = self.read_some(0)
            if not chunk:
                return data
            data += chunk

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

    def at_once(self, request, inquiry=SPEED_INQUIRY, answer=SPEED_ANSWER):
        """The frames that the camera sends at once for request: sends it
        with inquiry right behind it, in one write, and returns the frames
        that came before inquiry's answer.  The camera takes the frames of
        its port in turn and answers each before it takes the next, so a
        reply that it holds back (for a timer, a poll) comes after that
        answer, and a reply that must not come is absent from the list once
        the answer is there.  With a camera, the answer must also come
        within AT_ONCE_HEARTBEATS of its heartbeat lines."""
        self.send(frame(request) + frame(inquiry))
        since = self.camera.mark() if self.camera is not None else None
        before = []
        while True:
            got = self.frames(1)
            if not got:
                raise AssertionError("no answer %s to the inquiry behind %s; frames before: %s"
                                     % (answer, request, before))
            if got[0] == answer:
                break
            before.append(got[0])
        if since is not None:
            beats = self.camera.heartbeats(since)
            if beats > AT_ONCE_HEARTBEATS:
                raise AssertionError("%s answered after %d heartbeat lines of the camera, not at once: %s"
                                     % (request, beats, before))
        return before
