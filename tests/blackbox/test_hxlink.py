"""hxlink against a scripted ptzd and the NDI library stand-in.

The scripted ptzd (build/tests/tools/ptzpeer serve) answers the names and
encoder-parameter requests through the ring, reports every queue message as a
line "msg <type> <word0> .. <word8> <time received>", and puts frames cut
from short H.264 / H.265 files made here with ffmpeg.  The stand-in's folder ($PTZ_ROOT/sim/ndi)
shows what hxlink sent and takes what receivers would send.
"""
import ctypes
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time

import test_ring
from ndi_ring import libc, remove_queue
from ptzbox import CameraTest, Process, binary, median_gap, wait_until

STOP, START, NAMES, ENC, IDR, PTZ, HEART = 0x5A03, 0x5A02, 0x5A04, 0x5A06, 0x5A01, 0x5A05, 0x5A00

CLIP = {}


def setUpModule():
    CLIP["dir"] = tempfile.mkdtemp(prefix="clips-")
    for name, codec, size, frames in (("h264", "libx264", "320x180", 60), ("low", "libx264", "160x90", 30),
                                      ("h265", "libx265", "320x180", 30)):
        path = os.path.join(CLIP["dir"], "clip." + name)
        params = ["-x265-params", "keyint=30:bframes=0:log-level=error"] if name == "h265" else ["-g", "30", "-bf", "0"]
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=%s:rate=30" % size,
                        "-frames:v", str(frames), "-c:v", codec] + params +
                       ["-pix_fmt", "yuv420p", "-f", "hevc" if name == "h265" else "h264", path], check=True)
        CLIP[name] = path


def tearDownModule():
    shutil.rmtree(CLIP["dir"], ignore_errors=True)


class Peer(Process):
    """The scripted ptzd, with a pipe for its commands."""

    def __init__(self, env, cwd):
        self.lines = []
        self._lock = threading.Lock()
        self.proc = subprocess.Popen([test_ring.peer_path(), "serve"], env=env, cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()
        wait_until(lambda: "ready" in self.lines, 10, "the peer")

    def _collect(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def stop(self, *args, **kwargs):
        status = super().stop(*args, **kwargs)
        self.proc.stdin.close()
        self.proc.stdout.close()
        return status

    def post(self, command):
        """Gives the peer a command without waiting for it to be done."""
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def send(self, command, timeout=60):
        word = "ok " + command.split()[0]
        before = self.lines.count(word)
        self.post(command)
        wait_until(lambda: self.lines.count(word) > before, timeout, command)

    def received(self, mtype=None):
        """(type, the nine words, CLOCK_MONOTONIC seconds of receipt) of each queue message."""
        out = []
        for line in list(self.lines):
            if line.startswith("msg "):
                f = line.split()
                rec = (int(f[1], 16), [int(v) for v in f[2:11]], float(f[11]))
                if mtype is None or rec[0] == mtype:
                    out.append(rec)
        return out

    def msgs(self, mtype=None):
        return [(t, w) for t, w, _ in self.received(mtype)]

    def wait_msg(self, mtype, word0, count=1, timeout=20):
        wait_until(lambda: sum(1 for t, w in self.msgs(mtype) if w[0] == word0) >= count, timeout,
                   "message %#x %d (x%d); got %s" % (mtype, word0, count, self.msgs()))


IN_CLOSE_NOWRITE = 0x10


class Reads:
    """The times (time.monotonic()) at which this test saw a file that had
    been opened for reading only closed again (inotify), as times() polls."""

    def __init__(self, path):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, path.encode(), IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify " + path)
        self.seen = []

    def times(self):
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            data = b""
        now = time.monotonic()
        at = 0
        while at + 16 <= len(data):  # wd, mask, cookie, length of the name, the name
            self.seen.append(now)
            at += 16 + struct.unpack_from("<I", data, at + 12)[0]
        return list(self.seen)

    def close(self):
        os.close(self.fd)


class HxlinkTest(CameraTest):
    def setUp(self):
        super().setUp()
        self.ndi = self.root.file("/sim/ndi")
        test_ring.remove_ipc(self.root.path)
        self.addCleanup(lambda: test_ring.remove_ipc(self.root.path))

    def fresh(self):
        """Ends the programs and starts over in the same root."""
        for p in reversed(self.procs):
            p.stop()
        self.procs = []
        test_ring.remove_ipc(self.root.path)
        shutil.rmtree(self.ndi, ignore_errors=True)
        for f in ("/var/output.txt", "/sim/commands.log", "/sim/hostname"):
            if os.path.exists(self.root.file(f)):
                os.unlink(self.root.file(f))

    def start_peer(self, *commands):
        peer = Peer(self.root.env(), self.root.path)
        self.procs.append(peer)
        for c in commands:
            peer.send(c)
        return peer

    def start_hxlink(self, peer, channels=1, env=None):
        hx = self.start("hxlink", env=env)
        for s in (0, 2) if channels == 1 else (0, 2, 1, 3):
            peer.wait_msg(START, s)
            peer.wait_msg(IDR, s)  # each stream starts at a key frame
        return hx

    def ndi_file(self, name):
        with open(os.path.join(self.ndi, name)) as f:
            return f.read()

    def host_name(self):
        """What the sender set as the host name (sim/hostname), or None."""
        try:
            return self.root.read("/sim/hostname")
        except FileNotFoundError:
            return None

    def events(self):
        try:
            return self.ndi_file("events.log").splitlines()
        except FileNotFoundError:
            return []

    def csv(self, name):
        try:
            return [l.split(",") for l in self.ndi_file(name).splitlines()]
        except FileNotFoundError:
            return []

    def wait_frames(self, name, count, timeout=30):
        wait_until(lambda: len(self.csv(name)) >= count, timeout, "%d frames in %s" % (count, name))
        return self.csv(name)

    def probe(self, name, fmt):
        r = subprocess.run(["ffprobe", "-v", "error", "-f", fmt, "-count_frames", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "csv=p=0",
                            os.path.join(self.ndi, name)], capture_output=True, text=True, check=True)
        return r.stdout.strip()

    def receivers_leave_after_five_frames(self):
        """A peer and hxlink with five frames sent to a receiver, which then leaves."""
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        peer.send("frames 0 %s 5" % CLIP["h264"])
        self.wait_frames("NDI_Stream.H264.csv", 5)
        with open(os.path.join(self.ndi, "connections"), "w") as f:
            f.write("0\n")
        return peer

    def wait_ring_free(self, timeout):
        """Waits until hxlink has freed every byte of the ring."""
        seg = test_ring.Segment()
        try:
            wait_until(lambda: seg.offsets()[0] == seg.offsets()[1], timeout, "the ring to be free")
        finally:
            seg.close()

    def assertCleanSends(self):
        bad = [e for e in self.events() if e.startswith(("ASYNC_VIOLATION", "BAD_FRAME"))]
        self.assertEqual([], bad)

    def test_frames_reach_the_receiver_and_restart_asks_again(self):
        peer = self.start_peer("names studio|camhost|Cam A|", "enc 0 320 180 30 30 264", "enc 2 160 90 15 30 264")
        self.start_hxlink(peer)
        first = [(t, w[0]) for t, w in peer.msgs()][:13]
        self.assertEqual([(STOP, 0), (STOP, 2), (STOP, 1), (STOP, 3), (NAMES, 255), (NAMES, 255), (NAMES, 255),
                          (ENC, 0), (ENC, 2), (START, 0), (IDR, 0), (START, 2), (IDR, 2)], first)

        peer.send("frames 0 %s 60" % CLIP["h264"])
        rows = self.wait_frames("Cam_A.H264.csv", 60)
        self.assertEqual("320,180,60", self.probe("Cam_A.H264.es", "h264"))
        key = rows[0]
        self.assertEqual(["1", "H264", "320", "180", "30000", "1000", "1.7778", "44", "H264", "1000000", "1000000",
                          "1"], key[:12])
        self.assertTrue(key[14].startswith("0000000167") and "0000000168" in key[14], key[14])
        self.assertEqual(int(key[13]) * 2, len(key[14]))
        self.assertEqual("1000000", key[15])
        self.assertEqual(["1033333", "0", "0", ""], [rows[1][9], rows[1][11], rows[1][13], rows[1][14]])
        self.assertEqual("1", rows[30][11], "the second key frame")

        events = self.events()
        self.assertIn("create Cam_A name=Cam A groups=studio clock_video=0 clock_audio=0", events)
        self.assertIn('connection_metadata Cam_A <ndi_capabilities ntk_ptz="true"/>', events)
        self.assertEqual("camhost\n", self.host_name())

        peer.send("restart")
        wait_until(lambda: self.events().count("initialize") == 2, 20, "a second run")
        events = self.events()
        self.assertEqual(["flush Cam_A", "destroy Cam_A frames=60", "destroy-lib", "initialize"],
                         events[events.index("flush Cam_A"):events.index("flush Cam_A") + 4])
        peer.wait_msg(START, 2, count=2)
        self.assertEqual(6, len(peer.msgs(NAMES)), "names asked again")
        self.assertEqual(2, self.events().count("create Cam_A name=Cam A groups=studio clock_video=0 clock_audio=0"))
        self.assertCleanSends()

    def test_restart_request_while_waiting_for_an_answer_is_not_lost(self):
        # ptzd asks for a restart (new encoder parameters) while hxlink still
        # waits for the answer about stream 0: the answers taken after the
        # request are the new ones, those taken before (the names) are asked
        # again, and as they are unchanged the run goes on without a restart.
        peer = self.start_peer("noenc")
        self.start("hxlink")
        peer.wait_msg(ENC, 0)
        peer.send("restart")
        peer.send("enc 0 320 180 30 30 264")
        peer.wait_msg(START, 2, timeout=30)
        self.assertEqual(6, len(peer.msgs(NAMES)), "the names taken before the request asked again")
        self.assertEqual([0, 2], [w[0] for t, w in peer.msgs(START)])
        self.assertEqual(1, self.events().count("initialize"))
        peer.send("frames 0 %s 5" % CLIP["h264"])
        rows = self.wait_frames("NDI_Stream.H264.csv", 5)
        self.assertEqual({("320", "180")}, {(r[2], r[3]) for r in rows})

    def test_restart_request_after_an_answer_that_changed_starts_over(self):
        # Stream 0 was answered before the request, and its parameters have
        # changed since: the run starts over and sends the new size.
        peer = self.start_peer("enc 0 320 180 30 30 264", "noenc 2")
        self.start("hxlink")
        peer.wait_msg(ENC, 2)
        peer.send("enc 0 160 90 30 30 264")
        peer.send("restart")
        peer.send("enc 2 160 90 15 30 264")
        wait_until(lambda: self.events().count("initialize") == 2, 30, "a second run")
        peer.wait_msg(START, 0, timeout=30)
        self.assertEqual([0, 2], [w[0] for t, w in peer.msgs(START)], "no stream started by the first run")
        peer.send("frames 0 %s 5" % CLIP["low"])
        rows = self.wait_frames("NDI_Stream.H264.csv", 5)
        self.assertEqual({("160", "90")}, {(r[2], r[3]) for r in rows})

    def test_names_answers(self):
        cases = [
            # (peer commands, senders created, names requests, extra checks)
            ("80-byte short answer", ["short 80 Studio Camera Number 7"],
             ["create Studio_Camera_Nu name=Studio Camera Nu groups="], 1, None),
            ("empty groups become public", ["names |h1|Main|"],
             ["create Main name=Main groups=public"], 3, "h1"),
            ("no answer keeps the defaults", ["nonames"], ["create HX_CH1 name=HX_CH1 groups="], 3, None),
            ("a host name is set as it stands, without a shell", ["names g|it's me; reboot|Main|"],
             ["create Main name=Main groups=g"], 3, "it's me; reboot"),
        ]
        for name, commands, creates, asked, host in cases:
            with self.subTest(name):
                self.fresh()
                peer = self.start_peer(*commands)
                self.start_hxlink(peer)
                made = [e.split(" clock_")[0] for e in self.events() if e.startswith("create")]
                self.assertEqual(creates, made)
                self.assertEqual(asked, len(peer.msgs(NAMES)))
                self.assertEqual(host + "\n" if host else None, self.host_name())
                self.assertEqual([], [c for c in self.root.commands() if c.startswith("hostname")])

    def test_two_channels_map_streams_to_senders(self):
        peer = self.start_peer("names g||Main|Second", "enc 1 320 180 30 30 264", "enc 3 320 180 30 30 264")
        self.start_hxlink(peer, channels=2)
        self.assertEqual([0, 2, 1, 3], [w[0] for t, w in peer.msgs(ENC)])
        peer.send("frames 1,3 %s 10" % CLIP["h264"])
        self.wait_frames("Second.H264.csv", 10)
        self.wait_frames("Second.h264.csv", 10)
        self.assertEqual([], self.csv("Main.H264.csv"))
        self.assertCleanSends()

    def test_high_and_low_key_frames_on_one_sender_do_not_disturb_each_other(self):
        peer = self.start_peer("enc 0 320 180 30 30 264", "enc 2 160 90 30 30 264")
        self.start_hxlink(peer)
        # High and low frames alternate on the one sender; their key frames
        # carry different parameter sets.
        for n in range(30):
            peer.send("frames 0 %s 1 h264 %d" % (CLIP["h264"], n))
            peer.send("frames 2 %s 1 h264 %d" % (CLIP["low"], n))
        # With one channel, stream 3 is the low stream of channel 1 as well.
        peer.send("frames 3 %s 5" % CLIP["low"])
        self.wait_frames("NDI_Stream.H264.csv", 30)
        low = self.wait_frames("NDI_Stream.h264.csv", 35)
        self.assertEqual(["h264", "160", "90", "H264", "1"], [low[0][1], low[0][2], low[0][3], low[0][8], low[0][11]])
        self.assertTrue(low[0][14].startswith("0000000167"))
        self.assertNotEqual(low[0][14], self.csv("NDI_Stream.H264.csv")[0][14])
        self.assertEqual("160,90,35", self.probe("NDI_Stream.h264.es", "h264"))
        self.assertEqual("320,180,30", self.probe("NDI_Stream.H264.es", "h264"))
        self.assertCleanSends()

    def test_h265_stream_is_labelled_hevc_with_its_parameter_sets(self):
        peer = self.start_peer("enc 0 320 180 30 30 265")
        self.start_hxlink(peer)
        peer.send("frames 0 %s 30 h265" % CLIP["h265"])
        rows = self.wait_frames("NDI_Stream.HEVC.csv", 30)
        self.assertEqual(["HEVC", "HEVC", "1"], [rows[0][1], rows[0][8], rows[0][11]])
        extra = rows[0][14]
        self.assertTrue(extra.startswith("0000000140") and "0000000142" in extra and "0000000144" in extra, extra)
        self.assertEqual("320,180,30", self.probe("NDI_Stream.HEVC.es", "hevc"))
        self.assertCleanSends()

    def test_without_receivers_frames_are_consumed_and_dropped(self):
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        with open(os.path.join(self.ndi, "connections"), "w") as f:
            f.write("0\n")
        peer.send("frames 0 %s 60" % CLIP["h264"])
        seg = test_ring.Segment()
        try:
            wait_until(lambda: seg.offsets()[0] == seg.offsets()[1], 20, "the ring to drain")
        finally:
            seg.close()
        self.assertFalse(os.path.exists(os.path.join(self.ndi, "NDI_Stream.H264.es")))
        os.unlink(os.path.join(self.ndi, "connections"))
        peer.send("frames 0 %s 5" % CLIP["h264"])
        self.wait_frames("NDI_Stream.H264.csv", 5)

    def test_a_frame_kept_for_a_sender_without_receivers_does_not_stall_the_ring(self):
        # The library keeps the last frame sent (read in place in the ring)
        # until the sender's next send; with the receivers gone that send
        # never comes, and far more than the ring holds follows it.
        peer = self.receivers_leave_after_five_frames()
        per_frame = os.path.getsize(CLIP["h264"]) / 60
        peer.send("frames 0 %s %d" % (CLIP["h264"], 3 * test_ring.NDI_SIZE / per_frame), timeout=120)
        self.wait_ring_free(30)
        self.assertNotIn("ring full", peer.lines)
        self.assertTrue(any(e.startswith("flush ") for e in self.events()), self.events())
        os.unlink(os.path.join(self.ndi, "connections"))
        peer.send("frames 0 %s 5" % CLIP["h264"])
        self.wait_frames("NDI_Stream.H264.csv", 10)
        self.assertCleanSends()

    def test_a_sender_whose_receivers_left_releases_its_last_frame(self):
        # A few frames after the receivers left, far less than would force a
        # flush for room: the frame the library kept is let go all the same.
        peer = self.receivers_leave_after_five_frames()
        peer.send("frames 0 %s 2" % CLIP["h264"])
        self.wait_ring_free(20)
        self.assertEqual(5, len(self.csv("NDI_Stream.H264.csv")))
        self.assertTrue(any(e.startswith("flush ") for e in self.events()), self.events())
        self.assertCleanSends()

    def test_key_frame_request_waits_for_the_next_key_frame(self):
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        peer.send("frames 0 %s 1 h264 0" % CLIP["h264"])
        self.wait_frames("NDI_Stream.H264.csv", 1)
        open(os.path.join(self.ndi, "kfreq.NDI_Stream.H264"), "w").close()
        peer.send("frames 0 %s 40 h264 6" % CLIP["h264"])
        peer.wait_msg(IDR, 0, count=2)  # the first came with the stream's start
        last_pts = str(1000000 + 33333 * 40)
        wait_until(lambda: any(r[9] == last_pts for r in self.csv("NDI_Stream.H264.csv")), 20, "the last frame")
        rows = self.csv("NDI_Stream.H264.csv")
        # Frames 6..29 wait for key frame 30 (frame 6 may already have been
        # under way when the request was seen); 30..45 all go out.
        self.assertIn(len(rows), (17, 18))
        self.assertEqual(["1"] + ["0"] * 15, [r[11] for r in rows[-16:]])
        self.assertEqual(str(1000000 + 33333 * 25), rows[-16][9], "key frame 30")
        self.assertEqual([0, 0, 2], sorted(w[0] for t, w in peer.msgs(IDR)))  # the starts' and the library's

    def test_a_stream_starts_at_its_first_key_frame(self):
        # Frames 5..29 come before the first key frame (30): a receiver could
        # not decode them, so the sender asks for a key frame at the start and
        # sends from it on.
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        peer.send("frames 0 %s 40 h264 5" % CLIP["h264"])
        last_pts = str(1000000 + 33333 * 39)
        wait_until(lambda: any(r[9] == last_pts for r in self.csv("NDI_Stream.H264.csv")), 20, "the last frame")
        rows = self.csv("NDI_Stream.H264.csv")
        self.assertEqual(["1"] + ["0"] * 14, [r[11] for r in rows])
        self.assertEqual("320,180,15", self.probe("NDI_Stream.H264.es", "h264"))

    def test_heartbeats_reach_ptzd_while_frames_flow(self):
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        peer.send("frames 0 %s 250" % CLIP["h264"])
        wait_until(lambda: peer.msgs(HEART), 30, "a heartbeat")

    def test_library_request_for_an_i_frame_restarts_the_sender(self):
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        open(os.path.join(self.ndi, "iframe_message"), "w").close()
        peer.send("frames 0 %s 260" % CLIP["h264"])
        wait_until(lambda: self.events().count("initialize") == 2, 30, "a restart")
        self.assertIn("destroy NDI_Stream frames=200", self.events())

    def test_ptz_metadata_becomes_queue_records(self):
        table = [
            # (message, record sent: type and the eight words, or None)
            ('<ntk_ptz_pan_tilt pan="0.5" tilt="-0.25"/>', (5, [0, 500, -250, 0, 0, 0, 0, 0])),
            ('<ntk_ptz_zoom zoom="0.5"/>', (6, [0, 500, -250, 8192, 0, 0, 0, 0])),
            ('<ntk_ptz_zoom_speed zoom_speed="-0.3"/>', (4, [0, 500, -250, 8192, 0, 0, -30, 0])),
            ('<ntk_ptz_pan_tilt_speed pan_speed="-0.25"/>', (3, [0, 500, -250, 8192, -25, 0, -30, 0])),
            ('<ntk_ptz_store_preset index="2"/>', (1, [3, 500, -250, 8192, -25, 0, -30, 0])),
            ('<ntk_ptz_recall_preset index="3" speed="0.5"/>', (0, [4, 500, -250, 8192, -25, 0, -30, 0])),
            ('<ntk_ptz_flip enabled="true"/>', None),
            ('<ntk_ptz_white_balance mode="indoor" red="0.2" blue="0.9"/>', None),
            ('<ntk_ptz_exposure mode="manual" value="0.2"/>', None),
            ('<NTK_PTZ_FOCUS_SPEED focus_speed="0.75"/>', (11, [4, 500, -250, 8192, -25, 0, 75, 0])),
            ('<ntk_ptz_zoom ZOOM="0.9"/>', (6, [4, 500, -250, 0, -25, 0, 75, 0])),
            ('<ntk_ptz_zoom zoom="0.5"', None),
            # Messages are handled one by one in name order: this record
            # comes only once the malformed message before it was handled
            # (taken from the inbox is not yet handled), and its zoom shows
            # that message changed nothing.
            ('<ntk_ptz_pan_tilt_speed pan_speed="0.1" tilt_speed="0.5"/>', (3, [4, 500, -250, 0, 10, 50, 75, 0])),
        ]
        peer = self.start_peer("enc 0 320 180 30 30 264")
        self.start_hxlink(peer)
        inbox = os.path.join(self.ndi, "inbox", "NDI_Stream")
        for i, (text, _) in enumerate(table):
            with open(os.path.join(inbox, "%02d.xml" % i), "w") as f:
                f.write(text)
        peer.send("frames 0 %s 120" % CLIP["h264"])
        want = [(PTZ, [rec[0]] + rec[1]) for _, rec in table if rec]
        wait_until(lambda: len(peer.msgs(PTZ)) >= len(want), 30, "the PTZ records; got %s" % peer.msgs(PTZ))
        self.assertEqual(want, peer.msgs(PTZ))
        self.assertIn("malformed PTZ metadata ignored", self.root.read("/var/output.txt"))

    def test_ndi_failures_end_the_program_with_an_error(self):
        for switch in ("PTZ_NDI_FAIL_INIT", "PTZ_NDI_FAIL_CREATE"):
            with self.subTest(switch):
                self.fresh()
                peer = self.start_peer()
                hx = self.start("hxlink", env={switch: "1"})
                self.assertEqual(1, hx.wait(timeout=20))
                self.assertEqual([], peer.msgs(START))

    def test_heartbeat_goes_by_time_whether_frames_come_or_not(self):
        # No frames at all, then a few: a heartbeat every 2 s either way,
        # well inside ptzd's 10 s watchdog, and never more often.  The peer
        # stamps each message as it takes it from the queue; the median gap
        # tells one period from two, and a stall of the host from the period.
        peer = self.start_peer("enc 0 320 180 30 30 264", "enc 2 160 90 30 30 264")
        self.start_hxlink(peer)
        peer.wait_msg(HEART, 255, count=3)
        peer.send("frames 0 %s 2" % CLIP["h264"])
        peer.wait_msg(HEART, 255, count=6)
        period = median_gap([t for _, _, t in peer.received(HEART)])
        self.assertGreater(period, 1.5, peer.received(HEART))
        self.assertLess(period, 3.0, peer.received(HEART))

    def test_sender_ends_within_a_heartbeat_once_its_queue_is_gone(self):
        # A live stream, each frame stamped with the wall clock as the peer
        # puts it, goes on after the queue is removed, right after a
        # heartbeat: the frames hxlink still sent are its own clock.  It
        # looks at the queue with its next heartbeat, 2 s on, and ends.
        peer = self.start_peer("enc 0 320 180 30 30 264", "enc 2 160 90 30 30 264")
        hx = self.start_hxlink(peer)
        peer.post("live 0 %s 3600 30" % CLIP["h264"])
        self.wait_frames("NDI_Stream.H264.csv", 30)
        peer.wait_msg(HEART, 255, count=len(peer.msgs(HEART)) + 1)
        removed = time.time()
        remove_queue(self.root.path)
        self.assertEqual(0, hx.wait())
        self.assertIn("hxlink: the queue to ptzd is gone", self.root.read("/var/output.txt"))
        last = max(int(r[9]) for r in self.csv("NDI_Stream.H264.csv")) / 1e6
        self.assertLess(last - removed, 6.0, "frames sent %.1f s after the queue went" % (last - removed))

    def test_encoder_parameters_the_camera_cannot_produce_are_refused(self):
        # Refused answers are asked again; no stream starts on them, and a
        # valid answer then starts the streams.
        cases = [("frame rate 0", "320 180 0"), ("frame rate -1", "320 180 -1"),
                 ("frame rate that overflows", "320 180 2147483647"), ("width 0", "0 180 30"),
                 ("width too large", "100000 180 30"), ("negative height", "320 -180 30")]
        for name, fields in cases:
            with self.subTest(name):
                self.fresh()
                peer = self.start_peer("enc 0 %s 30 264" % fields, "enc 2 160 90 30 30 264")
                self.start("hxlink")
                peer.wait_msg(ENC, 0, count=5)
                self.assertEqual([], peer.msgs(START))
                peer.send("enc 0 320 180 30 30 264")
                peer.wait_msg(START, 2)
                text = self.root.read("/var/output.txt")
                self.assertEqual(1, text.count("hxlink: stream 0: refused encoder parameters"), text)

    def test_link_down_waits_for_the_carrier(self):
        carrier = self.root.file("/sys/class/net/eth0/carrier")
        os.makedirs(os.path.dirname(carrier))
        with open(carrier, "w") as f:
            f.write("0\n")
        looks = Reads(carrier)
        self.addCleanup(looks.close)
        peer = self.start_peer()
        self.start("hxlink")
        # Four looks at the carrier, each the end of a pass that found it
        # down: nothing happened meanwhile.
        wait_until(lambda: len(looks.times()) >= 4 or self.events() or peer.msgs(), 20, "four looks at the carrier")
        self.assertEqual([], self.events())
        self.assertEqual([], peer.msgs())
        # A look every 2 s.  No clock of hxlink's own marks a look, so these
        # are the host's times of seeing them: the bound, four times the
        # period and far below the wait's deadline, still fails a sender
        # that looks ten times too seldom.
        period = median_gap(looks.times())
        self.assertGreater(period, 1.0, looks.times())
        self.assertLess(period, 8.0, looks.times())
        with open(carrier, "w") as f:
            f.write("1\n")
        peer.wait_msg(START, 2)


if __name__ == "__main__":
    import unittest
    unittest.main()
