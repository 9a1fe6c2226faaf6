"""Lens and picture commands of a VISCA controller on the RS-232 port reach
the image-tuning library (its journal, sim/log/tune.log) and conf.ini."""
import os

from ptzbox import CameraTest, wait_until
from serial_peer import SerialPeer

DONE = ["90 41 FF", "90 51 FF"]  # acknowledge and completion in socket 1
ERROR = ["90 61 41 FF"]  # not executable
READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"


class LensPictureTest(CameraTest):
    def setUp(self):
        super().setUp()
        peers = self.serial_ports()
        self.cam = self.start_ptzd()
        self.cam.wait_line(READY, timeout=60.0)
        self.visca = SerialPeer(peers["ttyAMA3"])
        self.addCleanup(self.visca.close)

    def command(self, text):
        """Sends one VISCA command; its replies up to completion or error."""
        replies = self.visca.exchange(text, 1)
        if replies and replies[-1].startswith("90 4"):
            replies += self.visca.frames(1)
        return replies

    def journal(self):
        try:
            return self.root.read("/sim/log/tune.log").splitlines()
        except FileNotFoundError:
            return []

    def setting(self, name):
        """The value conf.ini keeps for a setting, or None."""
        # The camera keeps its settings under /var once it has moved them
        # there, else under /usr.
        path = "/var/conf.ini" if os.path.exists(self.root.file("/var/conf.ini")) else "/usr/conf.ini"
        for line in self.root.read(path).splitlines():
            key, sep, value = line.partition("=")
            if sep and key.strip().lower() == name.lower():
                return int(value.split(";")[0].strip())
        return None

    def zoom_read(self, mark):
        """The last zoom position the camera read from the library after the
        journal line mark: a pan drive scales its speed by the zoom ratio,
        so it reads the position."""
        self.assertEqual(self.command("81 01 06 01 05 05 01 03 FF"), DONE)
        self.assertEqual(self.command("81 01 06 01 05 05 03 03 FF"), DONE)
        reads = [l for l in self.journal()[mark:] if l.startswith("WVD_GetZoomPos 0 ")]
        return int(reads[-1].rsplit(" ", 1)[1]) if reads else None

    def test_zoom_drive_and_direct_position_move_the_lens(self):
        mark = len(self.journal())
        # Tele at speed 8 (2p, p = 7) until the lens has left the wide end.
        self.assertEqual(self.command("81 01 04 07 27 FF"), DONE)
        wait_until(lambda: (self.zoom_read(mark) or 0) > 0, what="the zoom moving tele")
        self.assertEqual(self.command("81 01 04 07 00 FF"), DONE)
        calls = self.journal()[mark:]
        self.assertIn("WVD_SetZoomAct 0 2 8", calls)
        self.assertIn("WVD_SetZoomAct 0 0 0", calls[calls.index("WVD_SetZoomAct 0 2 8"):])
        # Direct to 0x2000: the position read back gets there.
        mark = len(self.journal())
        self.assertEqual(self.command("81 01 04 47 02 00 00 00 FF"), DONE)
        self.assertIn("WVD_SetZoomPos 0 8192 8", self.journal()[mark:])
        wait_until(lambda: self.zoom_read(mark) == 8192, what="the zoom at 8192")
        # The zoom position inquiry answers where the lens stands.
        self.assertEqual(self.visca.exchange("81 09 04 47 FF", 1), ["90 50 02 00 00 00 FF"])
        # A position past the lens's end (0x7B00) is refused and moves nothing.
        mark = len(self.journal())
        self.assertEqual(self.command("81 01 04 47 07 0B 00 00 FF"), ERROR)
        self.assertFalse([l for l in self.journal()[mark:] if l.startswith("WVD_SetZoomPos")])

    def test_exposure_and_white_balance_reach_the_library_and_conf_ini(self):
        mark = len(self.journal())
        # Exposure MANUAL (39 03), white balance MANUAL (35 05).
        self.assertEqual(self.command("81 01 04 39 03 FF"), DONE)
        self.assertEqual(self.command("81 01 04 35 05 FF"), DONE)
        calls = self.journal()[mark:]
        self.assertIn("WVD_SetAeMode 0 1", calls)
        self.assertIn("WVD_SetWbMode 0 5", calls)
        self.assertEqual(self.setting("Expsosure Mode"), 1)
        self.assertEqual(self.setting("White Balance Mode"), 5)
        # Red gain (43 00 00 0p 0q) moves in MANUAL white balance only.
        self.assertEqual(self.command("81 01 04 43 00 00 06 04 FF"), DONE)
        self.assertIn("WVD_SetManualRGain 0 100", self.journal()[mark:])
        self.assertEqual(self.setting("Red Gain"), 100)
        self.assertEqual(self.command("81 01 04 35 00 FF"), DONE)
        self.assertEqual(self.command("81 01 04 43 00 00 07 00 FF"), ERROR)
        self.assertEqual(self.setting("Red Gain"), 100)
