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
import time
import unittest

from ptzbox import SANITIZE, CameraTest, scaled, wait_until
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
                       capture_output=True, text=True, timeout=scaled(60))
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
        self.get.settimeout(10)
        self.pending = self.read_until(b"\r\n\r\n")

    def read_until(self, end):
        data = b""
        while end not in data:
            chunk = self.get.recv(4096)
            if not chunk:
                raise AssertionError("connection closed after %r" % data)
            data += chunk
        return data

    def request(self, method, cseq, path):
        text = "%s rtsp://127.0.0.1:86/%s RTSP/1.0\r\nCSeq: %d\r\n\r\n" % (method, path, cseq)
        self.post.sendall(base64.b64encode(text.encode()))
        reply = self.read_until(b"\r\n\r\n")
        head, _, body = reply.partition(b"\r\n\r\n")
        m = re.search(rb"Content-length: (\d+)", head)
        while m and len(body) < int(m.group(1)):
            body += self.get.recv(4096)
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
        _, err = p.communicate(timeout=scaled(120))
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
        p.wait(timeout=60)

    def describe(self, cookie):
        t = RawTunnel("main", cookie)
        try:
            self.assertEqual("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n",
                             t.pending.decode())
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
                           capture_output=True, timeout=scaled(60))
        self.assertEqual(0, r.returncode)
        size = os.path.getsize(jpeg)
        self.assertEqual(b"HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-length: %d\r\n\r\n" % size,
                         r.stdout)
        with open(jpeg, "rb") as f:
            self.assertEqual(b"\xff\xd8", f.read(2))
        d = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                            "-of", "csv=p=0", jpeg], capture_output=True, text=True, timeout=scaled(60))
        self.assertEqual(("mjpeg,1920,1080", ""), (d.stdout.strip(), d.stderr))
        # MJPEG has no source in this camera: closed at once, nothing sent.
        for path in ("snap.jpg", "snap02.jpg"):
            r = subprocess.run(["curl", "-s", "http://127.0.0.1:86/" + path], capture_output=True, timeout=scaled(60))
            self.assertEqual((52, b""), (r.returncode, r.stdout), path)
        # A request the server does not serve gets no answer; the connection
        # stays open.
        s = socket.create_connection(("127.0.0.1", 86))
        s.sendall(b"PUT /main HTTP/1.0\r\nHost: cam\r\n\r\n")
        s.settimeout(1.5)
        with self.assertRaises(socket.timeout):
            s.recv(100)
        s.close()

    def test_four_players_at_once_and_a_client_that_stops_reading_is_dropped(self):
        stuck = RawTunnel("main", "stuck")
        self.addCleanup(stuck.close)
        for cseq, method in enumerate(("OPTIONS", "SETUP", "PLAY"), 1):
            stuck.request(method, cseq, "main")
        # The players take the frames without decoding them: four 1080p
        # decoders would need CPUs that a busy host does not have, fall
        # behind and be dropped as slow readers, which is not what this
        # test is about.
        players = [player("main", "-t", "30", decode=False) for _ in range(4)]
        errs = [p.communicate(timeout=scaled(180))[1] for p in players]
        self.cam.wait_line("dropped", timeout=10)
        frames = [frames_of(e) for e in errs]
        for p, e in zip(players, errs):
            self.assertEqual(0, p.returncode, e[-2000:])
            self.assertNotIn("missed", e)
        # All four decoded about the same 30 s of video: none was held up.
        # (A sanitizer build's camera encodes fewer frames a second.)
        self.assertGreater(min(frames), 100 / scaled(1), frames)
        self.assertGreater(min(frames), 0.9 * max(frames), frames)


def thread_cpu_seconds(pid, name):
    """CPU time (user + system) of the thread of pid with that name."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() != name:
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except FileNotFoundError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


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
                           capture_output=True, text=True, timeout=scaled(60))
        return r.stdout == "200"

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.cam.proc.pid))

    def everything_works_again(self):
        """Port 86, the tunnelled stream and a preset save after a flood."""
        wait_until(self.snapshot_works, scaled(30), "a snapshot after the flood")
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
            wait_until(self.snapshot_works, scaled(30), "a snapshot during the flood")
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
            self.cam.wait_line("accept paused", timeout=scaled(20))
            cpu = thread_cpu_seconds(pid, "http_server")
            time.sleep(2)
            self.assertLess(thread_cpu_seconds(pid, "http_server") - cpu, 0.5)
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
