"""The USB gadget road: ptzd's gadget application on the simulated UVC/UAC
nodes, driven as a USB host by gadget-host through the node's host socket."""
import os
import subprocess
import unittest

from ptzbox import CameraTest, binary, scaled, wait_until


class UsbGadgetTest(CameraTest):
    def gadget_host(self, *args, check=True):
        r = subprocess.run([binary("gadget-host"), "--root", self.root.path] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=scaled(30))
        if check:
            self.assertEqual(r.returncode, 0, r.stdout.decode())
        return r.stdout.decode()

    def start_gadget(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("<IpcSdkRecvReady>:(")
        wait_until(lambda: os.path.exists(self.root.file("/dev/video0.host")), what="host socket")
        return cam

    def test_defaults_without_config_and_host_status(self):
        cam = self.start_gadget()
        out = cam.output()
        for default in (0, 1843200, 6):
            self.assertIn("open config file failuer[./uvc_app.conf], returen default value:%d" % default, out)
        self.assertNotIn("v4l2 open failed", out)
        self.assertEqual(self.root.read("/dev/video0").split(), ["uvc"])
        status = wait_until(lambda: "open_files 1" in self.gadget_host("--node", "video0", "status") and
                            self.gadget_host("--node", "video0", "status"), what="UVC node opened")
        self.assertIn("kind uvc", status)
        self.assertIn("streaming 0", status)

    def test_without_the_uvc_node_ptzd_reports_and_runs_on(self):
        with open(self.root.file("/sim/inject/video0"), "w") as f:
            f.write("open 2\n")
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("v4l2 open failed(/dev/video0): No such file or directory (2)")
        cam.wait_line("kvell_now >>>>>>>>>>>>> <main_uvc>:(90), ")
        cam.wait_line("exit app normally")
        cam.wait_line("<IpcSdkRecvReady>:(")
        self.assertIsNone(cam.proc.poll())
        self.assertIn("kind uvc", self.gadget_host("status"))  # the host side answers still

    def test_host_negotiates_the_format_table(self):
        # The device's formats as a host sees them: probe set and get of every
        # size and interval of the table (34-byte answers), then a commit.
        formats = {
            1: ([(176, 144), (320, 240), (352, 288), (640, 480), (1280, 720), (1920, 1080)], [333333]),
            2: ([(176, 144), (320, 240), (352, 288), (640, 480), (1280, 720), (1920, 1080)],
                [333333, 400000, 500000, 666666, 1000000, 2000000]),
            3: ([(320, 240), (352, 288), (640, 480), (1280, 720), (1920, 1080)],
                [333333, 400000, 500000, 666666, 1000000, 2000000]),
        }
        self.start_gadget()
        wait_until(lambda: "open_files 1" in self.gadget_host("status"), what="UVC node opened")

        def control(fmt, frame, interval, max_frame):
            b = bytearray(34)
            b[0:2] = (1).to_bytes(2, "little")
            b[2], b[3] = fmt, frame
            b[4:8] = interval.to_bytes(4, "little")
            b[18:22] = max_frame.to_bytes(4, "little")
            b[22:26] = (1843200).to_bytes(4, "little")
            b[30:34] = bytes([3, 1, 0, 1])
            return bytes(b)

        for fmt, (sizes, intervals) in formats.items():
            for frame, (w, h) in enumerate(sizes, 1):
                for interval in intervals:
                    asked = control(fmt, frame, interval, 0)
                    self.gadget_host("setup", "0x21", "0x01", "0x0100", "0x0001", "34", asked.hex())
                    got = bytes.fromhex(self.gadget_host("setup", "0xa1", "0x81", "0x0100", "0x0001", "34").strip())
                    want = control(fmt, frame, interval, w * h * 2 if fmt == 1 else 1843200)
                    self.assertEqual(got.hex(), want.hex(), (fmt, frame, interval))
        out = self.gadget_host("negotiate", "2", "4", "666666")
        commit = dict(l.split(" ", 1) for l in out.splitlines())["commit"]
        self.assertEqual(bytes.fromhex(commit), control(2, 4, 666666, 1843200))
        status = wait_until(lambda: (lambda s: "streamon 1" in s and s)(self.gadget_host("status")),
                            what="stream on")
        self.assertIn("format MJPG 640x480 sizeimage 1843200", status)
        self.assertIn("reqbufs 4/userptr", status)
        self.assertIn("streaming 1", status)
        # No source yet: the buffers reach the host empty.
        prefix = os.path.join(self.root.path, "frame-")
        self.assertIn("bytes 0", self.gadget_host("take", "2", prefix))
        self.assertEqual(os.path.getsize(prefix + "0001.bin"), 0)


if __name__ == "__main__":
    unittest.main()
