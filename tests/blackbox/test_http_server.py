"""Port 86 of the real ptzd with the real clients of the field: ffprobe and
ffmpeg play the main and sub streams through the RTSP tunnel in HTTP, curl
takes a snapshot, and four players at once are not held up by a client that
stops reading (it is dropped).  ctest runs it in a private network namespace,
where port 86 is free and loopback is the camera's interface."""
import base64
import os
import re
import resource
import signal
import socket
import subprocess
import threading
import time
import unittest

from ptzbox import SANITIZE, CameraTest, deadline_after, runnable_seconds, scaled, wait_until
from serial_peer import SerialPeer

URL = "rtsp://127.0.0.1:86/"


def port_open():
    try:
        socket.create_connection(("127.0.0.1", 86), timeout=1).close()
        return True
    except OSError:
        return False


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "http", "-show_entries",
                        "stream=codec_name,width,height", "-of", "csv=p=0", URL + path],
                       capture_output=True, text=True, timeout=deadline_after(60))
    return r.stdout.strip()


def player(path, *limit, decode=True):
    """An ffmpeg that plays a stream through the tunnel and decodes it (or,
    without decode, takes its frames as they come)."""
    return subprocess.Popen(["ffmpeg", "-hide_banner", "-nostdin", "-rtsp_transport", "http", "-i", URL + path]
                            + list(limit) + ([] if decode else ["-c", "copy"]) + ["-f", "null", "-"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def frames_of(stderr):
    counts = re.findall(r"frame=\s*(\d+)", stderr)
    return int(counts[-1]) if counts else 0


class CountingPlayer:
    """An ffmpeg that takes count frames of a stream through the tunnel as
    they come (no decoding), and its frame count as it goes: each progress
    report it gives is kept with the place the camera's console had reached
    when it came (Process.mark), so the console's own order tells whether
    frames came before a line of the camera."""

    def __init__(self, path, count, console, log):
        self.console = console
        self.reports = []  # (frames, console place)
        self.log = log
        with open(log, "w") as err:
            self.proc = subprocess.Popen(["ffmpeg", "-hide_banner", "-nostdin", "-rtsp_transport", "http",
                                          "-i", URL + path, "-frames:v", str(count), "-c", "copy", "-f", "null", "-",
                                          "-progress", "pipe:1", "-nostats"],
                                         stdout=subprocess.PIPE, stderr=err, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("frame="):
                self.reports.append((int(line[len("frame="):]), self.console.mark()))

    def frames(self, before=None):
        """Frames taken so far; with before, those reported before the
        console reached that place."""
        return max([n for n, place in self.reports if before is None or place < before], default=0)

    def finish(self):
        """Exit status and error output, once it has taken its frames."""
        status = self.proc.wait(timeout=deadline_after(120))
        self.reader.join(timeout=5)
        self.proc.stdout.close()
        with open(self.log) as f:
            return status, f.read()


def send_queue(port):
    """Bytes the camera has sent on its connection to the local port but the
    client has not acknowledged (/proc/net/tcp), or None."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == 86 and int(fields[2].split(":")[1], 16) == port:
                return int(fields[4].split(":")[0], 16)
    return None


class RawTunnel:
    """The two halves of a tunnel spoken by hand, the GET side with a tiny
    receive buffer that is never read once playing."""

    def __init__(self, path, cookie):
        self.get = socket.socket()
        self.get.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.get.connect(("127.0.0.1", 86))
        self.get.sendall(("GET /%s HTTP/1.0\r\nx-sessioncookie: %s\r\n"
                          "Accept: application/x-rtsp-tunnelled\r\n\r\n" % (path, cookie)).encode())
        self.post = socket.create_connection(("127.0.0.1", 86))
        self.post.sendall(("POST /%s HTTP/1.0\r\nx-sessioncookie: %s\r\n"
                           "Content-Length: 32767\r\n\r\n" % (path, cookie)).encode())
        self.get.settimeout(deadline_after(10))
        # Bytes read past the last reply (the next reply, or the media that
        # follows PLAY's at once on the same connection).
        self.pending = b""
        self.answer = self.read_until(b"\r\n\r\n")

    def read_until(self, end):
        """Everything up to and with end; what came after stays pending."""
        data = self.pending
        while end not in data:
            chunk = self.get.recv(4096)
            if not chunk:
                raise AssertionError("connection closed after %r" % data)
            data += chunk
        cut = data.index(end) + len(end)
        self.pending = data[cut:]
        return data[:cut]

    def request(self, method, cseq, path):
        text = "%s rtsp://127.0.0.1:86/%s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (method, path, cseq)
        self.post.sendall(base64.b64encode(text.encode()))
        head = self.read_until(b"\r\n\r\n")[:-4]
        m = re.search(rb"Content-length: (\d+)", head)
        size = int(m.group(1)) if m else 0
        while len(self.pending) < size:
            chunk = self.get.recv(4096)
            if not chunk:
                raise AssertionError("connection closed in the body after %r" % head)
            self.pending += chunk
        body, self.pending = self.pending[:size], self.pending[size:]
        return head.decode(), body.decode()

    def close(self):
        self.get.close()
        self.post.close()


class HttpServerTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.cam = self.start_ptzd("ca_qne")
        wait_until(port_open, 60, "port 86 open")

    def test_ffprobe_and_ffmpeg_play_main_and_sub(self):
        self.assertEqual("h264,1920,1080", probe("main"))
        self.assertEqual("h264,720,480", probe("sub"))
        p = player("main", "-frames:v", "100")
        _, err = p.communicate(timeout=deadline_after(120))
        self.assertEqual(0, p.returncode, err[-2000:])
        self.assertEqual(100, frames_of(err), err[-2000:])
        self.assertNotIn("missed", err)
        # The camera stops cleanly while a player plays; the player sees the
        # end of the stream.
        p = player("main")
        self.cam.wait_line("method=POST", timeout=30)
        wait_until(lambda: p.poll() is None and "frame=" in p.stderr.buffer.read1(4096).decode(errors="replace"), 60,
                   "the player to decode")
        os.kill(self.cam.proc.pid, signal.SIGTERM)
        self.assertEqual(0, self.cam.wait(timeout=60))
        p.wait(timeout=deadline_after(60))

    def describe(self, cookie):
        t = RawTunnel("main", cookie)
        try:
            self.assertEqual("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n",
                             t.answer.decode())
            head, _ = t.request("OPTIONS", 1, "main")
            self.assertEqual("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, PLAY, PAUSE, SETUP, TEARDOWN",
                             head)
            head, sdp = t.request("DESCRIBE", 2, "main")
            self.assertIn("Content-Base: rtsp://127.0.0.1:86/main/", head)
            return sdp
        finally:
            t.close()

    def test_stream_description_carries_the_parameter_sets(self):
        # The fan-out hands the tunnel the parameter sets of the first key
        # frame it watches; until then the description has none.
        pattern = re.compile(r"profile-level-id=([0-9a-f]{6}); packetization-mode=1; "
                             r"sprop-parameter-sets=([A-Za-z0-9+/=]+),([A-Za-z0-9+/=]+)\r\n$")
        cookies = iter(range(1000))
        fmtp = wait_until(lambda: pattern.search(self.describe("d%d" % next(cookies))), 30,
                          "parameter sets in the stream description")
        sps = base64.b64decode(fmtp.group(2))
        self.assertEqual(0x67, sps[0])
        self.assertEqual(sps[1:4].hex(), fmtp.group(1))
        self.assertEqual(0x68, base64.b64decode(fmtp.group(3))[0])

    def test_snapshot_and_refused_paths(self):
        jpeg = self.root.file("/tmp-snap.jpg")
        r = subprocess.run(["curl", "-s", "-D", "-", "-o", jpeg, "http://127.0.0.1:86/snapshot"],
                           capture_output=True, timeout=deadline_after(60))
        self.assertEqual(0, r.returncode)
        size = os.path.getsize(jpeg)
        self.assertEqual(b"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-length: %d\r\n\r\n" % size,
                         r.stdout)
        with open(jpeg, "rb") as f:
            self.assertEqual(b"\xff\xd8", f.read(2))
        d = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                            "-of", "csv=p=0", jpeg], capture_output=True, text=True, timeout=deadline_after(60))
        self.assertEqual(("mjpeg,1920,1080", ""), (d.stdout.strip(), d.stderr))
        # MJPEG has no source in this camera: closed at once, nothing sent.
        for path in ("snap.jpg", "snap02.jpg"):
            r = subprocess.run(["curl", "-s", "http://127.0.0.1:86/" + path], capture_output=True,
                               timeout=deadline_after(60))
            self.assertEqual((52, b""), (r.returncode, r.stdout), path)
        # A request the server does not serve gets no answer; the connection
        # stays open: a snapshot asked for on it once the camera has read the
        # request is the first answer it gives.
        with socket.create_connection(("127.0.0.1", 86)) as s:
            s.sendall(b"PUT /main HTTP/1.0\r\nHost: cam\r\n\r\n")
            self.cam.wait_line("method=PUT")
            s.sendall(b"GET /snapshot HTTP/1.0\r\n\r\n")
            s.settimeout(deadline_after(60))
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = s.recv(4096)
                self.assertTrue(chunk, "closed after %r" % head)
                head += chunk
        self.assertTrue(head.startswith(b"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n"), head[:200])

    def test_four_players_at_once_and_a_client_that_stops_reading_is_dropped(self):
        # The players take the frames without decoding them: four 1080p
        # decoders would need CPUs that a busy host does not have, fall
        # behind and be dropped as slow readers, which is not what this
        # test is about.
        count = 900
        players = [CountingPlayer("main", count, self.cam, self.root.file("/player%d.log" % i)) for i in range(4)]
        wait_until(lambda: all(p.frames() for p in players), 60, "four players playing")
        stuck = RawTunnel("main", "stuck")
        self.addCleanup(stuck.close)
        for cseq, method in enumerate(("OPTIONS", "SETUP", "PLAY"), 1):
            stuck.request(method, cseq, "main")
        # The stuck client holds once the camera's send queue to it is full
        # (it grows no more while the camera sends a frame every 33 ms): the
        # camera keeps what it cannot send, up to its limit, and then drops
        # the client.  Meanwhile the free players take frames at the
        # camera's own pace: a second of them (30) each before the drop, in
        # the console's own order.
        port = stuck.get.getsockname()[1]
        last = {"bytes": None, "since": 0.0}

        def full():
            queued, now = send_queue(port), time.monotonic()
            if queued != last["bytes"]:
                last.update(bytes=queued, since=now)
            return bool(queued) and now - last["since"] > 0.3  # ten frames' time

        wait_until(full, 30, "the camera's send queue to the stuck client full")
        start, held_from = [p.frames() for p in players], self.cam.mark()
        dropped = wait_until(lambda: self.cam.place("dropped"), 30, "the stuck client dropped")
        self.assertGreater(dropped, held_from, "dropped before its send queue was seen full")
        held = [p.frames(before=dropped) - n for n, p in zip(start, players)]
        self.assertGreaterEqual(min(held), 30, "frames each player took while the stuck client held: %s" % held)
        for p in players:
            status, err = p.finish()
            self.assertEqual(0, status, err[-2000:])
            self.assertEqual(count, p.frames(), err[-2000:])
            self.assertNotIn("missed", err)


def accept_queue(port):
    """Connections waiting in the accept queue of the listening TCP socket on port."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                return int(fields[4].split(":")[1], 16)
    return 0


def flood(count):
    """count connections to port 86 that never send anything.  They come a
    few at a time, each few once the camera has emptied its accept queue:
    beyond a full queue the kernel answers with SYN cookies, and a client
    that sends nothing then never reaches the camera (a sanitizer build
    accepts slowly enough for most of the flood to be lost so).  Once the
    camera takes nothing for a while (it paused accepting), the rest comes
    at once."""
    out = []
    paced = True
    for i in range(count):
        if paced and i % 4 == 0:
            deadline = time.monotonic() + scaled(1)
            while accept_queue(86) > 0:
                if time.monotonic() > deadline:
                    paced = False
                    break
                time.sleep(0.005)
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", 86))
        out.append(s)
    return out


class PortFloodTest(CameraTest):
    """Hundreds of idle connections: the camera keeps its descriptors, and
    port 86, snapshots and preset saves work again once the flood is gone."""

    def setUp(self):
        super().setUp()
        self.ctl = SerialPeer(self.serial_ports()["ttyAMA3"])
        self.addCleanup(self.ctl.close)
        self.cam = self.start_ptzd("ca_qne")
        wait_until(port_open, 60, "port 86 open")

    def snapshot_works(self):
        r = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:86/snapshot"],
                           capture_output=True, text=True, timeout=deadline_after(60))
        return r.stdout == "200"

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.cam.proc.pid))

    def everything_works_again(self):
        """Port 86, the tunnelled stream and a preset save after a flood."""
        wait_until(self.snapshot_works, 30, "a snapshot after the flood")
        self.assertEqual("h264,1920,1080", probe("main"))
        self.assertEqual(["90 41 FF", "90 51 FF"], self.ctl.exchange("81 01 04 3F 01 07 FF", 2))
        self.assertIn("xpos", self.root.read("/usr/preset/007.ini"))
        self.assertFalse(any("accept error" in line for line in self.cam.lines))

    def test_flood_is_capped(self):
        # Under the cap: the oldest idle connections make room, a snapshot is
        # served while the flood stays, and the camera's descriptors stay few.
        base = self.descriptors()
        clients = flood(300)
        try:
            wait_until(self.snapshot_works, 30, "a snapshot during the flood")
            self.assertLess(self.descriptors(), base + 64 + 16)
        finally:
            for s in clients:
                s.close()
        def settled():
            # Closed, and no late connection of the flood still coming in.
            before = self.descriptors()
            time.sleep(0.5)
            return before <= base + 8 and self.descriptors() == before
        wait_until(settled, 30, "the flood's connections closed")
        self.everything_works_again()

    # UBSan's check of an object's dynamic type reads the object through a
    # pipe; with no descriptor free it cannot, and reports every virtual
    # call as an invalid vptr (no suppression helps: matching one needs
    # descriptors too).  So the UBSan build leaves this test out.
    @unittest.skipIf(SANITIZE == "address", "UBSan's type check needs free descriptors")
    def test_out_of_descriptors_pauses_accepting(self):
        # Out of descriptors: accepting pauses (one line), the server thread
        # does not spin, and everything works again once the flood is gone.
        pid = self.cam.proc.pid
        limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (self.descriptors() + 24, limits[1]))
        clients = flood(300)
        try:
            self.cam.wait_line("accept paused")
            # Run plus run-queue time: a spinning thread adds the whole
            # interval however busy the host is.
            began, before = time.monotonic(), sum(runnable_seconds(pid, "http_server").values())
            time.sleep(2)
            spent = sum(runnable_seconds(pid, "http_server").values()) - before
            self.assertLess(spent, 0.5 * (time.monotonic() - began), "the server thread spins")
        finally:
            for s in clients:
                s.close()
        resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)
        self.everything_works_again()
        # One line per episode, not one per pass: a descriptor freed during
        # the flood (an idle connection closed to make room) can end an
        # episode and start another, as it does in a slow instrumented build.
        paused = sum("accept paused" in line for line in self.cam.lines)
        self.assertGreaterEqual(paused, 1)
        self.assertLess(paused, 10)


if __name__ == "__main__":
    unittest.main()
