"""The USB camera controls and the USB microphone of the running camera,
driven by gadget-host as the USB host: camera-terminal requests move the
head and the lens (stepper and tuning journals) and set the ISP's exposure
(sim/mpp.log), the processing unit answers the picture settings, extension
unit 18 stores and recalls presets, and the UAC node carries the
microphone's 1 kHz tone as PCM at the rate the host set."""
import array
import os
import re
import wave

from ptzbox import CameraTest, median_gap, wait_until

GET_CUR, GET_MIN, GET_MAX, SET_CUR = 0x81, 0x82, 0x83, 0x01
CAMERA, PROCESSING, XU_TRACKING, XU_PICTURE = 2, 5, 18, 10
TONE_HZ = 1000


def le(value, size):
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def tone_hz(path):
    """Frequency of a mono WAV file from its rising zero crossings."""
    with wave.open(path) as w:
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    rising = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return rising * rate / len(samples), rate, len(samples)


class UsbControlsTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.cam = self.start_ptzd("ca_qne")
        self.cam.wait_line("<IpcSdkRecvReady>:(", timeout=60.0)
        wait_until(lambda: os.path.exists(self.root.file("/dev/video0.host")), what="UVC host socket")
        wait_until(lambda: "open_files 1" in self.gadget_host("status"), what="UVC node opened")

    def get(self, request, entity, selector, length):
        out = self.gadget_host("setup", "0xa1", hex(request), hex(selector << 8), hex(entity << 8), str(length))
        return bytes.fromhex(out.strip())

    def set_cur(self, entity, selector, data):
        self.gadget_host("setup", "0x21", "0x01", hex(selector << 8), hex(entity << 8), str(len(data)), data.hex())

    def stream(self):
        """The host starts a YUYV stream: live values from now on."""
        self.gadget_host("negotiate", "1", "1", "333333")
        wait_until(lambda: "streaming 1" in self.gadget_host("status"), what="UVC stream on")

    def journal_lines(self, path):
        try:
            return self.root.read(path).splitlines()
        except FileNotFoundError:
            return []

    def stepper_sets(self, axis):
        return [l for l in self.root.journal(axis) if " set cmd=" in l]

    def test_camera_terminal_moves_head_and_lens_and_sets_exposure(self):
        # Idle: the table's values, without asking the camera.
        self.assertEqual(self.get(GET_CUR, CAMERA, 11, 2), b"\x00\x00")
        self.assertEqual(self.get(GET_MAX, CAMERA, 13, 8), le(612000, 4) + le(324000, 4))
        self.stream()
        # Zoom tele at speed 5, then stop: the lens drive in the tuning journal.
        self.set_cur(CAMERA, 12, bytes([1, 0, 5]))
        wait_until(lambda: any(l.startswith("WVD_SetZoomAct 0 2 ") for l in self.journal_lines("/sim/log/tune.log")),
                   what="zoom tele")
        self.set_cur(CAMERA, 12, bytes([0, 0, 0]))
        wait_until(lambda: "WVD_SetZoomAct 0 0 0" in self.journal_lines("/sim/log/tune.log"), what="zoom stop")
        # Zoom to 0x2000 (and a value past GET_MAX goes to the end, 16384).
        self.set_cur(CAMERA, 11, le(0x2000, 2))
        wait_until(lambda: int.from_bytes(self.get(GET_CUR, CAMERA, 11, 2), "little") == 0x2000,
                   what="zoom at 0x2000")
        self.set_cur(CAMERA, 11, le(0xFFFF, 2))
        wait_until(lambda: any(l.startswith("WVD_SetZoomPos 0 16384 ") for l in self.journal_lines("/sim/log/tune.log")),
                   what="zoom clamped to 16384")
        # Pan right at speed 10, then stop: the pan stepper runs.
        before = len(self.stepper_sets("pan"))
        self.set_cur(CAMERA, 14, bytes([1, 10, 0, 0]))
        wait_until(lambda: len(self.stepper_sets("pan")) > before, what="pan drive")
        self.set_cur(CAMERA, 14, bytes([0, 0, 0, 0]))
        # Absolute 36000, -36000 arc seconds: position codes 144, -144, read back.
        self.set_cur(CAMERA, 13, le(36000, 4) + le(-36000, 4))
        wait_until(lambda: self.get(GET_CUR, CAMERA, 13, 8) == le(36000, 4) + le(-36000, 4),
                   timeout=30.0, what="head at 36000, -36000")
        self.assertTrue(self.stepper_sets("tlt"))
        # Manual exposure at 20 ms: the ISP's exposure attributes.
        self.set_cur(CAMERA, 2, bytes([4]))
        self.set_cur(CAMERA, 4, le(200, 4))
        mpp = self.journal_lines("/sim/mpp.log")
        self.assertTrue([l for l in mpp if "HI_MPI_ISP_SetExposureAttr dev=0 op=1 " in l], mpp[-20:])
        self.assertTrue([l for l in mpp if re.search(r"SetExposureAttr .*exptime_op=1 exptime=20000 ", l)])
        self.assertEqual(self.get(GET_CUR, CAMERA, 2, 1), b"\x04")
        self.assertEqual(self.get(GET_CUR, CAMERA, 4, 4), le(200, 4))
        # Focus has no camera-terminal control here: default answers, no
        # focus drive (the camera sets the focus mode itself after a zoom).
        # A zoom sent after it takes the same road to the lens: its call in
        # the journal shows that no drive for the focus came before it.
        mark = len(self.journal_lines("/sim/log/tune.log"))
        self.assertEqual(self.get(GET_CUR, CAMERA, 6, 2), b"\x03")
        self.set_cur(CAMERA, 6, le(100, 2))
        self.set_cur(CAMERA, 11, le(0x1000, 2))
        zoomed = wait_until(lambda: [i for i, l in enumerate(self.journal_lines("/sim/log/tune.log")[mark:])
                                     if l.startswith("WVD_SetZoomPos 0 4096 ")], what="zoom to 0x1000")[0]
        drives = ("WVD_SetFocusPos", "WVD_SetFocusAct", "WVD_SetOPTFocus", "WVD_SetZoomFocusPos")
        self.assertFalse([l for l in self.journal_lines("/sim/log/tune.log")[mark:mark + zoomed] if l.startswith(drives)])

    def test_processing_unit_answers_picture_settings_and_keeps_them(self):
        self.assertEqual(self.get(GET_CUR, PROCESSING, 2, 2), bytes([50, 0]))  # idle
        self.assertEqual(self.get(GET_MAX, PROCESSING, 7, 2), bytes([100, 0]))
        self.assertEqual(self.get(GET_MIN, PROCESSING, 10, 2), le(1500, 2))
        self.stream()
        live = {2: bytes([50, 0]), 3: bytes([50, 0]), 6: bytes([50, 0]), 7: bytes([50, 0]),
                5: b"\x01", 10: le(5000, 2), 11: b"\x01"}
        for selector, want in live.items():
            self.assertEqual(self.get(GET_CUR, PROCESSING, selector, len(want)), want, selector)
        # Accepted and not applied: nothing set, the value stays.
        self.set_cur(PROCESSING, 2, le(10, 2))
        self.assertEqual(self.get(GET_CUR, PROCESSING, 2, 2), bytes([50, 0]))
        self.assertFalse([l for l in self.journal_lines("/sim/mpp.log") if "SetCSCAttr" in l])

    def test_extension_unit_stores_and_recalls_presets(self):
        # Store preset 5 at pan 25000 arc seconds, drive away, recall it.
        self.stream()

        def head_at(pan):
            return lambda: self.get(GET_CUR, CAMERA, 13, 8)[:4] == le(pan, 4)

        self.set_cur(CAMERA, 13, le(25000, 4) + le(0, 4))
        wait_until(head_at(25000), timeout=30.0, what="head at 25000")
        self.set_cur(XU_TRACKING, 4, bytes([5]))
        wait_until(lambda: os.path.exists(self.root.file("/usr/preset/005.ini")), what="preset 5 stored")
        self.set_cur(CAMERA, 13, le(-25000, 4) + le(0, 4))
        wait_until(head_at(-25000), timeout=30.0, what="head at -25000")
        self.set_cur(XU_TRACKING, 5, bytes([5]))
        wait_until(head_at(25000), timeout=30.0, what="preset 5 recalled")
        # The tracking mode the supervision loop keeps: 1 or 2.
        wait_until(lambda: self.get(GET_CUR, XU_TRACKING, 1, 1) in (b"\x01", b"\x02"), what="tracking mode")
        # Unit 10 says what it got.
        self.set_cur(XU_PICTURE, 9, le(1, 4))
        self.cam.wait_line("DO UVCX_PICTURE_TYPE_CONTROL")

    def test_microphone_reaches_the_usb_host(self):
        wait_until(lambda: "open_files 1" in self.gadget_host("--node", "video1", "status"), what="UAC node opened")
        # With no host activity the node is closed and opened afresh about
        # every 5 s (a 2 s wait, a 1 s pause, a 2 s wait): the median gap of
        # the opens' stamps, the camera's own clock, tells one period from two.
        def opens():
            return [t for t, _ in self.root.stamped("video1", "open /dev/video1 ")]
        stamps = wait_until(lambda: len(opens()) >= 4 and opens(), timeout=30.0, what="UAC node reopened three times")
        self.assertLess(median_gap(stamps), 7.5, stamps)
        # Connect, rate 16000 (the capture's), stream on: a node being
        # reopened misses an event, so each is sent until it arrives.
        for command in (["connect"], ["rate", "16000"], ["streamon"]):
            wait_until(lambda: "reached 1" in self.gadget_host(*command), what=" ".join(command))
        self.assertIn("rate 16000", self.gadget_host("--node", "video1", "status"))
        path = os.path.join(self.root.path, "mic.wav")
        out = self.gadget_host("wav", path, "2")
        self.assertIn("rate 16000 bytes 64000", out)
        hz, rate, samples = tone_hz(path)
        self.assertEqual(rate, 16000)
        self.assertEqual(samples, 32000)
        self.assertAlmostEqual(TONE_HZ, hz, delta=TONE_HZ * 0.02)
        self.gadget_host("streamoff")
        wait_until(lambda: "streaming 0" in self.gadget_host("--node", "video1", "status"), what="UAC stream off")

    def test_microphone_offers_the_capture_rate_alone(self):
        # The capture runs at 16000 Hz: a host asking 48000 Hz is refused,
        # and what it records plays the tone at its own pitch.
        wait_until(lambda: "offered_rate 16000" in self.gadget_host("--node", "video1", "status"),
                   what="the UAC node offers the capture's rate")
        wait_until(lambda: "reached 1" in self.gadget_host("connect"), what="connect")
        out = self.gadget_host("rate", "48000", check=False)
        self.assertIn("refused", out)
        status = self.gadget_host("--node", "video1", "status")
        self.assertIn("rate 16000\n", status)
        self.assertIn("refused 1", status)
        for command in (["rate", "16000"], ["streamon"]):
            wait_until(lambda: "reached 1" in self.gadget_host(*command), what=" ".join(command))
        path = os.path.join(self.root.path, "mic48.wav")
        self.assertIn("rate 16000 ", self.gadget_host("wav", path, "1"))
        hz, rate, _ = tone_hz(path)
        self.assertEqual(rate, 16000)
        self.assertAlmostEqual(TONE_HZ, hz, delta=TONE_HZ * 0.02)
        self.gadget_host("streamoff")

    def test_only_set_cur_carries_a_value(self):
        # OUT requests other than SET_CUR stall and change nothing: neither
        # the head nor the stream.
        self.stream()
        before = self.gadget_host("status")
        pans = len(self.stepper_sets("pan"))
        target = (le(36000, 4) + le(-36000, 4)).hex()
        for request in ("0x81", "0x00"):
            out = self.gadget_host("setup", "0x21", request, hex(13 << 8), hex(CAMERA << 8), "8", target, check=False)
            self.assertEqual(out.strip(), "STALL", request)
        commit = bytearray(34)
        commit[0], commit[2], commit[3] = 1, 2, 5
        commit[4:8] = le(333333, 4)
        for request in ("0x81", "0x87", "0x00", "0x42"):
            out = self.gadget_host("setup", "0x21", request, "0x0200", "0x0001", "34", commit.hex(), check=False)
            self.assertEqual(out.strip(), "STALL", request)
        # The same move as a SET_CUR: the pan stepper's first setting since
        # comes after it (a stalled request's move would have come first).
        self.set_cur(CAMERA, 13, bytes.fromhex(target))
        sent = self.root.stamped("video0", "SETUP 21 01 0d00 0200 8 -> ok")[-1][0]
        wait_until(lambda: self.get(GET_CUR, CAMERA, 13, 8).hex() == target, timeout=30.0,
                   what="head at 36000, -36000")
        moved = [t for t, _ in self.root.stamped("pan", "set cmd=")][pans:]
        self.assertTrue(moved)
        self.assertGreaterEqual(min(moved), sent, "a stepper setting before the SET_CUR")
        after = self.gadget_host("status")
        for key in ("format ", "streamon "):
            self.assertEqual([l for l in before.splitlines() if l.startswith(key)],
                             [l for l in after.splitlines() if l.startswith(key)])


if __name__ == "__main__":
    import unittest
    unittest.main()
