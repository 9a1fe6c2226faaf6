"""ptzd's parameter file, lens variant and clock at start-up."""
import calendar
import os
import signal
import struct
import time
import unittest

from ptzbox import CameraTest

PARAM = "/mnt/app/QneCaParamFile"


def default_file():
    img = bytearray(1548)
    struct.pack_into("<I", img, 0, 0x009655AA)
    struct.pack_into("<3i", img, 8, 17, 30, 0)
    struct.pack_into("<3i", img, 24, 17, 30, 0)
    venc = [(17, 30, 2000, 96, 30, 0, 0), (4, 30, 1000, 96, 30, 0, 0), (17, 30, 2000, 96, 30, 0, 0)]
    for ch, v in enumerate(venc):
        struct.pack_into("<7i", img, 60 + 28 * ch, *v)
    struct.pack_into("<HH", img, 614, 3840, 2160)
    return bytes(img)


class PtzdParamTest(CameraTest):
    def run_until_loop(self, word="ca_qne"):
        cam = self.start_ptzd(word)
        cam.wait_line("<IpcSdkRecvReady>:(")
        cam.stop(signal.SIGTERM)
        self.assertEqual(cam.proc.returncode, 0)
        return cam.output()

    def test_parameter_file_outcomes(self):
        good = bytearray(default_file())
        struct.pack_into("<i", good, 12, 60)  # 60 fps: timing 1080P60 is derived from it
        cases = [
            ("no file", None, ["Open %s Failed!" % PARAM]),
            ("bad magic", b"\x11" * 1548, [" %s Maigc Err!" % PARAM]),
            # A cut-off file is taken as absent: defaults, not its bytes.
            ("short file", bytes(good[:600]), ["Read %s Failed!" % PARAM]),
            ("three bytes", b"\xaa\x55\x96", ["Read %s Failed!" % PARAM]),
            ("whole file", bytes(good), ["Read Param From File Success iReadSize 1548 248"]),
        ]
        for name, content, lines in cases:
            with self.subTest(name):
                path = self.root.file(PARAM)
                if os.path.exists(path):
                    os.unlink(path)
                if content is not None:
                    with open(path, "wb") as f:
                        f.write(content)
                out = self.run_until_loop()
                text = out.splitlines()
                pos = [text.index(l) for l in lines]
                self.assertEqual(pos, sorted(pos))
                for other in ("Maigc Err", "Read Param From File Success", "Open %s Failed" % PARAM):
                    if not any(other in l for l in lines):
                        self.assertNotIn(other, out)
                # Loading never writes the file.
                if content is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    self.assertEqual(self.root.read(PARAM, "rb"), content)

    def test_video_fields_the_media_layer_cannot_take_fall_back_to_defaults(self):
        # (picture-size code, frame rate, interlaced) stored -> in use
        cases = [((17, 0, 0), (17, 30, 0)), ((17, -1, 0), (17, 30, 0)), ((17, 1000, 0), (17, 30, 0)),
                 ((17, 65535, 0), (17, 30, 0)), ((99, 25, 0), (17, 25, 0)), ((16, 60, 7), (16, 60, 0))]
        for stored, used in cases:
            with self.subTest(stored=stored):
                img = bytearray(default_file())
                struct.pack_into("<3i", img, 8, *stored)
                with open(self.root.file(PARAM), "wb") as f:
                    f.write(img)
                out = self.run_until_loop()
                line = "video format %d/%d/%d out of range, using %d/%d/%d" % (stored + used)
                self.assertEqual(1, out.splitlines().count(line), out)

    def test_golden_default_layout_is_what_a_saved_file_holds(self):
        # A saved default block loads back as a valid file without defaults.
        with open(self.root.file(PARAM), "wb") as f:
            f.write(default_file())
        out = self.run_until_loop()
        self.assertIn("Read Param From File Success iReadSize 1548 248", out)

    def test_rtc_date_sets_the_clock(self):
        when = calendar.timegm((2031, 5, 5, 12, 0, 0))
        with open(self.root.file("/sim/rtc.offset"), "w") as f:
            f.write("%d\n" % (when - int(time.time())))
        out = self.run_until_loop()
        line = [l for l in out.splitlines() if l.startswith("Cur Time :")]
        self.assertEqual(len(line), 1, out)
        self.assertRegex(line[0], r"^Cur Time :2031-05-05 : 12:00:0\d$")
        self.assertTrue(any("read 2031-05-05 12:00:0" in l for l in self.root.journal("hi_rtc")))

    def test_missing_rtc_keeps_running(self):
        with open(self.root.file("/sim/inject/hi_rtc"), "w") as f:
            f.write("open 2\n")
        out = self.run_until_loop()
        self.assertIn("open /dev/hi_rtc failed", out)
        self.assertNotIn("Cur Time", out)


if __name__ == "__main__":
    unittest.main()
