"""The update process's FIFO gets ptzd's heartbeats: one at the start of the
supervision loop, then one every 40 passes of 100 ms."""
import os
import struct
import time
import unittest

from ptzbox import CameraTest, scaled


class PtzdHeartbeatTest(CameraTest):
    def test_fifo_reader_gets_heartbeats_every_four_seconds(self):
        path = self.root.file("/var/fifo_PtzUpdateR")
        os.mkfifo(path, 0o600)
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        cam = self.start_ptzd("ca_qne")
        got = []
        buf = b""
        deadline = time.monotonic() + scaled(20)
        while len(got) < 3 and time.monotonic() < deadline:
            try:
                chunk = os.read(fd, 64)
            except BlockingIOError:
                chunk = b""
            buf += chunk
            while len(buf) >= 4:
                got.append((time.monotonic(), struct.unpack("<i", buf[:4])[0]))
                buf = buf[4:]
            if not chunk:
                time.sleep(0.02)
        self.assertEqual([v for _, v in got], [1, 1, 1], cam.output())
        # 2 s before the loop and the network side's ready step (100 ms and
        # its reports), then 40 passes; then 40 passes again.  The passes'
        # own work takes longer in sanitizer builds: the upper bounds are
        # stretched by the build's time scale, the lower ones are not.
        first_gap = got[1][0] - got[0][0]
        second_gap = got[2][0] - got[1][0]
        self.assertGreater(first_gap, 5.5)
        self.assertLess(first_gap, scaled(9.0))
        self.assertGreater(second_gap, 3.8)
        self.assertLess(second_gap, scaled(5.0))


if __name__ == "__main__":
    unittest.main()
