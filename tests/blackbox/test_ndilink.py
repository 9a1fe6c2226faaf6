"""ptzd's side of the NDI link, seen by a scripted sender: this test plays
hxlink on the message queue and reads the ring ptzd answers into, through
libc.  ctest runs it in a private IPC namespace, so the fixed key is ours."""
import ctypes
import os
import signal
import struct
import time

from ndi_ring import IPC_RMID, NDI_KEY, RingView, libc, queue_key, sent_after_ptzd
from ptzbox import CameraTest, deadline_after, running, wait_until

RESTART = "killall hxlink;date >> /var/reset_ndi_time;./hxlink&"


def wait_for(what):
    """Polls what() until it gives neither None nor False (ids may be 0),
    for an event's deadline (deadline_after); its last value."""
    deadline = time.monotonic() + deadline_after(10.0)
    while time.monotonic() < deadline:
        value = what()
        if value is not None and value is not False:
            return value
        time.sleep(0.01)
    return what()


class Sender(RingView):
    """The hxlink end: the queue to ptzd and the consumer end of the ring."""

    def __init__(self, root):
        key = queue_key(root.path)
        self.queue = wait_for(lambda: (lambda q: q if q >= 0 else None)(libc.msgget(key, 0)))
        if self.queue is None:
            raise AssertionError("ptzd made no message queue")
        self.shm = wait_for(lambda: (lambda s: s if s >= 0 else None)(libc.shmget(NDI_KEY, 0, 0)))
        if self.shm is None:
            raise AssertionError("ptzd made no ring segment")
        self.attach(self.shm)
        w, _ = self.offsets()
        self.set_read(w)  # drop what was queued before us

    def close(self):
        libc.shmdt(self.addr)
        libc.shmctl(self.shm, IPC_RMID, None)
        libc.msgctl(self.queue, IPC_RMID, None)

    def send(self, mtype, *words, text=None):
        if text is None:
            text = b"".join(struct.pack("<i", w) for w in words)
        buf = struct.pack("<q", mtype) + text.ljust(40, b"\0")
        if libc.msgsnd(self.queue, buf, 40, 0) != 0:
            raise OSError(ctypes.get_errno(), "msgsnd")

    def packet(self):
        """The next packet ptzd put, or None after an event's deadline."""
        def ready():
            w, r = self.offsets()
            return (w - r) % self.capacity > 4
        if not wait_for(ready):
            return None
        _, r = self.offsets()
        (n,) = struct.unpack("<i", self.read(r, 4))
        data = self.read((r + 4) % self.capacity, n)
        self.set_read((r + 4 + n) % self.capacity)
        return data


def names(packet):
    return [packet[12 + 40 * i:12 + 40 * (i + 1)].split(b"\0")[0].decode() for i in range(4)]


class NdiLinkTest(CameraTest):
    def start_camera(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("IpcSdkInit")
        sender = Sender(self.root)
        self.addCleanup(sender.close)
        return cam, sender

    def test_sender_gets_names_and_encoder_parameters(self):
        cam, sender = self.start_camera()
        self.assertIn("/mnt/app/ndi.sh &", self.root.commands())
        with open("/proc/sysvipc/msg") as f:
            perms = [int(l.split()[2], 8) & 0o777 for l in list(f)[1:] if int(l.split()[1]) == sender.queue]
        self.assertEqual([0o660], perms, "the queue is not open to every local user")

        sender.send(0x5A04, 255)
        a1 = sender.packet()
        self.assertIsNotNone(a1, cam.output())
        self.assertEqual(216, len(a1))
        self.assertEqual(b"\xa1" + bytes(11), a1[:12])
        self.assertEqual(["Public", "NDI Camera", "NDI Stream", ""], names(a1))
        self.assertEqual(bytes(44), a1[172:])

        # Encoder parameters of stream 2, and of stream 4, which is no stream:
        # stream 0 answers.
        for word, stream in ((2, 2), (4, 0), (-1, 0)):
            sender.send(0x5A06, word)
            a2 = sender.packet()
            self.assertIsNotNone(a2, cam.output())
            self.assertEqual(32, len(a2))
            self.assertEqual(bytes([0xA2, stream]) + bytes(10), a2[:12])
        cam.wait_line("kvell_now >>>>>>>>>>>>> <CatchMsgThreadEntry>:(")
        self.assertTrue(any(l.endswith(", %d 255" % 0x5A04) for l in cam.lines), cam.output())
        # One answer per request: the next packet answers the next request.
        sender.send(0x5A04, 255)
        self.assertEqual(b"\xa1", sender.packet()[:1])

    def test_names_come_from_the_settings_file(self):
        record = (b"Studio A".ljust(40, b"\0") + b"h" * 40 + b"Main".ljust(40, b"\0") +
                  b"Low".ljust(40, b"\0") + bytes(range(44)))
        with open(self.root.file("/mnt/app/ndi_settingparam_file"), "wb") as f:
            f.write(record)
        cam, sender = self.start_camera()
        sender.send(0x5A04, 255)
        a1 = sender.packet()
        self.assertIsNotNone(a1, cam.output())
        # A 40-character name is cut to 39 and ends with a NUL.
        self.assertEqual(["Studio A", "h" * 39, "Main", "Low"], names(a1))
        self.assertEqual(b"h" * 39 + b"\0", a1[52:92])
        self.assertEqual(bytes(range(44)), a1[172:216])

    def test_silent_sender_is_restarted_once_after_ten_seconds(self):
        # The watchdog's 10 s against the supervision loop's heartbeat lines
        # (40 passes, at least 4 s apart): three of them hold 120 passes,
        # past the 10 s of an armed watchdog, and at most three fit in 10 s.
        cam, sender = self.start_camera()
        loop = wait_until(lambda: cam.place("<IpcSdkRecvReady>:("), what="the supervision loop")
        cam.wait_heartbeats(3, since=loop)
        self.assertNotIn(RESTART, self.root.commands(), "no restart before the first message")

        sent = time.monotonic()
        sender.send(0x5A00, 255)
        served = wait_until(lambda: cam.place(", %d 255" % 0x5A00, since=loop), what="the message served")
        wait_until(lambda: RESTART in self.root.commands() or cam.heartbeats(since=served) > 4, 30,
                   "the restart")
        seen = cam.mark()
        elapsed = time.monotonic() - sent
        self.assertIn(RESTART, self.root.commands(), cam.output())
        # Not before 10 s of silence (a busy host only makes it later), and
        # within them: one heartbeat line more for a late look at the log.
        self.assertGreater(elapsed, 9.9)
        self.assertLessEqual(cam.heartbeats(since=served, until=seen), 4, cam.output())
        # The restart disarms the watchdog until the next message: four
        # heartbeat lines on, a watchdog armed again would have fired again.
        cam.wait_heartbeats(4, since=seen)
        self.assertEqual(1, self.root.commands().count(RESTART))
        with open(self.root.file("/var/reset_ndi_time")) as f:
            self.assertEqual(1, len(f.read().splitlines()))

    def test_hxlink_gets_names_and_encoder_parameters_from_ptzd(self):
        cam = self.start_ptzd("ca_qne")
        # hxlink asks for the names three times 200 ms apart, then goes on
        # with its defaults: it starts once ptzd's start-up is over, whose
        # busy threads could otherwise hold off the answer (sanitizer builds
        # on a loaded machine).
        cam.wait_line("IpcSdkRecvReady")
        self.start("hxlink")
        output = self.root.file("/var/output.txt")

        def sending():
            try:
                with open(output) as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return text if "hxlink: sending 1 channel(s)" in text else None
        text = wait_for(sending)
        self.assertIsNotNone(text, cam.output())
        self.assertIn('hxlink: groups "Public" source 1 "NDI Stream" source 2 ""', text)
        # ptzd served the requests: names, encoder parameters of streams 0 and
        # 2, then the start of both streams.
        for mtype, word in ((0x5A04, 255), (0x5A06, 0), (0x5A06, 2), (0x5A02, 0), (0x5A02, 2)):
            cam.wait_line(", %d %d" % (mtype, word), timeout=5.0)

    def test_sender_does_not_outlive_its_ptzd(self):
        # ptzd killed outright while hxlink runs its frame loop (its
        # heartbeats reach ptzd): the sender it started ends with it.
        cam = self.start_ptzd("ca_qne", hxlink=True)
        cam.wait_line(", %d 255" % 0x5A00)
        os.kill(cam.proc.pid, signal.SIGKILL)
        cam.wait()
        self.assertLessEqual(sent_after_ptzd(self.root.path, lambda: not running("hxlink", self.root)), 1,
                             "messages the sender queued after ptzd ended")

        # A sender left from an earlier run ends when the next ptzd starts,
        # which starts its own: one sender, ptzd's.  The stale one asks for
        # its encoder parameters every 100 ms (nobody answers) and ends at
        # the first request after ptzd removed its queue, early in the
        # start-up: before the supervision loop's second heartbeat line (its
        # first comes as the loop starts, the next 40 passes later).
        stale = self.start("hxlink")
        wait_until(lambda: running("hxlink", self.root), 10, "the stale sender")
        cam = self.start_ptzd("ca_qne", hxlink=True)
        wait_until(lambda: stale.proc.poll() is not None or cam.heartbeats() >= 2, 10, "the stale sender's end")
        self.assertEqual(0, stale.proc.poll(), "the stale sender's end (None: it still runs)")

        def own():
            pids = running("hxlink", self.root)
            return pids if len(pids) == 1 and os.getpgid(pids[0]) == cam.proc.pid else None
        wait_until(own, 10, "ptzd's own sender, alone")


if __name__ == "__main__":
    import unittest
    unittest.main()
