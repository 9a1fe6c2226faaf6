"""The tracking library's road through the running camera: start-up calls in
the stand-in's journal, pictures from both work threads, and each callback
driven through the library's control FIFO as its own thread would: camera
moves reach the steppers, boxes become regions once, settings change,
relayed requests are answered in time and the library's stream reaches the
stream sink.  A library variant of another product line is relinked a
bounded number of times."""
import os
import re
import subprocess
import tempfile

from ptzbox import CameraTest, wait_until
from test_serial_control import motions, wait_motion

READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"
START_TIMEOUT = 60.0


class TrackingLinkTest(CameraTest):
    def alg(self):
        return self.root.journal("alg")

    def ctl(self, line):
        """Writes one control line into the library's FIFO and waits for what
        the callback answered."""
        before = len([l for l in self.alg() if l.startswith("ctl ")])
        with open(self.root.file("/sim/alg.ctl"), "w") as f:
            f.write(line + "\n")
        done = wait_until(lambda: [l for l in self.alg() if l.startswith("ctl ")][before:] or None,
                          timeout=20.0, what="control line " + line)
        self.assertTrue(done[0].startswith("ctl " + line + " => "), done)
        return done[0].split(" => ", 1)[1]

    def count(self, prefix):
        return sum(1 for l in self.alg() if l.startswith(prefix))

    def test_start_up_pictures_and_callbacks(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line(READY, timeout=START_TIMEOUT)
        calls = [l.split(" winA")[0] for l in self.alg()
                 if not l.startswith(("ctl ", "AlgWork", "AlgorithWork", "AlgSendStream"))]
        self.assertEqual(calls[:5], ["AlgorithmInitWithPtz type=1", "AlgorithmInit -> 1",
                                     "AlgSetEtcTmpParam key=3 value=1", "AlgSetEtcTmpParam key=5 value=3",
                                     "AlgSendRspFromSer source=0 length=1 [21]"])
        self.assertTrue(calls[5].startswith("AlgSetEtcParam sum="), calls)

        # Both work threads hand the library pictures of window size.
        pan = wait_until(lambda: self.count("AlgWork chn=1 448x224") >= 5 or None, what="pan pictures")
        cls = wait_until(lambda: self.count("AlgorithWork chn=2 448x224") >= 5 or None, what="classification")
        self.assertTrue(pan and cls)

        # A drive of the library moves the pan axis; a stop stops it.
        seen = len(motions(self.root, "pan"))
        self.assertEqual(self.ctl("ptz 3 0 0 0 0 24 0 0"), "0 answer -1 -1 -1 -1")
        runs = wait_motion(self.root, "pan", seen, "pan run")
        self.assertEqual(runs[0]["cmd"], 3, runs)
        seen = len(motions(self.root, "pan"))
        self.ctl("ptz 3 0 0 0 0 0 0 0")
        self.assertNotEqual(wait_motion(self.root, "pan", seen, "pan stop")[0]["cmd"], 3)

        # The relayed zoom inquiry is answered within its second.
        reply = self.ctl("mcu 81 09 04 47 FF")
        m = re.match(r"0 reply 7 \[90 50 0\w 0\w 0\w 0\w FF\] in (\d+) ms", reply)
        self.assertIsNotNone(m, reply)
        self.assertLess(int(m.group(1)), 1000)

        # Boxes become cover regions once; the same boxes again draw nothing.
        def region_calls():
            return len([l for l in self.root.journal("mpp") if "HI_MPI_RGN_SetDisplayAttr" in l])
        boxes = "osd 3 1 100 50 40 30 2 300 50 40 30 1 500 60 40 30"
        before = region_calls()
        self.assertEqual(self.ctl(boxes), "0")
        self.assertEqual(region_calls() - before, 3)
        self.assertEqual(self.ctl(boxes), "0")
        self.assertEqual(region_calls() - before, 3)

        # A blocking zone reaches the parameter file (16-bit flag of zone 3).
        self.ctl("info 7 03 01")
        def zone():
            try:
                data = self.root.read("/mnt/app/QneCaParamFile", "rb")
            except FileNotFoundError:
                return None
            return data[644] == 1 or None
        wait_until(zone, what="zone flag saved")

        self.assertIsNone(cam.proc.poll())

    def test_library_stream_is_published_as_stream_zero(self):
        # Device type 2 hands stream 0 to the library: the library's composed
        # stream, once selected, comes back to it from the sink.
        cam = self.start_ptzd("ca_pwo")
        cam.wait_line(READY, timeout=START_TIMEOUT)
        self.assertEqual(self.alg()[0], "AlgorithmInitWithPtz type=2")
        wait_until(lambda: self.count("AlgorithWork chn=1 960x544") or None, what="pictures of type 2")
        with tempfile.TemporaryDirectory() as tmp:
            h264 = os.path.join(tmp, "composed.h264")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                            "-frames:v", "20", "-c:v", "libx264", "-g", "10", "-bsf:v", "h264_mp4toannexb",
                            "-f", "h264", h264], check=True)
            # The selection waits at most ten times 100 ms for the stream sink
            # to take it over: at most one heartbeat line of the camera (40
            # passes of 100 ms) while it waits, however busy the host is.
            since = cam.mark()
            self.ctl("info 1 11")
            self.assertLessEqual(cam.heartbeats(since), 1)
            self.assertEqual(self.ctl("stream 240 %s 30" % h264), "sent 20 packets")
        back = wait_until(lambda: self.count("AlgSendStream stream=0 length=") or None, what="own packets back")
        self.assertGreaterEqual(back, 10)
        self.assertIsNone(cam.proc.poll())

    def test_library_of_another_line_is_relinked_a_bounded_number_of_times(self):
        with open(self.root.file("/sim/alg.conf"), "w") as f:
            f.write("variant 2\n")
        for attempt in range(1, 4):
            cam = self.start_ptzd("ca_qne")
            self.assertEqual(cam.proc.wait(timeout=START_TIMEOUT * 2), 100)
            relinks = [l for l in self.root.commands() if "libzembrabig_qne.so" in l]
            self.assertEqual(len(relinks), attempt)
        cam = self.start_ptzd("ca_qne")
        cam.wait_line(READY, timeout=START_TIMEOUT)
        cam.wait_line("relink given up after 3 tries")
        self.assertEqual(len([l for l in self.root.commands() if "libzembrabig_qne.so" in l]), 3)


if __name__ == "__main__":
    import unittest
    unittest.main()
