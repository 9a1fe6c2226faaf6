"""Serial firmware upgrade on the RS-232 port with the sender of the field
(lrzsz's sb) and a python sender that breaks transfers on purpose: a signed
archive is unpacked under the root and its update script and "reboot" reach
the command runner; anything else is refused and the port answers VISCA
again."""
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import time
import tty
import unittest

import ymodem
from ptzbox import SOURCE_DIR, CameraTest, deadline_after, wait_until

UPGRADE = bytes.fromhex("81 01 0E 7F 20 FF")
MAX_SPEED = bytes.fromhex("81 09 06 11 FF")
MAX_SPEED_ANSWER = bytes.fromhex("90 50 18 14 FF")
SCRIPT = b"#!/bin/sh\necho updating\n"


class SerialUpgradeTest(CameraTest):
    def setUp(self):
        super().setUp()
        peers = self.serial_ports()
        self.work = tempfile.mkdtemp(prefix="upgrade-")
        self.addCleanup(shutil.rmtree, self.work, True)
        tools = os.path.join(SOURCE_DIR, "tools")
        subprocess.run([os.path.join(tools, "upgrade-keys"), self.work], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copy(os.path.join(self.work, "update_key.pub"), self.root.file("/mnt/app/update_key.pub"))
        os.makedirs(os.path.join(self.work, "tree", "update"))
        with open(os.path.join(self.work, "tree", "update", "update.sh"), "wb") as f:
            f.write(SCRIPT)
        archive = os.path.join(self.work, "update.tar.gz")
        subprocess.run(["tar", "-C", os.path.join(self.work, "tree"), "-czf", archive, "update"], check=True)
        self.signed = os.path.join(self.work, "signed.bin")
        subprocess.run([os.path.join(tools, "upgrade-sign"), os.path.join(self.work, "update_key.pem"),
                        archive, self.signed], check=True)
        self.cam = self.start_ptzd()
        self.fd = os.open(peers["ttyAMA3"], os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.fd)
        tty.setraw(self.fd)
        self.assertTrue(self.answers_visca(60.0), "the camera never answered on its RS-232 port")

    def upload_bytes(self):
        with open(self.signed, "rb") as f:
            return f.read()

    def read_frame(self, timeout):
        got = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                got += os.read(self.fd, 1)
                if got[-1] == 0xFF:
                    break
        return bytes(got)

    def answers_visca(self, timeout=10.0):
        """True once the max-speed inquiry gets its answer (asked again every
        half second, for an event's deadline: deadline_after(timeout))."""
        deadline = time.monotonic() + deadline_after(timeout)
        while time.monotonic() < deadline:
            os.write(self.fd, MAX_SPEED)
            while True:
                frame = self.read_frame(0.5)
                if not frame:
                    break
                if frame.endswith(MAX_SPEED_ANSWER):
                    return True
        return False

    def sb(self, path):
        """Uploads path with sb after the upgrade command; sb's exit status."""
        os.write(self.fd, UPGRADE)
        p = subprocess.run(["sb", "-k", path], stdin=self.fd, stdout=self.fd, stderr=subprocess.DEVNULL,
                           timeout=deadline_after(120.0))
        return p.returncode

    def test_signed_archive_from_sb_is_unpacked_and_run(self):
        self.assertEqual(self.sb(self.signed), 0)
        wait_until(lambda: "reboot" in self.root.commands(), 30.0, "reboot in commands.log")
        commands = self.root.commands()
        self.assertIn("/var/update/update.sh", commands)
        self.assertLess(commands.index("/var/update/update.sh"), commands.index("reboot"))
        self.assertEqual(self.root.read("/var/update/update.sh", "rb"), SCRIPT)
        self.assertTrue(os.access(self.root.file("/var/update/update.sh"), os.X_OK))

    def test_tampered_archive_is_refused(self):
        tampered = os.path.join(self.work, "tampered.bin")
        data = bytearray(self.upload_bytes())
        data[40] ^= 0x01
        with open(tampered, "wb") as f:
            f.write(data)
        self.assertEqual(self.sb(tampered), 0)  # the transfer itself is fine
        self.assertTrue(self.answers_visca(), "the port did not go back to VISCA")
        self.assertFalse(os.path.exists(self.root.file("/var/update.tar.gz")))
        self.assertFalse(os.path.exists(self.root.file("/var/update")))
        self.assertNotIn("reboot", self.root.commands())
        self.assertNotIn("/var/update/update.sh", self.root.commands())

    def test_broken_transfers_are_cancelled(self):
        data = self.upload_bytes() + os.urandom(4000)
        for fault in ("bad_crc", "bad_complement", "short", "skip"):
            with self.subTest(fault=fault):
                os.write(self.fd, UPGRADE)
                sender = ymodem.Sender(self.fd, "update.tar.gz", data, {fault: 2})
                self.assertFalse(sender.run())
                self.assertTrue(sender.cancelled(), "%r\n%s" % (bytes(sender.heard), self.cam.output()))
                self.assertTrue(self.answers_visca(), "the port did not go back to VISCA")
                self.assertFalse(os.path.exists(self.root.file("/var/update.tar.gz")))
        self.assertNotIn("reboot", self.root.commands())

    def test_repeated_block_is_written_once(self):
        # A block sent twice (as after a lost ACK) would break the signature
        # if it were written twice.
        data = self.upload_bytes()
        os.write(self.fd, UPGRADE)
        sender = ymodem.Sender(self.fd, "update.tar.gz", data, {"repeat": 1})
        self.assertTrue(sender.run())
        wait_until(lambda: "reboot" in self.root.commands(), 30.0, "reboot in commands.log")
        self.assertEqual(self.root.read("/var/update/update.sh", "rb"), SCRIPT)

    def test_no_sender(self):
        os.write(self.fd, UPGRADE)
        polls = []
        heard = bytearray()
        deadline = time.monotonic() + deadline_after(60.0)
        while b"\x18\x18" not in heard and time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if r:
                b = os.read(self.fd, 1)
                heard += b
                if b == b"C":
                    polls.append(time.monotonic())
        self.assertEqual(bytes(heard), b"C" * 10 + b"\x18\x18")
        gaps = [b - a for a, b in zip(polls, polls[1:])]
        self.assertAlmostEqual(statistics.median(gaps), 3.0, delta=0.5)
        self.assertTrue(self.answers_visca(), "the port did not go back to VISCA")


if __name__ == "__main__":
    unittest.main()
