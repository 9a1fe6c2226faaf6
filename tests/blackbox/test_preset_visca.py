"""Presets and motion actions of the running camera over VISCA on its RS-232
pty: the preset files under the root, the steppers' journals for the head
and the tuning journal for zoom and focus.  The camera runs as device type
"ca_qne", whose motion commands run as actions: acknowledged at once,
completed when the head has arrived."""
import re
import time

from ptzbox import CameraTest
from serial_peer import AT_ONCE_HEARTBEATS, SPEED_ANSWER, SPEED_INQUIRY, SerialPeer

ACK = "90 41 FF"
DONE = "90 51 FF"
READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"


def moves(root, axis):
    """The move-to records of an axis (cmd 4): dicts of target, speed, at."""
    out = []
    for line in root.journal(axis):
        if " set cmd=4" in line:
            out.append({k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", line)})
    return out


def nibbles(value):
    """A 16-bit value as VISCA's four nibble bytes."""
    return " ".join("0%X" % (value >> s & 0xF) for s in (12, 8, 4, 0))


def absolute_move(pan, tilt, speeds=(0x18, 0x14)):
    """Message 103 to 16-bit position codes, by default at the fastest pan
    and tilt speeds."""
    return "81 01 06 02 %02X %02X %s %s FF" % (speeds + (nibbles(pan & 0xFFFF), nibbles(tilt & 0xFFFF)))


# The slowest speeds: a move across the travel takes most of a minute, so a
# newer command meets it still running however slow the host is.
SLOWEST = (0x01, 0x01)


class PresetOverVisca(CameraTest):
    def setUp(self):
        super().setUp()
        peers = self.serial_ports()
        self.cam = self.start_ptzd()
        self.cam.wait_line(READY, timeout=60.0)
        self.ctl = SerialPeer(peers["ttyAMA3"], self.cam)
        self.addCleanup(self.ctl.close)

    def preset_file(self, n):
        text = self.root.read("/usr/preset/%03d.ini" % n)
        return {k: int(v) for k, v in re.findall(r"^(\w+)\s*=\s*(-?\d+)", text, re.M)}

    def restart(self):
        """ptzd again on the same root, as after a power cycle."""
        self.cam.stop()
        self.cam = self.start_ptzd()
        self.cam.wait_line(READY, timeout=60.0)
        self.ctl.camera = self.cam

    def zoom_position(self):
        answer = self.ctl.exchange("81 09 04 47 FF", 1)[0].split()
        return int("".join(b[1] for b in answer[2:6]), 16)

    def zoom_focus_commands(self):
        text = self.root.read("/sim/log/tune.log")
        return [tuple(int(x) for x in m) for m in re.findall(r"WVD_SetZoomFocusPos \d+ (-?\d+) -?\d+ (-?\d+)", text)]

    def test_set_writes_the_file_and_a_recall_moves_everything_back(self):
        self.assertEqual(self.ctl.exchange("81 01 04 3F 01 07 FF", 2), [ACK, DONE])
        saved = self.preset_file(7)
        self.assertEqual(sorted(saved), ["fpos", "mode", "xpos", "ypos", "zpos"])
        self.assertEqual(saved["mode"], 0)
        # Away: zoom and focus to other positions (zoom first, then focus),
        # the head elsewhere.
        request = "81 01 04 47 %s %s FF" % (nibbles((saved["zpos"] + 3000) % 31424), nibbles(saved["fpos"] + 200))
        self.assertEqual(self.ctl.exchange(request, 2), [ACK, DONE])
        commands_before = len(self.zoom_focus_commands())
        self.assertEqual(self.ctl.exchange(absolute_move(0x0800, 0x0200), 2), [ACK, DONE])
        self.assertNotEqual(moves(self.root, "pan")[-1]["target"], saved["xpos"])
        # The recall: the head to the saved steps, zoom and focus to theirs.
        self.assertEqual(self.ctl.exchange("81 01 04 3F 02 07 FF", 2), [ACK, DONE])
        self.assertEqual(moves(self.root, "pan")[-1]["target"], saved["xpos"])
        self.assertEqual(moves(self.root, "tlt")[-1]["target"], saved["ypos"])
        commands = self.zoom_focus_commands()
        self.assertGreater(len(commands), commands_before)
        self.assertEqual(commands[-1], (saved["zpos"], saved["fpos"]))

    def test_completion_comes_on_arrival_and_a_newer_move_aborts_the_older(self):
        # Acknowledged at once, completed once the move's time is over: not
        # before (a busy host cannot make it come sooner), and soon after,
        # counted on the camera's own clock: at most AT_ONCE_HEARTBEATS of
        # its heartbeat lines from the acknowledgement (the move takes about
        # a second).  The camera looks for the arrival every 40 ms, but
        # nothing of it stamps the completion, and a bound that near on the
        # host's clock would fail a busy host.
        earlier = moves(self.root, "pan")
        start = earlier[-1]["target"] if earlier else 51000  # the pan axis' centre at start
        sent = time.monotonic()
        self.assertEqual(self.ctl.at_once(absolute_move(0x0A00, 0x0300)), [ACK])
        since = self.cam.mark()
        move = moves(self.root, "pan")[-1]
        self.assertEqual(self.ctl.frames(1), [DONE])
        done = time.monotonic()
        self.assertGreater(abs(move["target"] - start), 0)
        self.assertGreaterEqual(done - sent, abs(move["target"] - start) / move["speed"] * 0.9)
        self.assertLessEqual(self.cam.heartbeats(since), AT_ONCE_HEARTBEATS)
        # A long move, then another: the first is aborted (VISCA has no frame
        # for that), only the second completes.  The answer to an inquiry
        # behind the completion shows that nothing came for the first.
        self.assertEqual(self.ctl.at_once(absolute_move(-0x0A00 & 0xFFFF, 0, SLOWEST)), [ACK])
        self.assertEqual(self.ctl.at_once(absolute_move(0x0100, 0)), [ACK])
        self.assertEqual(self.ctl.frames(1), [DONE])
        self.assertEqual(self.ctl.exchange(SPEED_INQUIRY, 1), [SPEED_ANSWER])
        # Cancel of socket 1 while a move runs: error "cancelled" in socket 1;
        # with nothing running: "no socket".
        self.assertEqual(self.ctl.at_once(absolute_move(-0x0A00 & 0xFFFF, 0, SLOWEST)), [ACK])
        self.assertEqual(self.ctl.at_once("81 21 FF"), ["90 61 04 FF"])
        self.assertEqual(self.ctl.at_once("81 21 FF"), ["90 61 05 FF"])

    def test_a_zoom_completes_when_the_lens_arrives_and_a_preset_keeps_where_it_stands(self):
        start = self.zoom_position()
        target = 12000 if start < 6000 else 1000
        sent = time.monotonic()
        self.assertEqual(self.ctl.at_once("81 01 04 47 %s FF" % nibbles(target)), [ACK])
        self.assertEqual(self.ctl.frames(1), [DONE])
        # The lens travels 8192 units a second.
        self.assertGreaterEqual(time.monotonic() - sent, abs(target - start) / 8192.0 * 0.9)
        self.assertEqual(self.ctl.exchange("81 01 04 3F 01 09 FF", 2), [ACK, DONE])
        self.assertEqual(self.preset_file(9)["zpos"], target)

    def test_presets_and_settings_survive_a_restart(self):
        self.assertEqual(self.ctl.exchange(absolute_move(0x0600, 0x0100), 2), [ACK, DONE])
        self.assertEqual(self.ctl.exchange("81 01 04 47 %s FF" % nibbles(5000), 2), [ACK, DONE])
        self.assertEqual(self.ctl.exchange("81 01 04 3F 01 0B FF", 2), [ACK, DONE])
        saved = self.preset_file(11)
        # Settings: white balance MANUAL (35 05), exposure MANUAL (39 03),
        # ceiling mounting (flip on, 66 02).
        settings = [("81 01 04 35 05 FF", "81 09 04 35 FF", "90 50 05 FF"),
                    ("81 01 04 39 03 FF", "81 09 04 39 FF", "90 50 03 FF"),
                    ("81 01 04 66 02 FF", "81 09 04 66 FF", "90 50 02 FF")]
        for command, _, _ in settings:
            self.assertEqual(self.ctl.exchange(command, 2), [ACK, DONE], command)
        self.restart()
        for _, inquiry, answer in settings:
            self.assertEqual(self.ctl.exchange(inquiry, 1), [answer], inquiry)
        # The preset is still there: the recall moves the head and the lens
        # back from where the new start left them.
        self.assertEqual(self.ctl.exchange("81 01 04 3F 02 0B FF", 2), [ACK, DONE])
        self.assertEqual(moves(self.root, "pan")[-1]["target"], saved["xpos"])
        self.assertEqual(moves(self.root, "tlt")[-1]["target"], saved["ypos"])
        self.assertEqual(self.zoom_focus_commands()[-1], (saved["zpos"], saved["fpos"]))
        self.assertEqual(self.zoom_position(), saved["zpos"])


if __name__ == "__main__":
    import unittest
    unittest.main()
