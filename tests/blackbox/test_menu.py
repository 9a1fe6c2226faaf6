"""The on-screen menu of the running camera, driven as a user drives it: IR
remote records written into dev/Hi_IR and VISCA frames on the RS-232 pty.
The menu opens (Menu Mode on, OSD region 0 created, its picture in
sim/osd-region0.png), walks pages and rows, edits settings into conf.ini,
and the edits survive a restart."""
import os
import re
import signal
import struct
import threading
import time
import zlib

from ptzbox import CameraTest, scaled, wait_until
from serial_peer import SerialPeer

READY = "kvell_now >>>>>>>>>>>>> <IpcSdkInit>"
ACK = "90 41 FF"
DONE = "90 51 FF"
MENU_ON = "90 50 02 FF"
MENU_OFF = "90 50 03 FF"
# The camera's console as the one-push calibration presses and releases its trigger.
ONE_PUSH_ON = "set CAM_CID_WB_ONE_PUSH_TRIGGER, value=1!"
ONE_PUSH_OFF = "set CAM_CID_WB_ONE_PUSH_TRIGGER, value=0!"

# Key indexes of the IR remote.
IR = {"MENU": 10, "UP": 41, "DOWN": 40, "LEFT": 16, "RIGHT": 17, "SPD": 5, "BACK": 35, "ENTER": 25, "CALL": 9,
      "DATA": 48, "0": 20, "1": 47, "2": 23, "3": 15, "4": 46, "5": 22, "6": 14, "7": 45, "8": 21, "9": 13}


def opaque_box(path):
    """The bounding box (x1, y1, x2, y2) of the opaque pixels of an RGBA PNG
    written with filter 0 on every row (as the region stand-in writes it)."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    xs, ys = [], []
    for y in range(height):
        row = raw[y * stride + 1:(y + 1) * stride]
        alpha = row[3::4]
        if any(alpha):
            xs += [i for i, a in enumerate(alpha) if a]
            ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


class MenuCamera(CameraTest):
    """A camera with its serial peers, started afresh for each case; the
    remote's keys and the menu's state as a user reads them."""
    camera_env = None

    def setUp(self):
        super().setUp()
        self.peers = self.serial_ports()
        self.ctl = None
        self.addCleanup(lambda: self.ctl.close())
        self.start_camera()

    def start_camera(self):
        self.cam = self.start_ptzd(env=self.camera_env() if self.camera_env else None)
        self.cam.wait_line(READY, timeout=60.0)
        self.ctl = SerialPeer(self.peers["ttyAMA3"])
        self.keys_sent = 0

    def restart_camera(self):
        self.cam.stop()
        self.ctl.close()
        self.start_camera()

    def ir(self, *keys, channel=1):
        """Each key pressed and released on the remote, one record a write."""
        fd = os.open(self.root.file("/dev/Hi_IR"), os.O_WRONLY)
        try:
            for k in keys:
                for state in (0, 1):
                    os.write(fd, struct.pack("<III", channel, IR[k], state))
                    self.keys_sent += 1
                    time.sleep(0.05)
        finally:
            os.close(fd)

    def handled(self):
        """Waits until the camera has handled every key sent so far; the menu
        mode then.  "ui_menu" prints a "kbd:" line as it takes each press and
        release, and a VISCA inquiry posted after the last of them to the same
        queue is answered only once that key's handling is over."""
        wait_until(lambda: sum(l.startswith("kbd: ") for l in self.cam.lines) >= self.keys_sent,
                   what="%d keys handled" % self.keys_sent)
        return self.menu_mode()

    def line_after(self, text, since):
        """Waits for a console line containing text after place since; the
        place after it."""
        def find():
            for i, line in enumerate(list(self.cam.lines[since:])):
                if text in line:
                    return since + i + 1
            return None
        return wait_until(find, what=repr(text))

    def keep_picture(self, name):
        """With PTZ_MENU_PICTURES=<dir>, the region's picture is kept there."""
        folder = os.environ.get("PTZ_MENU_PICTURES")
        if folder:
            with open(self.root.file("/sim/osd-region0.png"), "rb") as f, open(os.path.join(folder, name), "wb") as out:
                out.write(f.read())

    def picture_box(self):
        """The opaque box of region 0's picture, once the picture shows the
        last bitmap the menu set (sim/osd-region.log says which bitmap each
        written picture shows); None before."""
        bitmaps = [m.group(1) for m in map(re.compile(r"HI_MPI_RGN_SetBitMap handle=0 .* seq=(\d+) -> 0$").search,
                                            self.root.journal("mpp")) if m]
        try:
            if not bitmaps or "handle=0 seq=%s written" % bitmaps[-1] not in self.root.read("/sim/osd-region.log"):
                return None
            return opaque_box(self.root.file("/sim/osd-region0.png"))
        except (FileNotFoundError, zlib.error, struct.error, ValueError):
            return None

    def menu_mode(self):
        return self.ctl.exchange("81 09 06 06 FF", 1)

    def wait_menu(self, on):
        wait_until(lambda: self.menu_mode() == [MENU_ON if on else MENU_OFF], timeout=scaled(10), what="menu mode")

    def setup_value(self, key):
        text = self.root.read("/usr/conf.ini")
        m = re.search(r"^%s\s*=\s*(-?\d+)" % re.escape(key), text, re.M | re.I)
        return int(m.group(1)) if m else None

    def wait_setup(self, key, value):
        wait_until(lambda: self.setup_value(key) == value, timeout=scaled(10), what="%s = %d" % (key, value))


class MenuTest(MenuCamera):
    def test_ir_opens_the_menu_edits_a_setting_and_it_survives_a_restart(self):
        sharpness = self.setup_value("sharpness")
        self.ir("MENU")
        self.wait_menu(True)
        wait_until(lambda: any("HI_MPI_RGN_Create" in l and "handle=0 " in l for l in self.root.journal("mpp")),
                   timeout=scaled(10), what="OSD region created")
        # Page 0, English: 28 cells of 32 pixels in the 896 x 644 window
        # centred on the screen shrunk by 16 (x 512..1407, y 218..861).
        wait_until(lambda: self.picture_box() is not None, timeout=scaled(10), what="menu picture")
        x1, y1, x2, y2 = self.picture_box()
        self.assertGreaterEqual(x1, 512)
        self.assertLessEqual(x2, 1408)
        self.assertGreaterEqual(y1, 218)
        self.assertLessEqual(y2, 862)
        self.assertLess(y1, 218 + 46)  # the title line
        self.assertGreater(y2, 816)  # the footer line
        # Page 0 row 1 is VIDEO; SPD opens it on SHARPNESS, RIGHT raises it.
        self.ir("SPD", "RIGHT")
        self.wait_setup("sharpness", sharpness + 1)
        # BACK to page 0, BACK closes the menu: its region goes, and so does
        # the region's picture.
        self.ir("BACK", "BACK")
        self.wait_menu(False)
        wait_until(lambda: not os.path.exists(self.root.file("/sim/osd-region0.png")), what="the picture removed")
        self.restart_camera()
        self.assertEqual(self.setup_value("sharpness"), sharpness + 1)
        self.assertEqual(self.menu_mode(), [MENU_OFF])

    def test_system_address_is_staged_until_ok_and_written_once(self):
        self.ir("MENU")
        self.wait_menu(True)
        # SYSTEM is row 5; its row 1 is ADDRESS (1 with VISCA).
        self.ir("DOWN", "DOWN", "DOWN", "DOWN", "SPD")
        self.ir("LEFT")  # 1 wraps to 7, staged only
        self.assertEqual(self.handled(), [MENU_ON])
        self.assertEqual(self.setup_value("address"), 1)
        self.ir("9", "ENTER")  # typed 9 is clamped to 7
        self.assertEqual(self.handled(), [MENU_ON])
        self.assertEqual(self.setup_value("address"), 1)
        self.ir("SPD")
        self.wait_setup("address", 7)
        # The camera answers at its new address from now on.
        self.assertEqual(self.ctl.exchange("87 09 06 06 FF", 1), ["F0 50 02 FF"])

    def test_language_switches_the_menu_to_chinese_24_cells_wide(self):
        self.ir("MENU")
        self.wait_menu(True)
        wait_until(lambda: self.picture_box() is not None, timeout=scaled(10), what="menu picture")
        self.keep_picture("menu-en.png")
        # 417 ENTER opens ADVANCED SETTINGS; its SYSTEM SETTINGS row 3 is
        # CHINESE SUPPORT, which shows the LANGUAGE row on SYSTEM.
        self.ir("4", "1", "7", "ENTER", "SPD", "DOWN", "DOWN", "RIGHT")
        self.wait_setup("language mode", 1)
        self.ir("BACK", "BACK")
        # SYSTEM; UP from row 1 goes to its last row, LANGUAGE.
        self.ir("DOWN", "DOWN", "DOWN", "DOWN", "SPD", "UP", "RIGHT")
        self.wait_setup("language", 1)
        # The Chinese page is 24 cells of 32 pixels: x 576..1343.
        wait_until(lambda: (self.picture_box() or (0,))[0] >= 576, timeout=scaled(10), what="Chinese layout")
        x1, _, x2, _ = self.picture_box()
        self.assertGreaterEqual(x1, 576)
        self.assertLessEqual(x2, 1344)
        self.ir("BACK")
        self.handled()
        wait_until(lambda: self.picture_box() is not None, timeout=scaled(10), what="menu picture")
        self.keep_picture("menu-zh.png")

    def test_visca_menu_commands_and_drive_keys(self):
        self.assertEqual(self.ctl.exchange("81 01 06 06 02 FF", 2), [ACK, DONE])
        self.assertEqual(self.menu_mode(), [MENU_ON])
        brightness = self.setup_value("brightness")
        # Zoom tele is SPD (VIDEO opens), tilt down is DOWN (BRIGHTNESS), pan
        # right is RIGHT.
        self.assertEqual(self.ctl.exchange("81 01 04 07 02 FF", 2), [ACK, DONE])
        self.assertEqual(self.ctl.exchange("81 01 06 01 05 05 03 02 FF", 2), [ACK, DONE])
        self.assertEqual(self.ctl.exchange("81 01 06 01 05 05 02 03 FF", 2), [ACK, DONE])
        self.wait_setup("brightness", brightness + 1)
        # A raw MENU key frame closes it from any page.
        self.ctl.send(bytes.fromhex("81 01 0E 6F 01 0D 00 05 FF"))
        self.wait_menu(False)
        self.assertEqual(self.ctl.exchange("81 01 06 06 02 FF", 2), [ACK, DONE])
        self.assertEqual(self.ctl.exchange("81 01 06 06 03 FF", 2), [ACK, DONE])
        self.assertEqual(self.menu_mode(), [MENU_OFF])


TRACE_LINE = re.compile(r'^(-?\d+), (-?\d+), .*"(.*)"$')
VISCA_ACK = re.compile(r"^9[0-7] 4[0-9A-F] FF$")
VISCA_DONE = re.compile(r"^9[0-7] 5[0-9A-F] FF$")
VISCA_ERROR = re.compile(r"^9[0-7] 6[0-9A-F] ([0-9A-F]{2}) FF$")


def toolkit_queues():
    """Lines of this IPC namespace's System V message queues of mode 600,
    the toolkit's (the NDI link's queues, made at their own times, are 660)."""
    with open("/proc/sysvipc/msg") as f:
        return [l for l in f.read().splitlines()[1:] if l.split()[2] == "600"]


class MenuFaultTest(MenuCamera):
    """The menu's camera with its menu texts traced (PTZ_UI_TEXT_TRACE): each text drawn is one
    line "page, line, x, y, w, h, align, fg, "text"" in sim/menu-text.log."""

    def camera_env(self):
        return {"PTZ_UI_TEXT_TRACE": self.root.file("/sim/menu-text.log")}

    def texts(self):
        """(page, text) of every text drawn so far."""
        try:
            lines = self.root.read("/sim/menu-text.log", "rb").decode("latin-1").splitlines()
        except FileNotFoundError:
            return []
        return [(int(m.group(1)), m.group(3)) for m in map(TRACE_LINE.match, lines) if m]

    def drawn(self, text, after=0):
        """Pages on which a text containing text was drawn."""
        return [p for p, t in self.texts()[after:] if text in t]

    def wait_text(self, page, text, after=0):
        wait_until(lambda: page in self.drawn(text, after), timeout=scaled(10),
                   what="%r drawn on page %d" % (text, page))

    def test_staged_address_is_dropped_when_visca_closes_the_menu(self):
        self.ir("MENU")
        self.wait_menu(True)
        # SYSTEM (row 5), ADDRESS 1 staged to 2 with RIGHT.
        self.ir("DOWN", "DOWN", "DOWN", "DOWN", "SPD", "RIGHT")
        self.wait_text(5, "!PRESS [OK] TO CONFIRM")
        self.assertEqual(self.ctl.exchange("81 01 06 06 03 FF", 2), [ACK, DONE])
        self.assertEqual(self.menu_mode(), [MENU_OFF])
        # Reopened: SYSTEM shows the applied address, nothing to confirm, and
        # OK there changes nothing.
        seen = len(self.texts())
        self.ir("MENU", "DOWN", "DOWN", "DOWN", "DOWN", "SPD")
        self.wait_text(5, "<SYSTEM>", after=seen)
        self.ir("SPD")
        self.assertEqual(self.handled(), [MENU_ON])  # still at address 1
        self.assertEqual(self.drawn("TO CONFIRM", seen), [])
        self.assertEqual(self.setup_value("address"), 1)

    def test_one_push_notice_is_drawn_only_on_the_color_page(self):
        self.ir("MENU")
        self.wait_menu(True)
        # COLOR (row 3): WB MODE 3 (ONE PUSH) typed, then its ONE PUSH row.
        self.ir("DOWN", "DOWN", "SPD", "3", "ENTER", "DOWN")
        self.wait_text(3, "ONE PUSH")
        # SPD starts the two-second calibration; BACK leaves the page at once.
        seen, mark = len(self.texts()), self.cam.mark()
        self.ir("SPD", "BACK")
        self.wait_text(0, "<MENU>", after=seen)
        # The calibration ends all the same (the trigger is released, on the
        # step that would draw the notice), and an inquiry answered after it
        # shows that step over: no notice was drawn.
        self.line_after(ONE_PUSH_OFF, mark)
        self.handled()
        self.assertEqual(self.drawn("SUCCESS", seen), [])
        # Staying on the page (COLOR is page 0's marked row again), the
        # notice is drawn there.
        self.ir("SPD", "DOWN")
        seen, mark = len(self.texts()), self.cam.mark()
        self.ir("SPD")
        self.wait_text(3, "SUCCESS", after=seen)
        # The trigger is held two seconds: heartbeat lines come at least 4 s
        # apart, counted by the camera's own passes, so at most one falls
        # between its press and release, and two leave a loaded host room;
        # a calibration ten times too long holds it over four or more.
        held = self.line_after(ONE_PUSH_ON, mark)
        released = self.line_after(ONE_PUSH_OFF, held)
        self.assertLessEqual(self.cam.heartbeats(held, released), 2)

    def test_reboot_from_the_menu_removes_the_region_before_the_media_system(self):
        self.ir("MENU")
        self.wait_menu(True)
        wait_until(lambda: os.path.exists(self.root.file("/sim/osd-region0.png")), timeout=scaled(10),
                   what="OSD region picture")
        # 417 ENTER: ADVANCED; SYSTEM SETTINGS row 4 is TRACKING MODE, whose
        # confirmed change reboots the camera with the menu open.
        self.ir("4", "1", "7", "ENTER", "SPD", "DOWN", "DOWN", "DOWN", "RIGHT", "SPD")
        self.assertEqual(self.cam.wait(timeout=60), 100)
        out = self.cam.output()
        self.assertNotIn("HI_MPI_RGN_Destroy failed", out)
        self.assertNotIn("0xa0038005", out)
        mpp = self.root.journal("mpp")
        destroyed = [i for i, l in enumerate(mpp) if "HI_MPI_RGN_Destroy" in l and "handle=0" in l]
        exits = [i for i, l in enumerate(mpp) if "HI_MPI_SYS_Exit" in l]
        self.assertTrue(destroyed and exits, "region 0 destroyed and the media system ended")
        self.assertLess(destroyed[-1], exits[-1])

    def test_visca_burst_past_the_queue_is_answered_buffer_full(self):
        count = 2000
        frames = bytes.fromhex("81 01 06 06 02 FF 81 01 06 06 03 FF") * (count // 2)
        sender = threading.Thread(target=self.ctl.send, args=(frames,))
        mark, started = self.cam.mark(), time.monotonic()
        sender.start()
        acks = done = full = other = 0
        deadline = time.monotonic() + scaled(120)
        while (acks + full + other < count or done < acks) and time.monotonic() < deadline:
            for f in self.ctl.frames(1, timeout=1.0):
                error = VISCA_ERROR.match(f)
                if VISCA_ACK.match(f):
                    acks += 1
                elif VISCA_DONE.match(f):
                    done += 1
                elif error and error.group(1) == "03":
                    full += 1
                else:
                    other += 1
        window = time.monotonic() - started
        sender.join()
        # Every command had its answer: acknowledged and completed, or refused
        # with "command buffer full".
        self.assertEqual((acks + full + other, done), (count, acks), (acks, done, full, other))
        self.assertGreater(full, 0)
        self.ctl.quiet(scaled(1))
        # After the burst the camera answers as ever, and its post ends the
        # burst, whose count is printed.
        self.assertEqual(self.ctl.exchange("81 01 06 06 03 FF", 2), [ACK, DONE])
        wait_until(lambda: re.search(r"send event to UiAPP failed (\d+) times", self.cam.output()), what="count")
        # The console has a line a burst rather than one a refusal: a burst
        # is reported at once and lasts a second at least, so the refusals
        # of the exchange print at most one line for each second it lasted.
        # The lines carry no time of the camera's: the host's clock over the
        # whole exchange is the only one, and a slow camera only lengthens
        # it, while a camera that reports more often fails at any speed.
        failed = [l for l in self.cam.lines[mark:] if l.endswith("send event to UiAPP failed")]
        self.assertLessEqual(len(failed), 1 + int(window), "%d lines in %.1f s" % (len(failed), window))

    def test_a_killed_camera_leaves_no_message_queues_behind(self):
        before = len(toolkit_queues())
        self.assertGreater(before, 0)
        for _ in range(2):
            self.cam.stop(signal.SIGKILL)
            self.ctl.close()
            self.start_camera()
            self.assertEqual(len(toolkit_queues()), before)
        self.assertIn("removed a stale msq", self.cam.output())

    def test_a_second_camera_on_the_root_leaves_the_first_ones_menu_alone(self):
        queues = [l.split()[:2] for l in toolkit_queues()]  # key, id
        second = self.start_ptzd()
        self.assertEqual(second.wait(timeout=60), 1, second.output())
        self.assertIn("a camera already runs in %s (pid %d)" % (self.root.path, self.cam.proc.pid), second.output())
        self.assertEqual([l.split()[:2] for l in toolkit_queues()], queues)
        # The remote and VISCA still reach the first camera's menu, whose
        # pages are drawn: MENU opens it, zoom tele (SPD) opens VIDEO.
        seen = len(self.texts())
        self.ir("MENU")
        self.wait_text(0, "<MENU>", after=seen)
        self.assertEqual(self.ctl.exchange("81 01 04 07 02 FF", 2), [ACK, DONE])
        self.wait_text(1, "<VIDEO>", after=seen)

    def test_stray_ir_bytes_are_dropped_without_shifting_later_records(self):
        fd = os.open(self.root.file("/dev/Hi_IR"), os.O_WRONLY)
        try:
            os.write(fd, b"\x01\x02\x03\x04\x05")
        finally:
            os.close(fd)
        wait_until(lambda: any("dropped 5 bytes" in l for l in self.root.journal("hi_ir")), timeout=scaled(10),
                   what="stray bytes dropped")
        self.ir("MENU")
        self.wait_menu(True)
