"""ptzd's media bring-up on the platform stand-in: the order of the platform
calls, the encoder channels of the first supervision pass and their frames in
the NDI ring, the restart requests to hxlink, snapshots asked for on the
queue, the HDMI registers and module, the clamped bit rate, and a fatal
step's exit status.  ctest runs it in a private IPC namespace."""
import os
import re
import signal
import struct
import subprocess
import time
import unittest

from ptzbox import CameraTest, deadline_after, runnable_seconds, wait_until
from test_ndilink import Sender, wait_for

PARAM = "/mnt/app/QneCaParamFile"


RESTART_REQUEST = b"\xa3" + bytes(11)


def probe(path):
    """(codec, width, height) of the first video stream ffprobe finds."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height", "-of", "csv=p=0", path],
                         capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    codec, width, height = out.stdout.strip().splitlines()[0].split(",")
    return codec, int(width), int(height)


def param_file(frame_rate, venc):
    img = bytearray(1548)
    struct.pack_into("<I", img, 0, 0x009655AA)
    struct.pack_into("<3i", img, 8, 17, frame_rate, 0)
    struct.pack_into("<3i", img, 24, 17, frame_rate, 0)
    for ch, v in enumerate(venc):
        struct.pack_into("<7i", img, 60 + 28 * ch, *v)
    struct.pack_into("<HH", img, 614, 3840, 2160)
    return bytes(img)


class MediaBringUpTest(CameraTest):
    def test_persistent_platform_failures_pause_the_thread_and_are_said_once(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("IpcSdkRecvReady")
        pid = cam.proc.pid
        self.assertTrue(wait_for(lambda: runnable_seconds(pid, "hi_AiProc") or None))
        inject = self.root.file("/sim/inject/mpp")
        cases = [  # failing call, its thread, most reports of one run of failures (one per channel)
            ("HI_MPI_AI_GetFrame", "hi_AiProc", 1),
            ("HI_MPI_VENC_GetStream", "hi_getsteam", 4),
        ]
        for call, thread, reports in cases:
            with self.subTest(call):
                with open(inject, "w") as f:
                    f.write("%s 0xa0088006\n" % call)
                cam.wait_line("%s failed with" % call)
                # Run plus run-queue time: a thread that spins adds the whole
                # interval however busy the host is; one that pauses between
                # tries adds little.
                began, before = time.monotonic(), sum(runnable_seconds(pid, thread).values())
                time.sleep(2.0)
                spent = sum(runnable_seconds(pid, thread).values()) - before
                interval = time.monotonic() - began
                os.unlink(inject)
                cam.wait_line("%s works again after" % call)
                self.assertLess(spent, 0.5 * interval, "the thread spins")
                said = sum(1 for l in cam.output().splitlines() if "%s failed with" % call in l)
                self.assertLessEqual(said, reports, cam.output())
        # A stream that stays broken: the encoder heartbeat (every 40 passes
        # of the supervision loop, as its heartbeat line) finds the frame
        # count standing still and reboots the camera, within two heartbeat
        # lines of the first failure, in the console's own order.
        since = cam.mark()
        with open(inject, "w") as f:
            f.write("HI_MPI_VENC_GetStream 0xa0088006\n")
        failed = wait_until(lambda: cam.place("HI_MPI_VENC_GetStream failed with", since), what="the failure")
        wait_until(lambda: cam.place("reboot: ending with status", failed) or cam.heartbeats(since=failed) > 2, 30,
                   "the reboot")
        rebooted = cam.place("reboot: ending with status", failed)
        self.assertLessEqual(cam.heartbeats(since=failed, until=rebooted), 2, "heartbeat lines before the reboot")
        self.assertEqual(cam.wait(), 100)

    def trace(self):
        """The media platform's trace lines without their time prefix."""
        return [l.split(" ", 1)[1] for l in self.root.journal("mpp") if " " in l]

    def wait_trace(self, text):
        if not wait_for(lambda: any(text in l for l in self.trace())):
            self.fail("no trace line with %r; trace:\n%s" % (text, "\n".join(self.trace()[-40:])))

    def index(self, text):
        for i, line in enumerate(self.trace()):
            if text in line:
                return i
        self.fail("no trace line with %r" % text)

    def reg_writes(self):
        return [l.split("write ", 1)[1] for l in self.root.journal("hi_reg") if "write " in l]

    def start_camera(self, word):
        cam = self.start_ptzd(word)
        cam.wait_line("IpcSdkInit")
        sender = Sender(self.root)
        self.addCleanup(sender.close)
        return cam, sender

    def test_bring_up_order_and_the_three_streams(self):
        cases = [("ca_qne", "rect=(320,310,1280,720)"), ("ca_jov", "rect=(320,210,1280,720)")]
        for word, crop in cases:
            with self.subTest(word):
                self.root.remove()
                self.root.__init__()
                cam, sender = self.start_camera(word)
                # The first pass of the supervision loop makes the channels;
                # the new parameters of streams 0 and 2 restart hxlink.
                self.assertEqual(sender.packet(), RESTART_REQUEST, cam.output())
                self.assertEqual(sender.packet(), RESTART_REQUEST)
                order = [
                    "HI_MPI_VB_SetConf max=128 pool0=4212480x10 pool1=4212480x10 -> 0",
                    "HI_MPI_SYS_Init -> 0",
                    "HI_MPI_SYS_InitPtsBase base=",
                    "HI_MPI_VI_EnableChn chn=0 -> 0",
                    "HI_MPI_VPSS_CreateGrp grp=0 max=1920x1080 fmt=23 -> 0",
                    "HI_MPI_VPSS_SetGrpCrop grp=1 enable=1 coor=1 " + crop + " -> 0",
                    "HI_MPI_SYS_Bind src=(16,0,0) dst=(7,0,0) -> 0",
                    "HI_MPI_SYS_Bind src=(16,1,1) dst=(7,1,0) -> 0",
                    "HI_MPI_VPSS_SetChnMode grp=0 chn=1 mode=1 size=1920x1080 fmt=23 -> 0",
                    "HI_MPI_VPSS_EnableChn grp=0 chn=4 -> 0",
                    "HI_MPI_VPSS_SetChnMode grp=1 chn=1 mode=1 size=1280x720 fmt=23 -> 0",
                    "HI_MPI_VO_SetPubAttr dev=0 bg=0xff intf=0x10 sync=4 -> 0",
                    "HI_MPI_SYS_Bind src=(7,0,4) dst=(15,0,0) -> 0",
                    "HI_MPI_VENC_CreateChn chn=0 payload=96 w=1920 h=1080 rc=1 gop=30 src=30 dst=30 br=2000 prof=0 -> 0",
                    "HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,0) -> 0",
                    "HI_MPI_VENC_CreateChn chn=1 payload=96 w=720 h=480 rc=1 gop=30 src=30 dst=30 br=1000 prof=0 -> 0",
                    "HI_MPI_SYS_Bind src=(7,1,1) dst=(8,0,1) -> 0",
                    "HI_MPI_VENC_CreateChn chn=2 payload=96 w=640 h=360 rc=1 gop=30 src=30 dst=30 br=2000 prof=0 -> 0",
                    "HI_MPI_SYS_Bind src=(7,0,4) dst=(8,0,2) -> 0",
                ]
                pos = [self.index(t) for t in order]
                self.assertEqual(pos, sorted(pos))
                self.assertFalse(any("chn=3" in l and "VENC" in l for l in self.trace()))
                self.assertEqual(self.reg_writes(), ["0x1214100c = 0x00000003", "0x12010044 = 0x000047f4"])
                # The camera service's start (its preset folder) comes before
                # the media platform; the HDMI module is the media's first.
                self.assertEqual(self.root.commands()[:2], ["mkdir -p /usr/preset/",
                                                            "insmod /mnt/app/ko/extdrv/sil9024.ko"])
                cam.stop(signal.SIGTERM)
                self.assertEqual(cam.proc.returncode, 0)

    def test_encoded_frames_reach_the_sink_and_hxlink(self):
        cam, sender = self.start_camera("ca_qne")
        self.assertEqual(sender.packet(), RESTART_REQUEST, cam.output())
        self.assertEqual(sender.packet(), RESTART_REQUEST)
        sender.send(0x5A02, 2)  # hxlink asks for the sub stream
        stream = b""
        keys = 0
        for _ in range(40):
            pkt = sender.packet()
            self.assertIsNotNone(pkt, cam.output())
            self.assertEqual(pkt[0:2], b"Q\x02")  # H.264, stream 2
            keys += pkt[2]
            stream += pkt[12:]
        self.assertGreaterEqual(keys, 1)
        path = self.root.file("/sub.h264")
        with open(path, "wb") as f:
            f.write(stream)
        self.assertEqual(probe(path), ("h264", 640, 360))
        cam.stop(signal.SIGTERM)
        self.assertEqual(cam.proc.returncode, 0)

    def test_snapshots_asked_for_on_the_queue(self):
        cam, sender = self.start_camera("ca_qne")
        snap = self.root.file("/var/snap.jpg")
        for size, width, height in ((480, 480, 300), (1280, 1280, 720), (0, 1920, 1080), (960, 960, 600)):
            with self.subTest(size=size):
                # A snapshot that gets no picture within its 2 s fails (an
                # instrumented build on a loaded machine may be that slow):
                # the peer asks again every 3 s until the picture comes.
                got = None
                deadline = time.monotonic() + deadline_after(10.0)
                while got is None and time.monotonic() < deadline:
                    sender.send(0x5B01, 0, size)
                    sender.send(0x5B02, 0)
                    again = time.monotonic() + 3.0
                    while got is None and time.monotonic() < again:
                        p = probe(snap)
                        got = p if p and p[1:] == (width, height) else None
                        time.sleep(0.05)
                self.assertEqual(got, ("mjpeg", width, height), cam.output())
        cam.stop(signal.SIGTERM)
        self.assertEqual(cam.proc.returncode, 0)

    def test_sixty_fps_camera_with_a_bit_rate_above_the_limit(self):
        venc = [(17, 60, 20000, 265, 120, 0, 0), (16, 60, 4000, 96, 60, 1, 0), (17, 30, 2000, 96, 30, 0, 0)]
        # The video format is the camera service's: a first start writes
        # its settings, which then ask for 1080p60.
        first = self.start_ptzd("ca_qne")
        conf = self.root.file("/usr/conf.ini")
        wait_for(lambda: os.path.exists(conf) and "Video Format" in open(conf).read())
        first.stop(signal.SIGKILL)
        text = re.sub(r"^Video Format = [^;]*;", "Video Format = 0;", open(conf).read(),
                      flags=re.M)
        with open(conf, "w") as f:
            f.write(text)
        with open(self.root.file(PARAM), "wb") as f:
            f.write(param_file(60, venc))
        cam = self.start_ptzd("ca_qne")
        self.wait_trace("HI_MPI_VENC_CreateChn chn=2")
        trace = self.trace()
        self.assertIn("HI_MPI_VB_SetConf max=128 pool0=4212480x10 pool1=4212480x10 -> 0", trace)
        self.assertIn("HI_MPI_VO_SetPubAttr dev=0 bg=0xff intf=0x10 sync=10 -> 0", trace)
        self.assertIn("HI_MPI_VO_SetVideoLayerAttr layer=0 disp=(0,0,1920,1080) image=1920x1080 fps=60 fmt=23 -> 0",
                      trace)
        # The main stream is capped at 12000 kbit/s; the stream from group 1
        # runs from a halved source.
        self.assertIn("HI_MPI_VENC_CreateChn chn=0 payload=265 w=1920 h=1080 rc=10 gop=120 src=60 dst=60 br=12000 "
                      "prof=0 -> 0", trace)
        self.assertIn("HI_MPI_VENC_CreateChn chn=1 payload=96 w=1280 h=720 rc=2 gop=60 src=30 dst=30 br=4000 "
                      "prof=0 -> 0", trace)
        self.assertEqual(self.reg_writes(),
                         ["0x12150008 = 0x00000002", "0x1214100c = 0x00000003", "0x12010044 = 0x000007f4"])
        cam.stop(signal.SIGTERM)
        self.assertEqual(cam.proc.returncode, 0)

    def test_a_fatal_step_ends_ptzd_with_a_failure_status(self):
        with open(self.root.file("/sim/inject/mpp"), "w") as f:
            f.write("HI_MPI_VI_EnableDev 0xa0108009\n")
        cam = self.start_ptzd("ca_qne")
        self.assertEqual(cam.wait(), 1)
        out = cam.output()
        self.assertIn("[InitVi]-", out)
        self.assertIn("start vi failed!", out)
        self.assertNotIn("wwwwwwww isp_attr_init", out)  # the image tuning is not started
        self.assertFalse(any("HI_MPI_VPSS" in l for l in self.trace()))


if __name__ == "__main__":
    unittest.main()
