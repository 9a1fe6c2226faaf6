"""tools/ptzctl against the running ptzd, one case per verb, as a user runs
it beside tools/run: it plays the network service process on the SDK link
(its port 56678 is free here: ctest runs this in a private network
namespace), VISCA over IP as a controller, and starts the serial upgrade on
the RS-232 pty."""
import os
import subprocess
import sys
import unittest

from ptzbox import SOURCE_DIR, CameraTest, deadline_after, scaled, wait_until

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import ptzlink  # noqa: E402

PTZCTL = os.path.join(SOURCE_DIR, "tools", "ptzctl")
PAN_RIGHT = "81 01 06 01 05 05 02 03 FF"
STOP = "81 01 06 01 05 05 03 03 FF"
POWER_INQUIRY = "81 09 04 00 FF"
KEEP_ALIVE = bytes([0xFF, 0, 0, 0])  # the supervision loop's, to the service's port


def band(jpeg):
    """Grey bytes of rows 30-50% of a snapshot: only the scene lies there
    (the moving box, the marker and the frame counter do not)."""
    p = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", jpeg, "-vf",
                        "crop=iw:ih*0.2:0:ih*0.3,format=gray", "-f", "rawvideo", "-"],
                       capture_output=True, timeout=scaled(60))
    return p.stdout


def difference(a, b):
    """Mean absolute difference of two equal grey bands."""
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, len(a))


class PtzctlTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.peers = self.serial_ports()
        self.cam = self.start_ptzd("ca_qne")
        self.cam.wait_line("<IpcSdkRecvReady>:(", scaled(60))

    def run_ptzctl(self, *args, env=None):
        # ptzctl ends at the answer it waits for: its deadline is that of an
        # event, far past the usual case (a busy host answers late).  That
        # the camera answers within ptzctl's default 3 s is checked on the
        # camera's own clock: test_answers_come_within_ptzctls_default_wait.
        return subprocess.run([sys.executable, PTZCTL, "--timeout", str(deadline_after(30))] + list(args),
                              capture_output=True, text=True, timeout=deadline_after(180), env=env)

    def ptzctl(self, *args, ok=True):
        p = self.run_ptzctl(*args)
        if ok:
            self.assertEqual(0, p.returncode, p.stdout + p.stderr)
        return p.stdout

    def wait_port(self, mark, text):
        wait_until(lambda: any(text in line for line in self.cam.lines[mark:]), scaled(20), text)

    def test_help_names_every_verb(self):
        out = self.ptzctl("--help")
        for verb in ("port", "visca", "rtmp", "state", "upgrade"):
            self.assertIn(verb, out)

    def test_state(self):
        out = self.ptzctl("state")
        self.assertRegex(out, r"model: .+ \(code \d+")
        self.assertIn("frame rates offered: 1, 2, 4", out)
        self.assertIn("network link:", out)
        self.assertIn("tracking debug output: off", out)
        self.assertIn("RTMP channel 4:", out)

    def test_answers_come_within_ptzctls_default_wait(self):
        # The requests whose answers ptzctl's verbs wait for, 3 s by default.
        # The supervision loop sends a keep-alive to the service's port every
        # 40 passes (at least 4 s apart), on the socket the answers come to:
        # an answer behind the third keep-alive after its request came more
        # than 8 s late.  The socket keeps the camera's order however late
        # the test reads it, and a busy host makes keep-alives rarer, never
        # more frequent.
        cases = [
            ("model (state)", bytes([70]), lambda d: ptzlink.parse_model(d) is not None),
            ("frame rates (state)", bytes([56]), lambda d: ptzlink.parse_capability(d) is not None),
            ("link state (state)", ptzlink.etc_control(24),
             lambda d: (ptzlink.parse_state_report(d) or (None,))[0] == 8),
            ("power inquiry (visca)", ptzlink.visca_tunnel(bytes.fromhex(POWER_INQUIRY)),
             lambda d: d[:1] == b"j" and d[2:2 + d[1]] == bytes.fromhex("90 50 02 ff")),
            ("position inquiry (position)", ptzlink.visca_tunnel(bytes.fromhex("81 09 0E 12 FF")),
             lambda d: d[:1] == b"j" and d[2:4] == bytes.fromhex("90 50")),
            ("pair block (rtmp show)", ptzlink.pair_request(0), lambda d: len(d) >= 258 and d[:2] == bytes([139, 0])),
            ("long URL (rtmp show)", ptzlink.long_url_record(6, 1), lambda d: ptzlink.parse_long_url(d) is not None),
        ]
        link = ptzlink.Link()
        self.addCleanup(link.close)
        for what, request, match in cases:
            with self.subTest(request=what):
                link.drain()
                link.send(request)
                keep_alives = 0
                while True:
                    got = link.wait(lambda d: d == KEEP_ALIVE or match(d), deadline_after(30))
                    self.assertIsNotNone(got, "no answer to the %s request" % what)
                    if got != KEEP_ALIVE:
                        break
                    keep_alives += 1
                    self.assertLess(keep_alives, 3, "the %s request's answer came behind three keep-alives" % what)

    def test_visca_through_the_sdk_tunnel(self):
        self.assertEqual("90 50 02 ff", self.ptzctl("visca", POWER_INQUIRY).strip())
        out = self.ptzctl("visca", "81", "01", "06", "01", "05", "05", "03", "03", "FF")
        self.assertIn("90 51 ff", out)
        bad = subprocess.run([sys.executable, PTZCTL, "visca", "01", "02", "FF"], capture_output=True, text=True)
        self.assertNotEqual(0, bad.returncode)
        self.assertIn("starts with 8x", bad.stderr)

    def test_visca_over_ip_udp_and_tcp(self):
        mark = len(self.cam.lines)
        self.ptzctl("port", "udp", "5678")
        self.wait_port(mark, "NetSeriThreadEntry enable=1 protocol=1 ip 00000000 port 5678")
        out = wait_until(lambda: "90 51 ff" in self.ptzctl("visca", "--ip", "5678", PAN_RIGHT, ok=False) and
                         self.ptzctl("visca", "--ip", "5678", STOP), scaled(10), "a UDP answer")
        self.assertEqual(["90 41 ff", "90 51 ff"], out.strip().split("\n"))

        mark = len(self.cam.lines)
        self.ptzctl("port", "tcp-server", "5679")
        self.wait_port(mark, "NetSeriThreadEntry enable=1 protocol=0 ip 00000000 port 5679")
        out = wait_until(lambda: self.ptzctl("visca", "--ip", "5679", "--tcp", POWER_INQUIRY, ok=False).strip() or None,
                         scaled(10), "a TCP answer")
        self.assertEqual("90 50 02 ff", out)

        mark = len(self.cam.lines)
        self.ptzctl("port", "close")
        self.wait_port(mark, "NetSeriThreadEntry enable=0")

    def test_rtmp_set_show_and_clear(self):
        url = "rtmp://127.0.0.1:1935/live/cam"
        out = self.ptzctl("rtmp", "set", "2", url, "--source", "1")
        self.assertIn("channel 2: enabled, source 1", out)
        self.assertIn("URL " + url, out)
        long_url = "rtmp://127.0.0.1/live/" + "k" * 200
        out = self.ptzctl("rtmp", "set", "3", long_url)
        self.assertIn("URL " + long_url, out)
        out = self.ptzctl("rtmp", "show")
        self.assertIn("channel 1: disabled", out)
        self.assertIn("URL " + url, out)
        out = self.ptzctl("rtmp", "clear", "2")
        self.assertIn("channel 2: disabled", out)
        self.assertIn("URL (none)", out)

    def snapshot(self, name):
        path = self.root.file("/%s.jpg" % name)
        wait_until(lambda: subprocess.run(["curl", "-sf", "-o", path, "http://127.0.0.1:86/snapshot"],
                                          timeout=scaled(60)).returncode == 0, scaled(30), "a snapshot")
        return band(path)

    def test_the_picture_follows_the_head_and_a_preset_brings_its_view_back(self):
        self.ptzctl("visca", "81 01 04 3F 01 05 FF")  # store preset 5 at home
        saved = self.snapshot("saved")
        # Pan to 100 units right of the centre (position code 0x90): 1000
        # steps, 320 scene pixels.  The scene's grey ramp repeats every 256
        # pixels, so a view is compared where the head arrived, a quarter
        # period on; a running move stopped wherever it was could show the
        # home view's grey band again one period on.
        self.ptzctl("visca", "81 01 06 02 18 14 00 00 09 00 00 00 00 00 FF")
        wait_until(lambda: self.ptzctl("visca", "81 09 06 12 FF").startswith("90 50 00 00 09 00 "), scaled(20),
                   "the head at its target")
        wait_until(lambda: difference(saved, self.snapshot("moved")) > 5, scaled(20), "the view moved")
        self.ptzctl("--timeout", str(scaled(60)), "visca", "81 01 04 3F 02 05 FF")  # recall: done on arrival
        # The pictures reach the snapshot encoder a few frames after the head
        # arrives (seconds on a busy host): the saved view comes back.
        recalled = wait_until(lambda: (lambda band: difference(saved, band) < 1.0 and band)(self.snapshot("recalled")),
                              scaled(20), "the saved view back")
        self.assertEqual(len(saved), len(recalled))

    def test_upgrade_starts_the_ymodem_receive(self):
        # ptzctl returns once the camera's receiver polls for the first
        # block ('C'); a port nobody answers on says so.
        out = self.ptzctl("upgrade", self.peers["ttyAMA3"])
        self.assertIn("waits for a YMODEM upload", out)
        silent = self.ptzctl("--timeout", "1", "upgrade", self.peers["ttyAMA1"], ok=False)
        self.assertIn("did not start its YMODEM receive", silent)

    def test_upgrade_without_the_cameras_root_does_not_claim_success(self):
        # The port under a name outside the root's sim/ folder, no --root and
        # no $PTZ_ROOT: ptzctl cannot read the camera's command log, so after
        # a whole transfer it says that the outcome is unknown, with a status
        # of its own.  (The camera refuses this upload: it holds no key.)
        port = os.path.join(self.root.path, "rs232")
        os.symlink(self.peers["ttyAMA3"], port)
        upload = self.root.file("/upload.bin")
        with open(upload, "wb") as f:
            f.write(os.urandom(3000))
        env = {k: v for k, v in os.environ.items() if k != "PTZ_ROOT"}
        p = self.run_ptzctl("upgrade", port, upload, env=env)
        self.assertEqual(3, p.returncode, p.stdout + p.stderr)
        self.assertIn("whether the camera took the upload is unknown", p.stderr)
        self.assertNotIn("took the upload:", p.stdout)


if __name__ == "__main__":
    unittest.main()
