"""The ring between ptzd and hxlink, across processes.

ptzd's producer and hxlink's consumer run as two processes of the test peer
(build/tests/tools/ptzpeer); this script also reads and writes the segment
itself through libc, which checks the byte layout independently of the C++
classes.  ctest runs this in a private IPC namespace.
"""
import ctypes
import os
import shutil
import struct
import subprocess
import tempfile

from ndi_ring import IPC_CREAT, IPC_RMID, NDI_KEY, NDI_SIZE, RingView, libc, remove_queue
from ptzbox import BUILD_DIR, CameraTest, Process, deadline_after


def peer_path():
    return os.path.join(BUILD_DIR, "tests", "tools", "ptzpeer")


def pattern(length):
    """The payload the peer's producer puts: byte i = (i + length) & 0xff."""
    base = bytes(range(256))
    start = length & 0xff
    rotated = base[start:] + base[:start]
    return (rotated * (length // 256 + 1))[:length]


def segment_info(key=NDI_KEY):
    """(mode, size) of the segment with the key, from /proc (None if none)."""
    with open("/proc/sysvipc/shm") as f:
        next(f)
        for line in f:
            cols = line.split()
            if int(cols[0]) == key:
                return int(cols[2], 8) & 0o777, int(cols[3])
    return None


def remove_ipc(root_path=None):
    shm = libc.shmget(NDI_KEY, 0, 0)
    if shm >= 0:
        libc.shmctl(shm, IPC_RMID, None)
    if root_path:
        remove_queue(root_path)


class Segment(RingView):
    """The NDI ring seen from this process."""

    def __init__(self, create=False):
        self.id = libc.shmget(NDI_KEY, NDI_SIZE if create else 0, (IPC_CREAT | 0o660) if create else 0)
        if self.id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.attach(self.id)

    def close(self):
        libc.shmdt(self.addr)

    def set_offsets(self, w, r):
        self.set_write(w)
        self.set_read(r)

    def write(self, at, data):
        while data:
            piece = min(len(data), self.capacity - at)
            ctypes.memmove(self.addr + 8 + at, data[:piece], piece)
            at = (at + piece) % self.capacity
            data = data[piece:]
        return at

    def put(self, payload):
        """Puts one packet as ptzd's producer would, then publishes W."""
        w, _ = self.offsets()
        self.set_write(self.write(w, struct.pack("<i", len(payload)) + payload))


class RingAcrossProcessesTest(CameraTest):
    def setUp(self):
        super().setUp()
        remove_ipc()
        self.addCleanup(remove_ipc)
        self.out = tempfile.mkdtemp(prefix="ring-")
        self.addCleanup(shutil.rmtree, self.out, True)

    def produce(self, *lengths, status=0):
        r = subprocess.run([peer_path(), "produce"] + [str(n) for n in lengths], env=self.root.env(),
                           capture_output=True, text=True, timeout=deadline_after(30))
        self.assertEqual(status, r.returncode, r.stdout + r.stderr)
        return r.stdout

    def consumer(self, count):
        p = self.start_peer("consume", str(count), self.out)
        p.wait_line("ready")
        return p

    def start_peer(self, *args):
        p = Process([peer_path()] + list(args), self.root.env(), self.root.path)
        self.procs.append(p)
        return p

    def received(self, n):
        with open(os.path.join(self.out, "%d.bin" % n), "rb") as f:
            return f.read()

    def test_packets_put_by_ptzd_are_read_whole_by_hxlink(self):
        lengths = [1, 1019, 300000, 786432, 12]
        cons = self.consumer(len(lengths))
        self.produce(*lengths)
        self.assertEqual(0, cons.wait(timeout=30), cons.output())
        for i, n in enumerate(lengths):
            self.assertEqual(pattern(n), self.received(i), "packet %d of %d bytes" % (i, n))

    def test_oversized_packet_refused_by_producer(self):
        out = self.produce(786433, 16, status=1)
        self.assertIn("put 786433 -2", out)
        self.assertIn("put 16 16", out)

    def test_layout_seen_from_another_process(self):
        self.produce(5, 10)
        self.assertEqual((0o660, NDI_SIZE), segment_info())
        seg = Segment()
        try:
            w, r = seg.offsets()
            self.assertEqual((4 + 5 + 4 + 10, 0), (w, r))
            self.assertEqual(struct.pack("<i", 5) + pattern(5) + struct.pack("<i", 10) + pattern(10),
                             seg.read(0, w))
        finally:
            seg.close()

    def test_packet_written_here_wrapping_the_end_is_read(self):
        seg = Segment(create=True)
        try:
            # The length word straddles the end of the data area.
            seg.set_offsets(seg.capacity - 2, seg.capacity - 2)
            cons = self.consumer(2)
            first = os.urandom(5000)
            second = b"\xa3" + bytes(11)
            seg.put(first)
            seg.put(second)
            self.assertEqual(0, cons.wait(timeout=30), cons.output())
            self.assertEqual(first, self.received(0))
            self.assertEqual(second, self.received(1))
            w, r = seg.offsets()
            self.assertEqual(w, r, "consumer caught up")
            self.assertEqual((seg.capacity - 2 + 4 + 5000 + 4 + 12) % seg.capacity, r)
        finally:
            seg.close()

    def test_consumer_drops_what_was_queued_before_it(self):
        self.produce(100)
        cons = self.consumer(1)
        self.produce(7)
        self.assertEqual(0, cons.wait(timeout=30), cons.output())
        self.assertEqual(pattern(7), self.received(0))


if __name__ == "__main__":
    import unittest
    unittest.main()
