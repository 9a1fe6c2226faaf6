"""The USB gadget road: ptzd's gadget application on the simulated UVC/UAC
nodes, driven as a USB host by gadget-host through the node's host socket."""
import os
import subprocess
import unittest

from ptzbox import CameraTest, binary, deadline_after, scaled, wait_until

# Streaming requests (interface 1) and a camera-terminal one (zoom, entity 2).
GET_INFO_PROBE = ("0xa1", "0x86", "0x0100", "0x0001", "1")
GET_LEN_COMMIT = ("0xa1", "0x85", "0x0200", "0x0001", "2")
GET_LEN_ZOOM = ("0xa1", "0x85", "0x0b00", "0x0200", "2")
# A VPSS time-out: no frame within the wait.
VPSS_NO_FRAME = "HI_MPI_VPSS_GetChnFrame 0xa007800e"
# A node size below the encoder's pictures (whole pages).
SMALL_NODE = 65536


class UsbGadgetTest(CameraTest):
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
        # The video source fills them: MJPEG pictures.
        prefix = os.path.join(self.root.path, "frame-")
        for _, path in self.frames(3, prefix):
            with open(path, "rb") as f:
                self.assertEqual(f.read(2), b"\xff\xd8")

    def frames(self, count, prefix, within=60.0):
        """The next count frames with data the host takes (empty buffers, as
        a stream start or a slow source gives them, are passed over):
        [(bytes, path)], in order.  Waits deadline_after(within) for them."""
        seconds = deadline_after(within)
        r = subprocess.run([binary("gadget-host"), "--root", self.root.path, "frames", str(count), prefix,
                            "%.0f" % seconds], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=seconds + scaled(60))
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, "%d frames with data within %.0f s: %s" % (count, seconds, out))
        frames = []
        for line in out.splitlines():
            w = line.split()
            if len(w) == 7 and w[0] == "frame":
                frames.append((int(w[5]), w[6]))
        self.assertEqual(len(frames), count, out)
        return frames

    def ffmpeg(self, *args):
        r = subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=scaled(60))
        self.assertEqual(r.returncode, 0, r.stdout.decode())

    def probe(self, path, fmt):
        r = subprocess.run(["ffprobe", "-v", "error", "-f", fmt, "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                            "default=nw=1", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=scaled(60))
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        return dict(l.split("=", 1) for l in r.stdout.decode().splitlines() if "=" in l)

    def test_every_format_and_size_streams_pictures_of_the_committed_size(self):
        # Nodes of 4147200 bytes: room for the encoders' 1920x1080 pictures.
        with open(self.root.file("/uvc_app.conf"), "w") as f:
            f.write("[uvc]\nimagesize=4147200\ncache_count=6\n")
        self.start_gadget()
        wait_until(lambda: "open_files 1" in self.gadget_host("status"), what="UVC node opened")
        sizes = [(176, 144), (320, 240), (352, 288), (640, 480), (1280, 720), (1920, 1080)]
        table = [(1, sizes, "yuyv"), (2, sizes, "mjpeg"), (3, sizes[1:], "h264")]
        # Each commit switches the running stream to the next format and size.
        for fmt, fsizes, kind in table:
            for frame, (w, h) in enumerate(fsizes, 1):
                with self.subTest(kind=kind, size="%dx%d" % (w, h)):
                    interval = 666666 if (kind, w) == ("h264", 1280) else 333333
                    self.gadget_host("negotiate", str(fmt), str(frame), str(interval))
                    prefix = os.path.join(self.root.path, "%s-%dx%d-" % (kind, w, h))
                    frames = self.frames(4, prefix)
                    picture = prefix + "picture.png"
                    if kind == "yuyv":
                        self.assertEqual({n for n, _ in frames}, {w * h * 2})
                        self.ffmpeg("-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (w, h),
                                    "-i", frames[-1][1], "-frames:v", "1", picture)
                    elif kind == "mjpeg":
                        for _, path in frames:
                            info = self.probe(path, "mjpeg")
                            self.assertEqual((info["codec_name"], int(info["width"]), int(info["height"])),
                                             ("mjpeg", w, h))
                        self.ffmpeg("-f", "mjpeg", "-i", frames[-1][1], "-frames:v", "1", picture)
                    else:
                        stream = prefix + "stream.h264"
                        with open(stream, "wb") as out:
                            for _, path in frames:
                                with open(path, "rb") as f:
                                    out.write(f.read())
                        info = self.probe(stream, "h264")
                        self.assertEqual((info["codec_name"], int(info["width"]), int(info["height"])),
                                         ("h264", w, h))
                        self.assertGreaterEqual(int(info["nb_read_frames"]), len(frames) - 1)
                        self.ffmpeg("-f", "h264", "-i", stream, "-frames:v", "1", picture)
                    self.assertGreater(os.path.getsize(picture), 0)
        status = self.gadget_host("status")
        self.assertIn("streaming 1", status)


    def opened(self):
        wait_until(lambda: "open_files 1" in self.gadget_host("status"), what="UVC node opened")

    def inject_mpp(self, line):
        """Makes the media stand-in's call fail while the line stands ("" clears)."""
        with open(self.root.file("/sim/inject/mpp"), "w") as f:
            f.write(line + "\n" if line else "")

    def source_starts(self):
        """The video source's set-ups so far: its VPSS channel's enable lines."""
        return [l for l in self.root.journal("mpp") if "HI_MPI_VPSS_EnableChn" in l and "chn=5" in l]

    def commit_until_failing(self, fmt, frame):
        """Commits until a stream start meets the injected VPSS failure: the
        stand-in reads its injection file anew only now and then, so a
        commit right after the write may still start its source."""
        def failed():
            before = len(self.source_starts())
            self.gadget_host("negotiate", str(fmt), str(frame), "333333")
            started = wait_until(lambda: self.source_starts()[before:], what="the source's set-up")
            return "(injected)" in started[-1]
        wait_until(failed, what="a stream start with the VPSS failing")

    def test_control_requests_are_answered_while_a_stream_starts(self):
        # Each commit starts a stream; the requests right after it get their
        # own answers, with frames flowing and with the video processing
        # failing (no source, no frame).  A second host client streams all
        # along: the node serves both.
        self.start_gadget()
        self.opened()
        self.gadget_host("negotiate", "2", "4", "333333")
        side = subprocess.Popen([binary("gadget-host"), "--root", self.root.path, "stream", str(int(scaled(12)))],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            for failing in (False, True):
                if failing:
                    self.inject_mpp("HI_MPI_VPSS_EnableChn 0xa0078003")
                    self.commit_until_failing(2, 2)
                    failing_from = len(self.root.journal("video0"))
                for fmt, frame in ((1, 4), (2, 4), (3, 3), (2, 2)) * (2 if failing else 1):
                    with self.subTest(failing=failing, format=fmt):
                        self.gadget_host("negotiate", str(fmt), str(frame), "333333")
                        self.assertEqual(self.gadget_host("setup", *GET_INFO_PROBE).strip(), "03")
                        self.assertEqual(self.gadget_host("setup", *GET_LEN_ZOOM).strip(), "02 00")
                        self.assertEqual(self.gadget_host("setup", *GET_LEN_COMMIT).strip(), "22 00")
            failing_to = len(self.root.journal("video0"))
            self.inject_mpp("")
            out = side.communicate(timeout=scaled(60))[0].decode()
        finally:
            if side.poll() is None:
                side.kill()
                side.wait()
        self.assertEqual(side.returncode, 0, out)
        self.assertIn("frames", out)
        status = self.gadget_host("status")
        self.assertIn("format MJPG 320x240", status)
        self.assertIn("qbuf_errors 0", status)
        # A device that fills its buffers on the event thread keeps the
        # host's next request waiting past the simulator's limit (1 s,
        # stretched by the build's time scale) after every commit without
        # frames: the request right after each of those commits stalls.  A
        # busy host's stray stall hits any request: at most half of them.
        setups = [l for l in self.root.journal("video0")[failing_from:failing_to] if " SETUP " in l]
        commits = [i for i, l in enumerate(setups) if " SETUP 21 01 0200 0001 " in l]
        self.assertEqual(len(commits), 8, setups)
        after = [setups[i + 1] for i in commits if i + 1 < len(setups)]
        stalled = [l for l in after if l.endswith("-> STALL")]
        self.assertLessEqual(len(stalled), len(commits) // 2, "\n".join(stalled))

    def test_a_yuyv_stream_goes_on_after_frames_stall(self):
        self.start_gadget()
        self.opened()
        self.gadget_host("negotiate", "1", "2", "333333")  # YUYV 320x240
        prefix = os.path.join(self.root.path, "yuyv-")
        self.frames(2, prefix)
        # No frame from the video processing: the host gets empty buffers,
        # each after the device waited about 0.3 s for a frame.  Eight in a
        # row show the stall under way (frames come 30 a second otherwise).
        self.inject_mpp(VPSS_NO_FRAME)
        run = []

        def stalled():
            out = self.gadget_host("take", "1", prefix + "x-", str(int(scaled(3000))), check=False)
            run.append("bytes 0 " in out)
            return len(run) >= 8 and all(run[-8:])
        wait_until(stalled, what="eight empty buffers in a row")
        self.inject_mpp("")
        # Frames again: the capture did not end at the time-outs.
        for size, _ in self.frames(10, prefix):
            self.assertEqual(size, 320 * 240 * 2)

    def test_a_failed_wait_on_the_node_leaves_the_gadget_working(self):
        cam = self.start_gadget()
        self.opened()
        self.gadget_host("negotiate", "2", "2", "333333")
        self.gadget_host("fault", "wait", "5", "4")
        cam.wait_line("uvc event wait failed: Input/output error (5)")
        # Closed and opened afresh: the host negotiates again and streams.
        wait_until(lambda: "open_files 1" in self.gadget_host("status") and
                   "\ncommit 01" in self.gadget_host("negotiate", "2", "3", "333333", check=False),
                   timeout=30.0, what="negotiation after the reopen")
        status = self.gadget_host("status")
        self.assertIn("streaming 1", status)
        self.assertIn("format MJPG 352x288", status)
        self.frames(2, os.path.join(self.root.path, "reopened-"))

    def test_a_full_hd_yuyv_frame_is_whole_with_the_default_image_size(self):
        self.start_gadget()
        self.opened()
        out = self.gadget_host("negotiate", "1", "6", "333333")
        commit = bytes.fromhex(dict(l.split(" ", 1) for l in out.splitlines())["commit"])
        self.assertEqual(int.from_bytes(commit[18:22], "little"), 1920 * 1080 * 2)
        prefix = os.path.join(self.root.path, "full-")
        frames = self.frames(3, prefix)
        self.assertEqual({n for n, _ in frames}, {1920 * 1080 * 2})
        picture = prefix + "picture.png"
        self.ffmpeg("-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "1920x1080", "-i", frames[-1][1],
                    "-frames:v", "1", picture)
        self.assertGreater(os.path.getsize(picture), 0)

    def test_full_hd_yuyv_right_after_another_format_is_whole_from_its_first_frame(self):
        # Nodes of the configured 1843200 bytes until the YUYV commit: the
        # empty buffers its start queues, and the source's first frames,
        # find nodes of the whole 4147200-byte frame.
        self.start_gadget()
        self.opened()
        before = [(2, 4), (1, 2), (3, 5), (2, 6), (1, 4)] * 2

        def negotiate(fmt, frame):
            # A device that stops a full-HD stream and starts another may
            # answer the commit after the host's limit on a busy host (more
            # so in a sanitizer build): the host then negotiates again.  This
            # test is about the frames, not that limit (the stall test is).
            out = ""
            for _ in range(3):
                out = self.gadget_host("negotiate", str(fmt), str(frame), "333333", check=False)
                if "\ncommit 01" in out:
                    return
            self.fail("no commit of format %d frame %d: %s" % (fmt, frame, out))

        for n, (fmt, frame) in enumerate(before):
            with self.subTest(after="%d/%d" % (fmt, frame), round=n):
                negotiate(fmt, frame)
                self.frames(1, os.path.join(self.root.path, "before-%d-" % n))
                negotiate(1, 6)
                # The start's buffers went to the node when the commit was answered.
                self.assertIn("qbuf_errors 0", self.gadget_host("status"))
                frames = self.frames(3, os.path.join(self.root.path, "full-%d-" % n))
                self.assertEqual([size for size, _ in frames], [1920 * 1080 * 2] * 3)
                for _, path in frames:
                    os.remove(path)  # 4 MB each

    def test_a_frame_larger_than_its_node_is_dropped_and_said_never_sent_cut(self):
        # Nodes of 64 KiB: the MJPEG encoder's 1920x1080 pictures are larger.
        with open(self.root.file("/uvc_app.conf"), "w") as f:
            f.write("[uvc]\nimagesize=%d\n" % SMALL_NODE)
        cam = self.start_gadget()
        self.opened()
        self.gadget_host("negotiate", "2", "6", "333333")
        # What the host gets is empty or a whole picture, never one cut at
        # the node's size.
        out = self.gadget_host("take", "8", os.path.join(self.root.path, "small-"), str(int(scaled(3000))),
                               check=False)
        taken = [l.split() for l in out.splitlines() if l.startswith("frame ")]
        self.assertEqual(len(taken), 8, out)
        for w in taken:
            with open(w[6], "rb") as f:
                data = f.read()
            if data:
                self.assertEqual((data[:2], data[-2:]), (b"\xff\xd8", b"\xff\xd9"), w)
        # The drop is said, with the sizes.
        line = cam.wait_line("uvc frame of ")
        words = line.split()
        self.assertEqual(words[-1], str(SMALL_NODE), line)
        self.assertGreater(int(words[words.index("of") + 1]), SMALL_NODE, line)


if __name__ == "__main__":
    unittest.main()
