"""Each tool's command line as a user meets it with no camera running:
--help works and leaves nothing behind, wrong arguments give the usage and
exit status 2, and the tools that need a camera say that none runs (status
1)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from ptzbox import BUILD_DIR, SOURCE_DIR, scaled

TOOLS = os.path.join(SOURCE_DIR, "tools")
GADGET_HOST = os.path.join(BUILD_DIR, "gadget-host")


def run(argv, timeout=60, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=scaled(timeout), stdin=subprocess.DEVNULL,
                          **kw)


class ToolArgumentsTest(unittest.TestCase):
    """No camera runs here: help and argument errors must not need one."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tools-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # A root with no camera: the tools that talk to one must say so.
        self.env = dict(os.environ, PTZ_ROOT=os.path.join(self.work, "no-camera"))

    def check(self, argv, status, out=None, err=None):
        r = run(argv, cwd=self.work, env=self.env)
        what = "%s -> %d\nstdout: %s\nstderr: %s" % (" ".join(argv), r.returncode, r.stdout, r.stderr)
        self.assertEqual(status, r.returncode, what)
        if out is not None:
            self.assertIn(out, r.stdout, what)
        if err is not None:
            self.assertIn(err, r.stderr, what)
        return r

    def test_help_works_without_a_camera(self):
        cases = [
            ([TOOLS + "/run", "--help"], "usage: tools/run [device-type]"),
            ([TOOLS + "/test", "--help"], "usage: tools/test"),
            ([TOOLS + "/ptzctl", "--help"], "Exit status"),
            ([TOOLS + "/osd-demo", "--help"], "usage: tools/osd-demo --out FILE.png"),
            ([TOOLS + "/upgrade-keys", "--help"], "usage: tools/upgrade-keys <dir>"),
            ([TOOLS + "/upgrade-sign", "--help"], "usage: tools/upgrade-sign"),
            ([GADGET_HOST, "--help"], "  take <count> <file prefix> [timeout ms]"),
            ([GADGET_HOST, "wav", "--help"], "wav <file> <seconds> [rate]"),
        ]
        for argv, text in cases:
            with self.subTest(argv=argv[1:]):
                self.check(argv, 0, out=text)
        self.assertEqual([], os.listdir(self.work), "a --help left files behind")

    def test_wrong_arguments_give_usage_and_status_2(self):
        cases = [
            ([TOOLS + "/run", "ca_xyz"], "ca_qne, ca_pwo, ca_jov or ca_pim"),
            ([TOOLS + "/run", "ca_qne", "extra"], "usage: tools/run"),
            ([TOOLS + "/test", "--bogus"], "usage: tools/test"),
            ([TOOLS + "/test", "--sanitize=memory"], "address or thread"),
            ([TOOLS + "/ptzctl"], "usage: ptzctl"),
            ([TOOLS + "/ptzctl", "fly"], "invalid choice"),
            ([TOOLS + "/ptzctl", "visca", "01", "FF"], "starts with 8x"),
            ([TOOLS + "/ptzctl", "visca", "zz"], "hexadecimal"),
            ([TOOLS + "/ptzctl", "port", "udp", "70000"], "1 to 65535"),
            ([TOOLS + "/ptzctl", "port", "tcp-client", "cam.local", "5000"], "not an IPv4 address"),
            ([TOOLS + "/ptzctl", "rtmp", "set", "5", "rtmp://x/y"], "channels are 1 to 4"),
            ([TOOLS + "/ptzctl", "zoom", "sideways"], "invalid choice"),
            ([TOOLS + "/ptzctl", "preset", "save", "256"], "0 to 255"),
            ([TOOLS + "/ptzctl", "preset", "recall"], "usage: ptzctl preset"),
            ([TOOLS + "/osd-demo"], "usage: tools/osd-demo"),
            ([TOOLS + "/upgrade-keys"], "usage: tools/upgrade-keys"),
            ([TOOLS + "/upgrade-sign", "key"], "usage: tools/upgrade-sign"),
            ([GADGET_HOST], "no command given"),
            ([GADGET_HOST, "--bogus", "status"], "unknown option --bogus"),
            ([GADGET_HOST, "fly"], "unknown command fly"),
            ([GADGET_HOST, "take"], "usage: gadget-host [--root DIR] [--node videoN] take <count> <file prefix>"),
            ([GADGET_HOST, "negotiate", "2", "6"], "negotiate <format> <frame> <interval>"),
            ([GADGET_HOST, "take", "-1", "f-"], "'-1' is not a number"),
            ([GADGET_HOST, "take", "ten", "f-"], "'ten' is not a number"),
            ([GADGET_HOST, "take", "3", "f-", "-5"], "'-5' is not a number"),
            ([GADGET_HOST, "fault", "wait", "5", "-1"], "'-1' is not a number"),
            ([GADGET_HOST, "negotiate", "2", "256", "333333"], "0 to 255"),
            ([GADGET_HOST, "setup", "0xa1", "0x81", "0x10000", "1", "34"], "0 to 65535"),
            ([GADGET_HOST, "setup", "0x21", "1", "0x100", "1", "2", "abc"], "hex bytes"),
            ([GADGET_HOST, "stream", "0"], "seconds above 0"),
            ([GADGET_HOST, "wav", "mic.wav", "-2"], "seconds above 0"),
            ([GADGET_HOST, "wav", "mic.wav", "2", "0"], "rate 1 to 384000"),
            ([GADGET_HOST, "rate", "0"], "1 to 16777215 Hz"),
            ([GADGET_HOST, "status", "extra"], "too many arguments"),
        ]
        for argv, text in cases:
            with self.subTest(argv=argv[1:]):
                self.check(argv, 2, err=text)
        self.assertEqual([], os.listdir(self.work), "a refused command left files behind")

    def test_tools_that_need_a_camera_say_none_runs(self):
        # Status 1: the arguments were right, the camera is missing.
        self.check([GADGET_HOST, "status"], 1, err="cannot connect to")
        self.check([GADGET_HOST, "take", "3", "f-"], 1, err="is a camera running on that root")
        quick = [TOOLS + "/ptzctl", "--timeout", "1"]
        self.check(quick + ["state"], 1, err="no answer from the camera's SDK link")
        self.check(quick + ["visca", "81", "09", "04", "00", "FF"], 1, err="no reply within")
        self.check(quick + ["port", "close"], 1, err="no answer from the camera's SDK link")
        r = self.check(quick + ["port", "udp", "52381"], 1, err="did not open within")
        self.assertIn("is ptzd running", r.stderr)
        self.check(quick + ["rtmp", "set", "1", "rtmp://127.0.0.1/live/cam"], 1, err="did not answer")


if __name__ == "__main__":
    unittest.main()
