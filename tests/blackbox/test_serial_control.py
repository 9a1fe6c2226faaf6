"""Control of the running camera over its serial ports: a VISCA controller on
the RS-232 pty and on the RS-485 pty, a Pelco-D controller on RS-485, and
the pan/tilt steppers' journals that show what the head did."""
import os
import re
import signal
import termios

from ptzbox import CameraTest, wait_until
from serial_peer import SerialPeer

ACK = "90 41 FF"
DONE = "90 51 FF"
SYNTAX = "90 61 02 FF"  # syntax errors carry socket 1, as commands do
# The camera service is up once the supervision loop starts the network side.
READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"
START_TIMEOUT = 60.0


def pelco_p(body):
    """A Pelco-P frame: A0, address and four data bytes, AF, XOR check."""
    frame = bytes([0xA0]) + bytes.fromhex(body) + bytes([0xAF])
    check = 0
    for b in frame:
        check ^= b
    return frame + bytes([check])


def pelco_d(body):
    """A Pelco-D frame: FF, then address to the last data byte, 8-bit sum."""
    data = bytes.fromhex(body)
    return bytes([0xFF]) + data + bytes([sum(data) & 0xFF])


def tune_calls(root):
    try:
        return root.read("/sim/log/tune.log").splitlines()
    except FileNotFoundError:
        return []


def motions(root, axis):
    """The set-motion records of an axis: dicts of cmd, dir, target, speed, at."""
    out = []
    for line in root.journal(axis):
        if " set cmd=" not in line:
            continue
        fields = dict(re.findall(r"(\w+)=(-?\d+)", line))
        out.append({k: int(v) for k, v in fields.items()})
    return out


def wait_motion(root, axis, count, what):
    return wait_until(lambda: motions(root, axis)[count:] or None, timeout=10.0, what=what)


class SerialControlTest(CameraTest):
    def start_camera(self, conf=None):
        """Serial ports, then ptzd; conf maps conf.ini keys to values to set
        before the camera starts (the file is the camera's own, from a first
        start, so its build stamp is kept)."""
        peers = self.serial_ports()
        if conf:
            first = self.start_ptzd()
            wait_until(lambda: "Power Mode" in self._conf_text(), what="conf.ini written")
            first.stop(signal.SIGKILL)
            text = self._conf_text()
            for key, value in conf.items():
                text, n = re.subn(r"^%s = [^;]*;" % re.escape(key), "%s = %s;" % (key, value), text, flags=re.M)
                self.assertEqual(n, 1, key)
            with open(self.root.file("/usr/conf.ini"), "w") as f:
                f.write(text)
        cam = self.start_ptzd()
        cam.wait_line(READY, timeout=START_TIMEOUT)
        rs232 = SerialPeer(peers["ttyAMA3"], cam)
        rs485 = SerialPeer(peers["ttyAMA1"], cam)
        self.addCleanup(rs232.close)
        self.addCleanup(rs485.close)
        return cam, rs232, rs485

    def _conf_text(self):
        try:
            return self.root.read("/usr/conf.ini")
        except FileNotFoundError:
            return ""

    def test_visca_drive_is_acknowledged_and_runs_the_steppers_at_the_scaled_speed(self):
        cam, rs232, rs485 = self.start_camera()
        # The start-up inquiry reports the address and protocol the camera
        # service answered: address 1, VISCA (0) by default.
        self.assertRegex(cam.wait_line("Init Mcu Success !"), r" PtzAddr:1 PtzProtocol:0 ")
        # Defaults: PT Speed Level 5 of PT Max Speed Level 8, Ratio Speed at
        # zoom 1x.  Pan speed 24 is the axis's full drive speed (Max Speed
        # Drive Pan 1600 units/s = 16000 steps/s) times 5/8; tilt speed 20 is
        # 8000 steps/s times 5/8.
        # Replies come at once (at_once: ahead of the answer to an inquiry
        # sent right behind the command).  RS-485 in its default mode (RS422
        # Port 1) acts but sends no acknowledgement, completion or error;
        # it answers inquiries.
        cases = [
            # what, port, request, replies, axis, run speed
            ("pan left at 24", rs232, "81 01 06 01 18 14 01 03 FF", [ACK, DONE], "pan", 10000),
            ("tilt up at 20", rs232, "81 01 06 01 18 14 03 01 FF", [ACK, DONE], "tlt", 5000),
            ("pan right at 12 on RS-485", rs485, "81 01 06 01 0C 0A 02 03 FF", [], "pan", 5000),
        ]
        for what, port, request, replies, axis, speed in cases:
            with self.subTest(what):
                seen = len(motions(self.root, axis))
                self.assertEqual(port.at_once(request), replies)
                runs = wait_motion(self.root, axis, seen, axis + " run")
                self.assertEqual(runs[0]["cmd"], 3, runs)
                self.assertEqual(runs[0]["speed"], speed, runs)
                # Stop both axes: answered again, and the axis stops.
                seen = len(motions(self.root, axis))
                self.assertEqual(port.at_once("81 01 06 01 18 14 03 03 FF"), replies)
                stops = wait_motion(self.root, axis, seen, axis + " stop")
                self.assertNotEqual(stops[0]["cmd"], 3, stops)

        # A frame the camera cannot read gets the syntax error at once on
        # RS-232, nothing on RS-485; another camera's address is not
        # answered.
        cases = [
            ("cut short", rs232, "81 01 06 01 18 FF", [SYNTAX]),
            ("unknown command", rs232, "81 01 7D 7D FF", [SYNTAX]),
            ("cut short on RS-485", rs485, "81 01 06 01 18 FF", []),
            ("camera 2", rs232, "82 01 06 01 18 14 01 03 FF", []),
        ]
        for what, port, request, replies in cases:
            with self.subTest(what):
                self.assertEqual(port.at_once(request), replies)
        self.assertIsNone(cam.proc.poll())

    def test_absolute_relative_and_ptz_moves(self):
        cam, rs232, _ = self.start_camera()
        # Reference travel: pan centre 51000, tilt centre 15000, 10 steps per
        # unit, 144 position codes per 100 units.  Absolute targets count
        # from the centre, relative ones from where the head stands; speed
        # index 24 (pan) and 20 (tilt) are the full target speeds, 1600 and
        # 800 units/s.  These moves do not match their arrival.  Once the
        # head has arrived, the pan/tilt position inquiry answers the codes
        # of where it stands, counted from the centre.
        moves = [
            ("absolute", "81 01 06 02 18 14 00 00 09 00 0F 0F 0B 08 FF", (52000, 16000), (14500, 8000),
             "90 50 00 00 09 00 0F 0F 0B 08 FF"),
            ("relative", "81 01 06 03 18 14 0F 0F 0B 08 00 00 02 04 FF", (51500, 16000), (14750, 8000),
             "90 50 00 00 04 08 0F 0F 0D 0C FF"),
        ]
        for what, request, (pan_to, pan_speed), (tilt_to, tilt_speed), position in moves:
            with self.subTest(what):
                pan_seen = len(motions(self.root, "pan"))
                tilt_seen = len(motions(self.root, "tlt"))
                self.assertEqual(rs232.exchange(request, 2), [ACK, DONE])
                pan = wait_motion(self.root, "pan", pan_seen, "pan move")[0]
                tilt = wait_motion(self.root, "tlt", tilt_seen, "tilt move")[0]
                self.assertEqual((pan["cmd"], pan["target"], pan["speed"]), (4, pan_to, pan_speed))
                self.assertEqual((tilt["cmd"], tilt["target"], tilt["speed"]), (4, tilt_to, tilt_speed))
                wait_until(lambda: rs232.exchange("81 09 06 12 FF", 1) == [position], timeout=10.0,
                           what="the position inquiry answering " + position)

        # The pan/tilt/zoom move (speeds x 10 units/s) matches the arrival:
        # the axis with the shorter way is slowed to arrive with the other.
        pan_seen = len(motions(self.root, "pan"))
        tilt_seen = len(motions(self.root, "tlt"))
        request = "81 01 06 02 50 50 07 00 00 00 00 00 00 00 00 00 00 00 00 FF"
        self.assertEqual(rs232.exchange(request, 2), [ACK, DONE])
        pan = wait_motion(self.root, "pan", pan_seen, "pan move")[0]
        tilt = wait_motion(self.root, "tlt", tilt_seen, "tilt move")[0]
        self.assertEqual((pan["target"], tilt["target"]), (51000, 15000))
        t_pan = 500 / pan["speed"]   # from 51500
        t_tilt = 250 / tilt["speed"]  # from 14750
        self.assertEqual(pan["speed"], 8000)
        self.assertAlmostEqual(t_tilt, t_pan, delta=0.02 * t_pan)

    def test_address_baud_rate_relay_and_cancel_from_the_settings_file(self):
        cam, rs232, _ = self.start_camera(conf={"Address": 3, "Baudrate": 5})
        self.assertRegex(cam.wait_line("Init Mcu Success !"), r" PtzAddr:3 PtzProtocol:0 ")
        # The port runs at the stored rate (index 5: 38400 baud).
        fd = os.open(self.root.file("/dev/ttyAMA3"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            attrs = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        self.assertEqual((attrs[4], attrs[5]), (termios.B38400, termios.B38400))
        # Camera 1 is another camera now: its command is not answered here.
        cases = [
            # what, request, replies
            ("own address", "83 01 06 01 18 14 03 03 FF", ["B0 41 FF", "B0 51 FF"]),
            ("relayed", "8F 05 01 06 01 18 14 03 03 FF", ["9F 05 41 FF", "9F 05 51 FF"]),
            ("cancel of an unused socket", "83 22 FF", ["B0 62 05 FF"]),
            ("syntax error", "83 01 06 01 FF", ["B0 61 02 FF"]),
            ("camera 1", "81 01 06 01 18 14 03 03 FF", []),
        ]
        for what, request, replies in cases:
            with self.subTest(what):
                self.assertEqual(rs232.at_once(request, "83 09 06 11 FF", "B0 50 18 14 FF"), replies)
        self.assertIsNone(cam.proc.poll())

    def test_pelco_p_on_rs232_acts_and_is_never_answered(self):
        cam, rs232, rs485 = self.start_camera(conf={"Protocol": 2})
        steps = [
            # what, frame body (address 1), whether the pan axis runs
            ("pan left", "01 00 04 20 00", True),
            ("stop", "01 00 00 00 00", False),
            ("pan right", "01 00 02 20 00", True),
            ("stop again", "01 00 00 00 00", False),
        ]
        for what, body, runs in steps:
            with self.subTest(what):
                seen = len(motions(self.root, "pan"))
                rs232.send(pelco_p(body))
                motion = wait_motion(self.root, "pan", seen, what + " from Pelco-P")[0]
                self.assertEqual(motion["cmd"] == 3, runs, motion)
        # A reply leaves before the camera takes the next frame from its
        # port, so by the last frame's effect the replies to the frames
        # before it would have come through the pty pair.
        self.assertEqual(rs232.waiting(), b"")
        self.assertEqual(rs485.waiting(), b"")
        self.assertIsNone(cam.proc.poll())

    def test_pelco_d_on_rs485_acts_and_is_never_answered(self):
        cam, rs232, rs485 = self.start_camera(conf={"Protocol": 1})
        seen = len(motions(self.root, "pan"))
        rs485.send(bytes.fromhex("FF 01 00 04 20 00 25"))
        runs = wait_motion(self.root, "pan", seen, "pan run from Pelco-D")
        self.assertEqual(runs[0]["cmd"], 3, runs)
        seen = len(motions(self.root, "pan"))
        rs485.send(bytes.fromhex("FF 01 00 00 00 00 01"))
        stops = wait_motion(self.root, "pan", seen, "pan stop from Pelco-D")
        self.assertNotEqual(stops[0]["cmd"], 3, stops)
        # A pan run with a bad check byte does nothing: the absolute pan,
        # tilt and zoom (E1) behind it is the next thing the axes do.  Pan
        # code 0x0090 is 1000 steps right of the centre (52000), tilt 0xFFB8
        # 500 steps below it (14500), and the zoom goes to its own value,
        # 0x1000.
        pan_seen = len(motions(self.root, "pan"))
        tilt_seen = len(motions(self.root, "tlt"))
        tune_seen = len(tune_calls(self.root))
        rs485.send(bytes.fromhex("FF 01 00 04 20 00 26"))
        rs485.send(pelco_d("01 00 E1 00 90 FF B8 10 00"))
        pan = wait_motion(self.root, "pan", pan_seen, "pan move from Pelco-D E1")[0]
        tilt = wait_motion(self.root, "tlt", tilt_seen, "tilt move from Pelco-D E1")[0]
        self.assertEqual((pan["cmd"], pan["target"]), (4, 52000))
        self.assertEqual((tilt["cmd"], tilt["target"]), (4, 14500))
        wait_until(lambda: [c for c in tune_calls(self.root)[tune_seen:] if c.startswith("WVD_SetZoomPos ")] or None,
                   what="the zoom move from Pelco-D E1")
        zooms = [c for c in tune_calls(self.root)[tune_seen:] if c.startswith("WVD_SetZoomPos ")]
        self.assertEqual(zooms[0], "WVD_SetZoomPos 0 4096 8")
        # Nothing is ever written back on either port: a reply leaves before
        # the camera takes the next frame, so by the last frame's effect the
        # replies to the frames before it would have come through.
        self.assertEqual(rs485.waiting(), b"")
        self.assertEqual(rs232.waiting(), b"")
        self.assertIsNone(cam.proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
