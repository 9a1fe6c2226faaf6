"""The RTMP push channels of the running ptzd against the server of the
field: a python peer stands in for the network service process and sets
channel 0 with the SDK link's pair command (138); nginx with its RTMP module
records what ptzd publishes, and the recording must ffprobe as the camera's
stream 0 (h264 1920x1080) with AAC audio.  Stopping nginx and starting it
again must give the channel's state reports (not connected, connected).

RTMPS: ptzd writes the TLS tunnel's configuration and starts stunnel4 as the
tunnel; a second stunnel4 serves TLS in front of nginx.  The tunnel verifies
the server against the CA in /ipc/stunnel-ca.pem: a server certificate of
another CA gets no connection, one the CA signed does."""
import json
import os
import socket
import statistics
import struct
import subprocess
import time
import unittest

from ptzbox import CameraTest, Process, deadline_after, wait_until
from test_rtmp_push import NGINX_MODULE, start_nginx, listening

LINK = ("127.0.0.1", 56324)
PEER_PORT = 56678


def streams(path):
    """The streams of a recording by kind, once it has video."""
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    found = {s["codec_type"]: s for s in json.loads(out.stdout).get("streams", [])}
    return found if "video" in found else None


def pair_block(enable, url, source):
    """The 256-byte pair block with channel A set and channel B disabled."""
    a = bytes([enable, len(url)]) + url.encode() + bytes(125 - len(url)) + bytes([source])
    return a + bytes(128)


def state_report(channel, status):
    return bytes([ord("E"), 5, 29, 1, channel, status, 0])


class RtmpChannelsTest(CameraTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(NGINX_MODULE):
            self.skipTest("nginx RTMP module not installed")
        self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.peer.bind(("127.0.0.1", PEER_PORT))
        self.requester = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.requester.bind(("127.0.0.1", 0))
        for s in (self.peer, self.requester):
            self.addCleanup(s.close)
        self.work = os.path.join(self.root.path, "server")
        os.makedirs(self.work)

    def run_process(self, argv):
        p = Process(argv, dict(os.environ), self.work)
        self.procs.append(p)
        return p

    def wait_report(self, report, timeout):
        """Waits for the state report among the datagrams of the service's port."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.peer.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                if self.peer.recv(70000) == report:
                    return True
            except socket.timeout:
                pass
        return False

    def reports_so_far(self):
        """The datagrams that reached the service's port and were not read yet."""
        out = []
        self.peer.setblocking(False)
        try:
            while True:
                out.append(self.peer.recv(70000))
        except BlockingIOError:
            return out
        finally:
            self.peer.setblocking(True)

    def wait_attempts(self, cam, failed, count, since):
        """Places (in the console) of the first count lines with failed after
        since, once they came.  The wait ends early when more than six
        heartbeat lines pass after one of them without the next (a retry
        ten times too slow)."""
        def places():
            out = [since]
            while (at := cam.place(failed, out[-1])) is not None:
                out.append(at)
            return out[1:]

        def done():
            found = places()
            return len(found) >= count or (found and cam.heartbeats(since=found[-1]) > 6)
        wait_until(done, 60, "%d lines with %r" % (count, failed))
        found = places()
        self.assertGreaterEqual(len(found), count, "no retry; ptzd:\n%s" % cam.output()[-3000:])
        return found[:count]

    def start_camera_with(self, url):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("<IpcSdkRecvReady>:(", timeout=60)
        self.requester.sendto(bytes([138, 0]) + pair_block(1, url, 1), LINK)
        return cam

    def check_recording(self, path, cam):
        """The recording holds the camera's stream 0 and its AAC audio."""
        def complete():
            return streams(path) if os.path.exists(path) and os.path.getsize(path) > 200000 else None

        try:
            found = wait_until(complete, timeout=60, what="recorded video")
        except AssertionError:
            self.fail("%s: no video; ptzd:\n%s" % (path, cam.output()[-4000:]))
        video = found["video"]
        self.assertEqual((video["codec_name"], video["width"], video["height"]), ("h264", 1920, 1080))
        self.assertIn("audio", found, "%s: no audio; ptzd:\n%s" % (path, cam.output()[-4000:]))
        self.assertEqual("aac", found["audio"]["codec_name"])
        self.assertGreater(int(found["audio"]["sample_rate"]), 0)

    def test_channel_publishes_and_reconnects_after_the_server_returns(self):
        nginx = start_nginx(self.run_process, self.work)
        cam = self.start_camera_with("rtmp://127.0.0.1:1935/live/cam")
        self.assertTrue(self.wait_report(state_report(0, 1), deadline_after(30)), cam.output()[-3000:])
        self.check_recording(os.path.join(self.work, "rec", "cam.flv"), cam)
        saved = self.root.read("/ipc/morvant_param", "rb")
        self.assertEqual(1072, len(saved))
        self.assertEqual(b"rtmp://127.0.0.1:1935/live/cam\0", saved[8:8 + 31])

        # The link's keep-alives (one every few seconds) pile up in the
        # port's buffer while nothing reads it; on a slow run they fill it
        # and the report below would be lost.  What came so far goes: the
        # report must follow the stop.
        self.reports_so_far()
        since = cam.mark()
        nginx.stop()
        self.assertTrue(self.wait_report(state_report(0, 0), deadline_after(30)), cam.output()[-3000:])
        # A failed attempt is retried every 5 s: one or two supervision
        # heartbeat lines (40 passes, at least 4 s apart) between one failure
        # and the next in the console, by the median of three.
        failures = self.wait_attempts(cam, "simple handshake failed.", 4, since)
        between = [cam.heartbeats(a, b) for a, b in zip(failures, failures[1:])]
        self.assertLessEqual(statistics.median(between), 2, between)
        os.remove(os.path.join(self.work, "rec", "cam.flv"))
        self.reports_so_far()  # as above: the report must follow the return
        start_nginx(self.run_process, self.work)
        self.assertTrue(self.wait_report(state_report(0, 1), deadline_after(20)), cam.output()[-3000:])
        self.check_recording(os.path.join(self.work, "rec", "cam.flv"), cam)

    def make_certificates(self):
        """A CA with a server certificate for localhost, and a second,
        self-signed certificate for localhost that the CA did not sign."""
        d = self.work

        def ssl(*args):
            subprocess.run(["openssl"] + list(args), check=True, cwd=d, capture_output=True)

        ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=test camera CA")
        ssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("subjectAltName=DNS:localhost\n")
        ssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
        ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rogue.key", "-out", "rogue.pem",
            "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost")

    def start_tls_server(self, name):
        conf = os.path.join(self.work, "server-%s.conf" % name)
        with open(conf, "w") as f:
            f.write("foreground = yes\npid =\n[rtmps]\naccept = 127.0.0.1:8443\nconnect = 127.0.0.1:1935\n"
                    "cert = %s/%s.pem\nkey = %s/%s.key\n" % (self.work, name, self.work, name))
        p = self.run_process(["stunnel4", conf])
        wait_until(lambda: listening(8443), what="TLS server listening")
        return p

    def test_rtmps_channel_publishes_only_to_a_server_the_ca_signed(self):
        self.make_certificates()
        os.makedirs(self.root.file("/ipc"), exist_ok=True)
        with open(self.root.file("/ipc/stunnel"), "w"):
            pass
        with open(os.path.join(self.work, "ca.pem")) as src, open(self.root.file("/ipc/stunnel-ca.pem"), "w") as dst:
            dst.write(src.read())
        start_nginx(self.run_process, self.work)
        rogue = self.start_tls_server("rogue")
        cam = self.start_camera_with("rtmps://localhost:8443/live/sec")
        wait_until(lambda: listening(12531), what="the camera's tunnel listening")
        conf = self.root.read("/var/stunnel.conf")
        self.assertIn("connect = localhost:8443 \n", conf)
        self.assertIn("verifyChain = yes \n", conf)
        self.assertIn("checkHost = localhost \n", conf)
        # Two connect attempts against the certificate the CA did not sign,
        # each refused by the tunnel: no connection came before the second
        # refusal.
        self.wait_attempts(cam, "rtmps: channel 0, the tunnel closed the connection", 2, 0)
        self.assertEqual(0, self.reports_so_far().count(state_report(0, 1)), "connected before the second refusal")
        self.assertFalse(os.path.exists(os.path.join(self.work, "rec", "sec.flv")))

        rogue.stop()
        self.start_tls_server("server")
        self.assertTrue(self.wait_report(state_report(0, 1), deadline_after(20)), cam.output()[-3000:])
        self.check_recording(os.path.join(self.work, "rec", "sec.flv"), cam)
        self.assertIn("killall -9 stunnel", self.root.commands())
        self.assertIn("/ipc/stunnel /var/stunnel.conf", self.root.commands())

    def test_rtmps_without_a_ca_file_says_why_and_connects_once_the_file_comes(self):
        self.make_certificates()
        os.makedirs(self.root.file("/ipc"), exist_ok=True)
        with open(self.root.file("/ipc/stunnel"), "w"):
            pass
        start_nginx(self.run_process, self.work)
        self.start_tls_server("server")
        cam = self.start_camera_with("rtmps://localhost:8443/live/sec")
        wait_until(lambda: listening(12531), what="the camera's tunnel listening")
        self.assertIn("CAfile = /etc/ssl/certs/ca-certificates.crt \n", self.root.read("/var/stunnel.conf"))
        cam.wait_line("the tunnel verifies servers against the system's CA bundle", timeout=30)
        # The test CA is not among the system's: the tunnel refuses the
        # server, and the camera says why.
        def reasons():
            return [line for line in cam.lines if "the tunnel closed the connection: " in line and "LOG" in line]
        why = wait_until(reasons, 60, "the tunnel's reason")[-1]
        self.assertRegex(why, r"LOG[34]\[.*(certificate|CERT|verif)")
        # The camera's CA file comes: the tunnel restarts with it.
        with open(os.path.join(self.work, "ca.pem")) as src, open(self.root.file("/ipc/stunnel-ca.pem"), "w") as dst:
            dst.write(src.read())
        self.assertTrue(self.wait_report(state_report(0, 1), deadline_after(40)), cam.output()[-3000:])
        self.assertIn("CAfile = /ipc/stunnel-ca.pem \n", self.root.read("/var/stunnel.conf"))
        self.check_recording(os.path.join(self.work, "rec", "sec.flv"), cam)


if __name__ == "__main__":
    unittest.main()
