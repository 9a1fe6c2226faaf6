"""The main road of video, end to end: the real ptzd starts the real hxlink
through its NDI start script, and the stand-in encoder's frames travel through
the encoder stream thread, the stream sink, the NDI ring and hxlink to the NDI
library stand-in, whose dumps ffprobe must read as the streams ptzd encodes.
Stopping ptzd stops hxlink too.  ctest runs it in a private IPC namespace."""
import os
import signal
import subprocess
import unittest

from ndi_ring import sent_after_ptzd
from ptzbox import CameraTest, binary, wait_until

HIGH = "NDI_Stream.H264"  # stream 0 of the default names, 1920x1080 at 30 fps
LOW = "NDI_Stream.h264"  # stream 2, always 640x360 for hxlink
FRAMES = 90  # three seconds of each stream


def proc_stat(pid):
    """(command name, parent pid, session id) of a process, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[1]), int(fields[3])


def processes(match):
    """Pids of the live processes whose stat matches."""
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = proc_stat(int(entry))
            if st is not None and match(st):
                out.append(int(entry))
    return out


def probe(path):
    """codec, width, height, frame rate and access units of an H.264 dump."""
    r = subprocess.run(["ffprobe", "-v", "error", "-f", "h264", "-count_packets", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,nb_read_packets", "-of", "csv=p=0", path],
                       capture_output=True, text=True, check=True)
    return r.stdout.strip()


class VideoRoadTest(CameraTest):
    def csv(self, name):
        try:
            with open(self.root.file("/sim/ndi/%s.csv" % name)) as f:
                return [l.split(",") for l in f.read().splitlines()]
        except FileNotFoundError:
            return []

    def test_encoded_frames_reach_the_ndi_library_through_the_real_hxlink(self):
        cam = self.start_ptzd("ca_qne", hxlink=True)
        ptzd = cam.proc.pid
        # ptzd's NDI start runs the start script, which starts hxlink as a
        # child of ptzd (recorded by pid), from the build beside ptzd.
        senders = wait_until(lambda: processes(lambda st: st[0] == "hxlink" and st[1] == ptzd), 30,
                             "hxlink started by ptzd")
        self.assertEqual(1, len(senders))
        self.assertEqual(os.path.realpath(binary("hxlink")), os.readlink("/proc/%d/exe" % senders[0]))
        self.assertIn("/mnt/app/ndi.sh &", self.root.commands())

        for name in (HIGH, LOW):
            wait_until(lambda: len(self.csv(name)) >= FRAMES, 60,
                       "%d frames in %s; ptzd said:\n%s" % (FRAMES, name, cam.output()[-3000:]))

        # Stopping ptzd stops the sender it started: nothing of its session
        # is left, and the sender (whose heartbeats reached ptzd) queued
        # nothing more once ptzd had ended.
        cam.wait_line(", %d 255" % 0x5A00)
        os.kill(ptzd, signal.SIGTERM)
        self.assertEqual(0, cam.wait(timeout=30))
        self.assertLessEqual(sent_after_ptzd(self.root.path, lambda: not processes(lambda st: st[2] == ptzd)), 1,
                             "messages the sender queued after ptzd ended")

        with open(self.root.file("/sim/ndi/events.log")) as f:
            events = f.read().splitlines()
        self.assertIn("create NDI_Stream name=NDI Stream groups=Public clock_video=0 clock_audio=0", events)
        self.assertEqual([], [e for e in events if e.startswith(("ASYNC_VIOLATION", "BAD_FRAME"))])

        cases = [
            # (dump, FourCC of the descriptor, width, height)
            (HIGH, "H264", 1920, 1080),
            (LOW, "h264", 640, 360),
        ]
        for name, fourcc, width, height in cases:
            with self.subTest(name):
                rows = self.csv(name)
                # Every frame went out described as the stream ptzd encodes:
                # its FourCC, size and 30 fps, in an H.264 packet.
                self.assertEqual({(fourcc, str(width), str(height), "30000", "1000", "H264")},
                                 {(r[1], r[2], r[3], r[4], r[5], r[8]) for r in rows})
                # The dump holds exactly the frames sent, one access unit each.
                self.assertEqual("h264,%d,%d,30/1,%d" % (width, height, len(rows)),
                                 probe(self.root.file("/sim/ndi/%s.es" % name)))
                # Time stamps rise from frame to frame; pts, dts and time code agree.
                pts = [int(r[9]) for r in rows]
                self.assertEqual([], [(a, b) for a, b in zip(pts, pts[1:]) if b <= a])
                self.assertEqual([], [r[0] for r in rows if not r[9] == r[10] == r[15]])
                # Key frames (one a second at the default GOP) carry the
                # stream's SPS and PPS as extra data; other frames none.
                keys = [r for r in rows if r[11] == "1"]
                self.assertGreaterEqual(len(keys), 2)
                for r in keys:
                    extra = r[14]
                    self.assertTrue(extra.startswith("0000000167") and "0000000168" in extra, r[:15])
                    self.assertEqual(int(r[13]) * 2, len(extra))
                self.assertEqual({"0"}, {r[13] for r in rows if r[11] != "1"})


if __name__ == "__main__":
    unittest.main()
