"""VISCA over IP on the running ptzd: a python3 peer plays the network service
process (it enables the control port with SDK command 144 on 127.0.0.1:56324)
and the VISCA controllers (UDP, TCP clients, and a TCP server for client
mode).  The camera service in ptzd answers every frame.  ctest runs this in a
private network namespace, so the fixed ports are this test's own."""
import socket
import struct
import time
import unittest

from ptzbox import CameraTest, deadline_after, wait_until

LINK = ("127.0.0.1", 56324)
PEER_PORT = 56678
PORT = 5678
STOP = bytes([0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF])  # pan/tilt stop
UP = bytes([0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x01, 0xFF])    # tilt up
POWER_ON = bytes([0x81, 0x01, 0x04, 0x00, 0x02, 0xFF])
POWER_INQUIRY = bytes([0x81, 0x09, 0x04, 0x00, 0xFF])


def read_frames(sock, count):
    """count VISCA replies (each ends with 0xFF) from a stream socket,
    waiting an event's deadline for them."""
    sock.settimeout(deadline_after(5.0))
    data = b""
    while data.count(b"\xff") < count:
        chunk = sock.recv(512)
        if not chunk:
            break
        data += chunk
    return data


def replies(data):
    """The reply bodies of the camera's answer with the reply header (0x80 +
    16 x camera address) checked on each: ["41", "51"] for ACK and done."""
    frames = [f for f in data.split(b"\xff") if f]
    assert data.endswith(b"\xff"), data.hex(" ")
    assert all(f[0] == frames[0][0] and f[0] & 0x8F == 0x80 for f in frames), data.hex(" ")
    return [f[1:].hex() for f in frames]


class NetSeriTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.service = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.service.bind(("127.0.0.1", PEER_PORT))
        self.addCleanup(self.service.close)
        self.cam = self.start_ptzd("ca_qne")
        self.cam.wait_line("<IpcSdkRecvReady>:(", 60)

    def configure(self, enable, udp, tcp_type, address, port):
        """Command 144, then the port thread's line for these settings."""
        mark = len(self.cam.lines)
        self.service.sendto(bytes([144]) + struct.pack("<5i", enable, udp, tcp_type, address, port), LINK)
        want = "NetSeriThreadEntry enable=%d protocol=%d ip %08x port %d" % (enable, udp, address, port)
        wait_until(lambda: any(want in line for line in self.cam.lines[mark:]), 20, want)

    def tcp_client(self):
        def attempt():
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                s.connect(("127.0.0.1", PORT))
                return s
            except OSError:
                s.close()
                return None
        s = wait_until(attempt, 10, "the TCP port listening")
        self.addCleanup(s.close)
        return s

    def test_udp_frame_gets_ack_and_completion_in_one_datagram(self):
        self.configure(1, 1, 0, 0, PORT)
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(c.close)

        # The port is bound after the settings line: a datagram sent before
        # is lost, so the stop goes again every half second until one is
        # answered.  Answers to the earlier tries may still come; the
        # answer to an inquiry behind them ends them.
        def answered():
            c.sendto(STOP, ("127.0.0.1", PORT))
            c.settimeout(0.5)
            try:
                return c.recvfrom(512)[0]
            except socket.timeout:
                return None
        self.assertEqual(["41", "51"], replies(wait_until(answered, 20, "an answer over UDP")))
        c.settimeout(deadline_after(5.0))
        c.sendto(POWER_INQUIRY, ("127.0.0.1", PORT))
        while True:
            got = replies(c.recvfrom(512)[0])
            if got != ["41", "51"]:
                break
        self.assertRegex(got[0], r"^50")
        # A prefix before the frame is skipped; the answer is the bare reply.
        c.sendto(b"\x01\x00" + UP, ("127.0.0.1", PORT))
        self.assertEqual(["41", "51"], replies(c.recvfrom(512)[0]))
        c.sendto(STOP, ("127.0.0.1", PORT))
        self.assertEqual(["41", "51"], replies(c.recvfrom(512)[0]))
        # Power on, with and without the prefix: camera 1 answers both
        # replies in one datagram.
        for prefix in (b"", b"\x01\x00"):
            c.sendto(prefix + POWER_ON, ("127.0.0.1", PORT))
            self.assertEqual(bytes.fromhex("90 41 FF 90 51 FF"), c.recvfrom(512)[0])

    def test_tcp_split_and_coalesced_frames_and_the_ninth_client(self):
        self.configure(1, 0, 1, 0, PORT)
        c = self.tcp_client()
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        other = self.tcp_client()
        # One frame in two segments.  The port serves every readable client
        # in a pass: once another client's frame sent after the first part
        # is answered, the first part has been read alone.
        c.send(UP[:4])
        other.send(STOP)
        self.assertEqual(["41", "51"], replies(read_frames(other, 2)))
        c.send(UP[4:])
        self.assertEqual(["41", "51"], replies(read_frames(c, 2)))
        # Two frames in one segment: both answered, in order (a command,
        # then an inquiry, which tells the answers apart).
        c.send(STOP + POWER_INQUIRY)
        got = replies(read_frames(c, 3))
        self.assertEqual(["41", "51"], got[:2])
        self.assertRegex(got[2], r"^50")
        # Eight clients are served; the ninth is closed at once.
        others = [self.tcp_client() for _ in range(6)]
        for s in others:
            s.send(STOP)
            self.assertEqual(["41", "51"], replies(read_frames(s, 2)))
        ninth = self.tcp_client()
        ninth.settimeout(deadline_after(5.0))
        self.assertEqual(b"", ninth.recv(16))

    def test_garbage_holds_the_port_for_one_wait_and_syntax_errors_are_answered(self):
        self.configure(1, 0, 1, 0, PORT)
        hostile = self.tcp_client()
        polite = self.tcp_client()
        polite.send(STOP)
        self.assertEqual(["41", "51"], replies(read_frames(polite, 2)))
        # A frame the camera cannot read gets its syntax error at once.  The
        # port waits for an answer one second on the camera's clock and
        # sends nothing after that wait, so an answer that comes at all came
        # within it, however long a busy host takes to deliver it.
        polite.send(bytes([0x81, 0x05, 0xFF]))
        got = replies(read_frames(polite, 1))
        self.assertRegex(got[0], r"^6[0-9a-f]02$")
        # 64 frames the camera never answers in one 128-byte segment: the
        # other controller waits for one of them, not for 64 s.  Both
        # segments are in the port's sockets before it looks (loopback TCP
        # delivers at once), and it serves the clients in the order they
        # came, so the hostile one goes first; the camera's line after its
        # one wait is printed before the polite one is served.  The wait
        # counts in heartbeat lines (at least 4 s apart), which a busy host
        # does not multiply: one at most, where 64 waits would show 15.
        hostile.send(bytes([0x81, 0xFF]) * 64)
        polite.send(STOP)
        since = self.cam.mark()
        self.assertEqual(["41", "51"], replies(read_frames(polite, 2)))
        line = self.cam.wait_line("request unanswered, 63 more of the segment dropped")
        self.assertLessEqual(self.cam.heartbeats(since, self.cam.lines.index(line)), 1)

    def test_client_mode_connects_to_the_controller(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", PORT))
        listener.listen(1)
        listener.settimeout(deadline_after(20.0))
        self.addCleanup(listener.close)
        self.configure(1, 0, 0, 0x7F000001, PORT)
        conn, _ = listener.accept()
        self.addCleanup(conn.close)
        conn.send(STOP)
        self.assertEqual(["41", "51"], replies(read_frames(conn, 2)))

    def test_sdk_tunnel_frame_is_answered_to_the_service(self):
        self.service.sendto(bytes([53, len(STOP) + 2, 0, 1]) + STOP, LINK)
        self.service.settimeout(deadline_after(10.0))
        deadline = time.monotonic() + deadline_after(10.0)
        while time.monotonic() < deadline:
            d = self.service.recv(2048)
            if d[:1] == b"j":
                self.assertEqual(6, d[1])
                self.assertEqual(["41", "51"], replies(d[2:]))
                return
        self.fail("no tunnel reply")


if __name__ == "__main__":
    unittest.main()
