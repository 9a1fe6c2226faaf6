"""The update process's FIFO gets ptzd's heartbeats: one at the start of the
supervision loop, then one every 40 passes of 100 ms."""
import os
import statistics
import struct
import time
import unittest

from ptzbox import CameraTest, deadline_after, scaled

# The network side's first step, which the supervision loop takes right
# after its first heartbeat.
NETWORK_START = "<IpcSdkInit>:("


class PtzdHeartbeatTest(CameraTest):
    def test_fifo_reader_gets_heartbeats_every_four_seconds(self):
        path = self.root.file("/var/fifo_PtzUpdateR")
        os.mkfifo(path, 0o600)
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, fd)
        cam = self.start_ptzd("ca_qne")
        got = []
        buf = b""
        deadline = time.monotonic() + deadline_after(40)
        while len(got) < 5 and time.monotonic() < deadline:
            # The first heartbeat opens the loop: it is in the FIFO before
            # the network side's first line is printed.  The line is looked
            # for before the FIFO is read, so a test that reads late never
            # sees the line without the heartbeat.
            network_started = any(NETWORK_START in line for line in list(cam.lines))
            try:
                chunk = os.read(fd, 64)
            except BlockingIOError:
                chunk = b""
            buf += chunk
            while len(buf) >= 4:
                got.append((time.monotonic(), struct.unpack("<i", buf[:4])[0]))
                buf = buf[4:]
            self.assertTrue(got or not network_started, "the network side started before the first heartbeat")
            if not chunk:
                time.sleep(0.02)
        self.assertEqual([v for _, v in got], [1] * 5, cam.output())
        gaps = [b[0] - a[0] for a, b in zip(got, got[1:])]
        period = statistics.median(gaps[1:])
        # First the 2 s before the loop and the network side's ready step,
        # then 40 passes (the first of which also start audio and apply the
        # encoder settings): never less than 6 s.  After that every 40
        # passes: 4 s of sleeps and the passes' work, judged by the median
        # (a loaded machine may stall one of them).  On a busy host the
        # passes' work takes longer: the bound only tells 40 passes from 80
        # (8 s of sleeps alone).
        self.assertGreater(gaps[0], 5.5, gaps)
        self.assertGreater(period, 3.8, gaps)
        self.assertLess(period, scaled(7.5), gaps)
        # The wait before the loop is the first gap less one period.  It is
        # a sleep, with no pass of the loop to count (and no heartbeat line
        # while a reader holds the FIFO): the host's clock is the only one
        # here, so the bound is five times the 2 s, far below the wait for
        # the heartbeats.
        self.assertLess(gaps[0] - period, scaled(10.0), gaps)


if __name__ == "__main__":
    unittest.main()
