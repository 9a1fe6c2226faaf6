"""The SDK link of the running ptzd, driven by a python3 peer standing in for
the network service process: it listens on 127.0.0.1:56678 and 45678, sends
requests to 56324, and reads the SDK stream ring (System V key 210007) as the
service does.  ctest runs this in a private network and IPC namespace, so the
fixed ports and key are this test's own."""
import ctypes
import os
import socket
import struct
import time
import unittest

from ndi_ring import RingView, libc
from ptzbox import CameraTest, deadline_after, wait_until

LINK = ("127.0.0.1", 56324)
PEER_PORT = 56678
TAGGED_PORT = 45678
SDK_KEY = 210007
SDK_SIZE = 0x400000
FULL = "PANIC: H26x Stream share Mem Ring Buffer Full"
KEEP_ALIVE = b"\xff\x00\x00\x00"
STREAMS = (0, 1, 2)  # the encoder streams of the camera's default set-up


def udp(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    return s


def link_bound():
    """ptzd's link socket is bound (seen in this namespace's UDP table)."""
    with open("/proc/net/udp") as f:
        return any(line.split()[1] == "0100007F:%04X" % LINK[1] for line in list(f)[1:])


def receive(sock, timeout=None):
    """The next datagram, or None after timeout seconds (a test that expects
    none names them; by default, an event's deadline)."""
    sock.settimeout(deadline_after(5.0) if timeout is None else timeout)
    try:
        return sock.recv(70000)
    except socket.timeout:
        return None


def waiting(sock):
    """The datagrams that wait on sock, taken without waiting."""
    sock.setblocking(False)
    out = []
    while True:
        try:
            out.append(sock.recv(70000))
        except BlockingIOError:
            return out


class SdkRing(RingView):
    """The SDK stream ring seen by its only reader."""

    def __init__(self):
        self.id = libc.shmget(SDK_KEY, 0, 0)
        if self.id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.attach(self.id)
        self.capacity = SDK_SIZE - 8

    def close(self):
        libc.shmdt(self.addr)

    def take(self, upto=None):
        """Every packet waiting (up to the write offset upto, when given), in
        order, as (kind, stream, key, pts, length); the read offset moves
        past them."""
        out = []
        w, r = self.offsets()
        if upto is not None:
            w = upto
        while r != w:
            (length,) = struct.unpack("<i", self.read(r, 4))
            head = self.read((r + 4) % self.capacity, 12)
            out.append((chr(head[0]), head[1], head[2], struct.unpack_from("<Q", head, 4)[0], length))
            r = (r + 4 + length) % self.capacity
        self.set_read(r)
        return out


class SdkLinkTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.peer = udp(PEER_PORT)
        self.tagged = udp(TAGGED_PORT)
        self.requester = udp()
        for s in (self.peer, self.tagged, self.requester):
            self.addCleanup(s.close)

    def send(self, data):
        self.requester.sendto(bytes(data), LINK)

    def from_peer(self, timeout=None):
        """The next datagram on the service's port that is not a keep-alive
        or an audio datagram (None after timeout seconds, by default an
        event's deadline)."""
        deadline = time.monotonic() + (deadline_after(5.0) if timeout is None else timeout)
        while True:
            d = receive(self.peer, max(0.05, deadline - time.monotonic()))
            if d is None or not (d[:1] == b"$" or d == KEEP_ALIVE):
                return d

    def start_camera(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("<IpcSdkInit>:(")
        return cam

    def test_requests_held_until_ready_then_answered_and_states_reported(self):
        cam = self.start_camera()
        # Sent as soon as the link's port is bound, about 2 s before the
        # camera is ready: held, then executed (not lost).
        wait_until(link_bound, 10, "the link's port bound")
        self.send([38])
        answer = receive(self.requester)
        self.assertEqual(bytes([38]) + bytes(4100), answer)
        cam.wait_line("<IpcSdkRecvReady>:(")
        reports = [self.from_peer() for _ in range(4)]
        self.assertEqual([b"E\x02\x08\x00", b"E\x04\x18\x01\x01\x00", b"E\x04\x11\x03\x00\x00",
                          b"E\x04\x16\x03\x00\x00"], reports)
        self.assertIn("/ipc/qelt&", self.root.commands())
        # The keep-alive comes about every 4 s: one with each heartbeat line
        # of the supervision loop (40 passes, at least 4 s apart), counted on
        # the camera's passes, which a busy host slows down as it slows the
        # camera.  Each is sent in its pass before the line is printed.
        waiting(self.peer)
        mark = cam.mark()
        keepalives = 0

        def three_heartbeats():
            nonlocal keepalives
            keepalives += waiting(self.peer).count(KEEP_ALIVE)
            return cam.heartbeats(mark) >= 3

        wait_until(three_heartbeats, 12, "three heartbeat lines")
        beats = cam.heartbeats(mark)
        keepalives += waiting(self.peer).count(KEEP_ALIVE)
        self.assertGreaterEqual(keepalives, beats)
        # Not more often either: one more may belong to a line read before
        # the mark, one to a line printed but not read yet.
        self.assertLessEqual(keepalives, cam.heartbeats(mark) + 2)

    def test_commands_and_their_answers(self):
        cam = self.start_camera()
        cam.wait_line("<IpcSdkRecvReady>:(")
        for _ in range(4):
            self.from_peer()  # the reports at ready
        record = struct.pack("<4i", 14, 7, 0x11223344, 5) + b"abc"
        cases = [
            ("record 39", [39, 5], "requester", bytes([39, 5]) + bytes(28)),
            ("record 40", [40], "requester", bytes([40]) + bytes(28)),
            ("177/14, empty slot", [177] + list(record), "requester",
             bytes([177]) + struct.pack("<4i", 14, -1, 0x11223344, 5) + b"abc" + bytes(1028 - 19)),
            ("capability at the camera's 30 fps", [56], "peer",
             bytes([57, 1, 14, 1, 2, 4, 6, 8, 10, 12, 15, 16, 18, 20, 22, 25, 30])),
            ("debug state", [68, 0, 22, 3], "peer", b"E\x04\x16\x03\x00\x00"),
            ("debug toggled on", [68, 0, 6], None, None),
            ("debug state after the toggle", [68, 0, 22, 3], "peer", b"E\x04\x16\x03\x01\x00"),
            ("RTMP channel 1 state", [68, 0, 29, 1, 1], "peer", b"E\x05\x1d\x01\x01\x02\x00"),
            ("tracking state", [68, 0, 17, 3], "peer", b"E\x04\x11\x03\x00\x00"),
            ("face size of the camera's block", [68, 0, 23, 3], "peer", b"E\x05\x17\x03\x00\x00\x00"),
            ("report 30", [68, 0, 30, 3], "peer", b"E\x04\x1e\x03\x00\x00"),
            ("stream 4 enable changes nothing", [2, 4], None, None),
            ("tunnel frame without a VISCA header", [53, 6, 0, 1, 0x01, 0x02, 0x03, 0xFF], None, None),
            ("tunnel with a length beyond the datagram", [53, 200, 0, 1, 0x81], None, None),
        ]
        for name, request, where, want in cases:
            with self.subTest(name):
                self.send(request)
                if where == "requester":
                    self.assertEqual(want, receive(self.requester))
                elif where == "peer":
                    self.assertEqual(want, self.from_peer())
        # Nothing else came back: the last request answered above orders the
        # ones without an answer before it.
        self.send([40])
        self.assertEqual(bytes([40]) + bytes(28), receive(self.requester))
        self.assertIsNone(self.from_peer(0.3))
        self.assertIsNone(receive(self.tagged, 0.1))
        self.assertIn("command 53 (VISCA tunnel) of 5 bytes dropped", cam.output())

    def test_stream_ring_takes_enabled_streams_and_resumes_at_a_key_frame(self):
        cam = self.start_camera()
        cam.wait_line("<IpcSdkRecvReady>:(")
        ring = SdkRing()
        self.addCleanup(ring.close)
        # The camera encodes its streams, but no frame goes into the ring
        # before the service enables a stream.  A stream's first key frame
        # leaves its parameter sets in /var/SPS_CH<n> on its way to the ring,
        # and the encoder thread hands over one frame at a time: once every
        # stream's file is there, the frames that wrote the others have gone
        # all the way.
        wait_until(lambda: all(os.path.exists(self.root.file("/var/SPS_CH%d" % n)) for n in STREAMS), 20,
                   "a key frame of every stream")
        self.assertEqual([], ring.take())

        # Stream 0 alone goes in once enabled.  The encoder thread hands the
        # streams' frames over in turn, so by stream 0's tenth packet frames
        # of the others went by as well.
        self.send([2, 0])
        packets = []

        def packets_of_stream_0(count):
            packets.extend(ring.take())
            return sum(p[1] == 0 for p in packets) >= count

        wait_until(lambda: packets_of_stream_0(10), 20, "ten stream 0 packets")
        self.assertEqual({0}, {p[1] for p in packets})
        self.assertTrue(all(p[0] in "QU" for p in packets))

        # The reader stops; more streams fill the ring until a packet is
        # refused.  After the gap every stream goes on with a key frame.
        self.send([2, 1])
        self.send([2, 2])
        cam.wait_line(FULL, timeout=120)
        # Held full a while longer, so that every stream has met the full ring.
        time.sleep(1.5)
        refused = {int(l.split("ch=")[1].split()[0]) for l in cam.lines if "ShareMemory bigger" in l}
        self.assertTrue(refused)
        # Every packet up to the write offset of now was put before the drain;
        # a refused stream's first packet after it is the first it put after
        # its refusal, which must be a key frame.  The drain is awaited as an
        # event: a loaded machine may stall a stream for a while.
        boundary, _ = ring.offsets()
        ring.take(upto=boundary)
        after = []

        def every_refused_stream_again():
            after.extend(ring.take())
            return refused <= {p[1] for p in after}

        wait_until(every_refused_stream_again, 30, "a packet of every refused stream after the drain")
        for stream in refused:
            first = next(p for p in after if p[1] == stream)
            self.assertEqual(1, first[2], "stream %d: %s" % (stream, [p[:4] for p in after[:40]]))

        # Command 3 ends a stream.  The link takes its datagrams in turn, so
        # the answer to command 40 behind it marks where stream 0 has ended.
        # A stream 0 packet that the encoder thread was handing over then may
        # still come; none after the next packet, which that thread began
        # after the end (it hands over one packet at a time).  Stream 1 goes
        # on.
        self.send([3, 0])
        self.send([40])
        self.assertEqual(bytes([40]) + bytes(28), receive(self.requester))
        ring.take()
        after = []

        def stream_1_twice():
            after.extend(ring.take())
            return sum(p[1] == 1 for p in after) >= 2

        wait_until(stream_1_twice, 20, "two stream 1 packets after the end of stream 0")
        self.assertNotIn(0, {p[1] for p in after[1:]}, [p[:3] for p in after])


if __name__ == "__main__":
    unittest.main()
