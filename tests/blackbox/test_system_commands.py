"""System commands of the running camera from a VISCA controller on the
RS-232 pty: an address change, the reboot preset, the video format switch,
the version inquiry and the factory default by setting id; conf.ini, the
preset files and sim/commands.log show what the camera kept and ran."""
import os
import re
import signal
import time

from ptzbox import CameraTest, wait_until
from serial_peer import SerialPeer

READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"
START_TIMEOUT = 60.0


class SystemCommandsTest(CameraTest):
    def start_camera(self):
        self.peers = self.serial_ports()
        return self.start_again()

    def start_again(self):
        """ptzd on the serial ports already made, with a fresh controller."""
        cam = self.start_ptzd()
        cam.wait_line(READY, timeout=START_TIMEOUT)
        rs232 = SerialPeer(self.peers["ttyAMA3"])
        self.addCleanup(rs232.close)
        return cam, rs232

    def stored(self, key):
        """The value conf.ini holds for a setting (None when absent)."""
        try:
            text = self.root.read("/usr/conf.ini")
        except FileNotFoundError:
            return None
        m = re.search(r"^%s\s*=\s*([^;\s]*)" % re.escape(key), text, flags=re.M | re.I)
        return m.group(1) if m else None

    def test_address_change_is_answered_from_the_new_address_and_kept_after_a_restart(self):
        cam, rs232 = self.start_camera()
        # Address 3: 81 01 0E 24 01 0p 0q FF; the answers already come from 3.
        self.assertEqual(rs232.exchange("81 01 0E 24 01 00 03 FF", 2), ["B0 41 FF", "B0 51 FF"])
        self.assertEqual(self.stored("address"), "3")
        # Camera 1 is another camera now: its command goes unanswered.  The
        # port answers in the order it reads, so the answer to an inquiry to
        # camera 3 sent after it, coming first, shows that none came.
        rs232.send(bytes.fromhex("81 01 06 01 18 14 03 03 FF"))
        self.assertEqual(rs232.exchange("83 09 04 00 FF", 1), ["B0 50 02 FF"])
        cam.stop(signal.SIGTERM)
        cam, rs232 = self.start_again()
        self.assertEqual(rs232.exchange("83 01 06 01 18 14 03 03 FF", 2), ["B0 41 FF", "B0 51 FF"])
        self.assertIsNone(cam.proc.poll())

    def test_reboot_preset_reboots_after_its_answers(self):
        cam, rs232 = self.start_camera()
        # Recall of preset 99.
        self.assertEqual(rs232.exchange("81 01 04 3F 02 63 FF", 2), ["90 41 FF", "90 51 FF"])
        wait_until(lambda: "reboot" in self.root.commands(), what="reboot run")
        # ptzd ends with the reboot status; the host never reboots.
        self.assertEqual(cam.wait(timeout=30.0), 100)

    def test_video_format_preset_switches_and_saves_the_format(self):
        cam, rs232 = self.start_camera()
        self.assertNotEqual(self.stored("video format"), "2")
        # Preset 100: 1080P50 (value 2).
        self.assertEqual(rs232.exchange("81 01 04 3F 02 64 FF", 2), ["90 41 FF", "90 51 FF"])
        wait_until(lambda: self.stored("video format") == "2", what="video format saved")
        # Preset 104 is an ordinary preset (not set: error).
        self.assertNotEqual(rs232.exchange("81 01 04 3F 02 68 FF", 1), ["90 41 FF"])
        self.assertIsNone(cam.proc.poll())

    def test_version_inquiry_answers_the_vendor_model_rom_and_sockets(self):
        cam, rs232 = self.start_camera()
        # The identity the camera gives its service at start-up: vendor
        # 0x0010, model 0x0502, ROM version 0x2022, one socket.
        self.assertEqual(rs232.exchange("81 09 00 02 FF", 1), ["90 50 00 10 05 02 20 22 01 FF"])
        self.assertIsNone(cam.proc.poll())

    def test_factory_default_rewrites_conf_ini(self):
        cam, rs232 = self.start_camera()

        def set_by_id(setting, value):
            # 81 01 0E 24 tag(1) id(2 nibbles) value(8 nibbles) FF.
            nibbles = [(setting >> 4) & 15, setting & 15] + [(value >> s) & 15 for s in range(28, -4, -4)]
            rs232.send(bytes([0x81, 0x01, 0x0E, 0x24, 0x00] + nibbles + [0xFF]))

        # A preset saved first: its file goes with the factory default.
        self.assertEqual(rs232.exchange("81 01 04 3F 01 05 FF", 2), ["90 41 FF", "90 51 FF"])
        preset = self.root.file("/usr/preset/005.ini")
        self.assertTrue(os.path.exists(preset))
        # Display Info (id 15) on and saved, then the factory default (id 19).
        set_by_id(15, 1)
        wait_until(lambda: self.stored("display info") == "1", what="display info saved")
        set_by_id(19, 1)
        wait_until(lambda: self.stored("display info") == "0", what="display info reset")
        wait_until(lambda: not os.path.exists(preset), what="preset file removed")
        self.assertIsNone(cam.proc.poll())
