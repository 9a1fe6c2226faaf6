"""The camera as a user meets it with README.md alone.

ReadmeTest runs every command block of README.md as written, in a folder
laid out like a fresh clone after tools/run (tools/ and build/ of this tree,
a run-root of its own), against the camera that the block's tools/run
started, and checks each command's effect; a command the test does not know
fails it, so README and test move together.  The only lines not run are
tools/test's own (the suite cannot run itself); ffplay runs with SDL's dummy
drivers until it shows the stream.  It also starts a second tools/run on the
same root, which must be refused while the first camera goes on unharmed.
(test_tool_arguments.py: the tools' --help and wrong arguments with no
camera.)"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import types
import unittest

from ptzbox import BUILD_DIR, SOURCE_DIR, Process, running, scaled, wait_until

TOOLS = os.path.join(SOURCE_DIR, "tools")
README = os.path.join(SOURCE_DIR, "README.md")


def readme_commands():
    """The lines of README.md's sh blocks, in order, as (line number, text)."""
    commands, inside = [], False
    with open(README) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                inside = not inside and line.strip() == "```sh"
                continue
            if inside and line.strip() and not line.lstrip().startswith("#"):
                commands.append((number, line))
    return commands


def ipc_queue_keys():
    """Keys of the System V message queues of this IPC namespace."""
    with open("/proc/sysvipc/msg") as f:
        return {int(line.split()[0]) for line in list(f)[1:]}


def ftok(path, proj):
    st = os.stat(path)
    return (proj & 0xFF) << 24 | (st.st_dev & 0xFF) << 16 | (st.st_ino & 0xFFFF)


def fields(text):
    """"key value" lines as a dict."""
    return dict(line.split(" ", 1) for line in text.splitlines() if " " in line)


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        # A folder as a fresh clone after tools/run: the tree's tools and
        # build, and nothing else; the camera's root is its run-root.
        self.work = tempfile.mkdtemp(prefix="readme-")
        self.addCleanup(shutil.rmtree, self.work, True)
        os.symlink(TOOLS, os.path.join(self.work, "tools"))
        os.symlink(os.path.abspath(BUILD_DIR), os.path.join(self.work, "build"))
        self.root = os.path.join(self.work, "run-root")
        # The user's shell: no PTZ_ROOT; tools/run runs the tree as built.
        # "python3" is this test's interpreter: a version manager's shim
        # in its place can take seconds per start on a busy machine.
        self.env = {k: v for k, v in os.environ.items() if k != "PTZ_ROOT"}
        self.env["PTZ_RUN_NO_BUILD"] = "1"
        bin_dir = os.path.join(self.work, ".bin")
        os.mkdir(bin_dir)
        os.symlink(sys.executable, os.path.join(bin_dir, "python3"))
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        cpus = sorted(os.sched_getaffinity(0))
        self.env["PTZ_CPU"] = str(cpus[os.getpid() % len(cpus)])
        self.camera = None
        self.background = []
        self.addCleanup(self.stop_all)

    def stop_all(self):
        for p in self.background:
            p.stop(signal.SIGKILL)
        if self.camera is not None:
            self.camera.stop(signal.SIGINT, 30)

    def path(self, name):
        return os.path.join(self.work, name)

    def console(self):
        return self.camera.lines

    def sh(self, line, timeout=120):
        return subprocess.run(["sh", "-c", line], cwd=self.work, env=self.env, capture_output=True, text=True,
                              timeout=scaled(timeout), stdin=subprocess.DEVNULL)

    def ok(self, result, line):
        self.assertEqual(0, result.returncode, "%s\nstdout: %s\nstderr: %s" % (line, result.stdout, result.stderr))
        return result.stdout

    def journal(self, name):
        try:
            with open(os.path.join(self.root, "sim", name), errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def position(self):
        r = self.sh("tools/ptzctl position")
        m = re.search(r"pan ([0-9A-F]{4}) tilt ([0-9A-F]{4}) zoom ([0-9A-F]{4})", self.ok(r, "position"))
        self.assertIsNotNone(m, r.stdout)
        return tuple(int(v, 16) for v in m.groups())

    # The camera -------------------------------------------------------------

    def start_camera(self, line):
        # As a shell runs its last command: tools/run is the process itself,
        # and Ctrl-C's SIGINT reaches it and its children.
        self.camera = Process(["sh", "-c", "exec " + line], self.env, self.work)
        self.camera.wait_line("<IpcSdkRecvReady>:(", 120)
        self.camera.wait_line("tools/run: stop with Ctrl-C")
        self.second_run_is_refused()

    def second_run_is_refused(self):
        peers = {p: os.path.realpath(os.path.join(self.root, "sim", p + ".peer")) for p in ("ttyAMA3", "ttyAMA1")}
        hxlink = wait_until(lambda: self.programs("hxlink"), 60, "hxlink started")
        queue = ftok(os.path.join(self.root, "mnt", "app"), ord("a"))
        self.assertIn(queue, ipc_queue_keys())
        second = self.sh("tools/run", 60)
        self.assertEqual(1, second.returncode, second.stdout + second.stderr)
        self.assertIn("tools/run: a camera already runs in %s (pid %d)" % (self.root, self.camera.proc.pid),
                      second.stderr)
        # The first camera's ptys, sender and queue are as they were.
        self.assertEqual(peers, {p: os.path.realpath(os.path.join(self.root, "sim", p + ".peer")) for p in peers})
        self.assertEqual(hxlink, self.programs("hxlink"))
        self.assertIn(queue, ipc_queue_keys())
        self.assertEqual(1, len(self.programs("ptzd")))
        self.assertIsNone(self.camera.proc.poll())

    def programs(self, name):
        """Pids of this build's program running on the run root."""
        return sorted(running(name, types.SimpleNamespace(path=self.root)))

    def stop_camera(self):
        queue = ftok(os.path.join(self.root, "mnt", "app"), ord("a"))
        status = self.camera.stop(signal.SIGINT, 60)  # Ctrl-C reaches the whole foreground group
        self.assertEqual(0, status, self.camera.output()[-3000:])
        self.assertNotIn(queue, ipc_queue_keys(), "hxlink's queue stayed")
        self.assertEqual([], self.programs("ptzd") + self.programs("hxlink"))
        with open(os.path.join(self.root, "sim", "ptzd.log"), errors="replace") as f:
            log = f.read()
        self.assertIn("<IpcSdkRecvReady>:(", log)
        self.assertIn("tools/run: ptzd ended with status 0", log)
        self.camera = None

    # Checks of the README's commands, by the command's first words --------

    def check_ptzctl(self, line, r, mark):
        out = self.ok(r, line)
        words = line.split("#")[0].split()[1:]
        verb = words[0]
        if verb == "--help":
            self.assertIn("Exit status", out)
        elif verb == "state":
            self.assertRegex(out, r"model: .+ \(code \d+")
        elif verb == "visca" and "--ip" in words:
            self.assertEqual("90 50 02 ff", out.strip())
        elif verb == "visca":
            self.assertIn("90 51 ff", out)  # completed
            wait_until(lambda: len(self.journal("pan.log")) > mark["pan"], 20, "a pan motion")
        elif verb == "position":
            self.assertRegex(out, r"pan [0-9A-F]{4} tilt [0-9A-F]{4} zoom [0-9A-F]{4}")
        elif verb == "zoom":
            self.assertIn("90 51 ff", out)
            if words[1] == "stop":
                self.assertGreater(self.position()[2], self.zoom_before)
        elif verb == "preset" and words[1] == "save":
            self.saved = self.position()
            self.sh("tools/ptzctl visca 81 01 06 01 05 05 02 03 FF")  # pan away ...
            wait_until(lambda: self.position()[0] != self.saved[0], 20, "the head moved")
            self.sh("tools/ptzctl visca 81 01 06 01 05 05 03 03 FF")  # ... and stop
        elif verb == "preset":
            self.assertIn("90 51 ff", out)  # completed on arrival
            self.assertEqual(self.saved[:2], self.position()[:2])
        elif verb == "port":
            self.assertIn("VISCA over IP on UDP port " + words[2], out)
            self.assertTrue(any("NetSeriThreadEntry enable=1 protocol=1" in l and "port %s" % words[2] in l
                                for l in self.console()[mark["console"]:]))
        elif verb == "rtmp" and words[1] == "set":
            self.assertIn("channel 1: enabled, source 0", out)
            # The server writes its output once the push's first video and
            # audio came; README's next line gives it ten seconds from here.
            self.background[-1].wait_line("Output #0", 60)
        elif verb == "upgrade":
            self.assertIn("the camera took the upload", out)
            self.assertIn("/var/update/update.sh", self.journal("commands.log"))
            self.assertIn("reboot", self.journal("commands.log"))
            # tools/run starts the camera again, as the device reboots.
            self.camera.wait_line("tools/run: camera rebooted, starting it again", 60)
            wait_until(lambda: sum("<IpcSdkRecvReady>:(" in l for l in self.console()) >= 2, 120,
                       "the camera ready again")
        else:
            self.fail("no check for README line: " + line)

    def check_rtmp_pair_ended(self, line, r, mark):
        """sleep; tools/ptzctl rtmp clear 1: the server (ffmpeg) ends."""
        self.assertIn("channel 1: disabled", self.ok(r, line))
        server = self.background[-1]
        self.assertEqual(0, server.wait(60), server.output()[-3000:])

    def check_ffprobe(self, line, r, mark):
        self.ok(r, line)
        text = r.stdout + r.stderr
        if "out.flv" in line:
            self.assertRegex(text, r"Video: h264")
            self.assertRegex(text, r"Audio: aac")
        elif line.split("#")[0].rstrip().endswith("/sub"):
            self.assertRegex(text, r"Video: h264.*720x480")
        else:
            self.assertRegex(text, r"Video: h264.*1920x1080")

    def check_curl(self, line, r, mark):
        self.ok(r, line)
        with open(self.path("snap.jpg"), "rb") as f:
            self.assertEqual(b"\xff\xd8", f.read(2))

    def check_gadget_host(self, line, r, mark):
        out = self.ok(r, line)
        words = line.split("#")[0].split()
        command = words[3]
        if command == "status":
            self.assertIn("kind uvc", out)
        elif command == "negotiate":
            commit = bytes.fromhex(fields(out)["commit"])
            self.assertEqual((int(words[4]), int(words[5])), (commit[2], commit[3]))
            # Asked for a frame the format lacks, the device answers with
            # another, and gadget-host says so.
            other = self.sh("build/gadget-host --root run-root negotiate 3 6 333333")
            self.assertIn("the device answered format 3 frame", other.stderr)
            self.ok(self.sh(line), line)  # back to the README's choice
        elif command == "take":
            count, prefix = int(words[4]), words[5]
            frames = [l.split() for l in out.splitlines() if l.startswith("frame ")]
            self.assertEqual(count, len(frames))
            full = [f[6] for f in frames if int(f[5]) > 0]
            self.assertTrue(full, out)
            for name in full:
                self.assertTrue(name.startswith(prefix))
                with open(self.path(name), "rb") as f:
                    self.assertEqual(b"\xff\xd8", f.read(2))  # MJPEG
        elif command in ("rate", "streamon"):
            self.assertRegex(out, r"reached [1-9]")
        elif command == "wav":
            seconds = float(words[5])
            with open(self.path(words[4]), "rb") as f:
                head = f.read(44)
            self.assertEqual(b"RIFF", head[:4])
            rate, = struct.unpack_from("<I", head, 24)
            data, = struct.unpack_from("<I", head, 40)
            self.assertEqual(16000, rate)
            self.assertEqual(int(seconds * rate) * 2, data)
        else:
            self.fail("no check for README line: " + line)

    def check_ir(self, line, r, mark):
        self.ok(r, line)
        wait_until(lambda: any(l.startswith("kbd: ") for l in self.console()[mark["console"]:]), 20,
                   "the key on the console")

    def check_alg(self, line, r, mark):
        self.ok(r, line)
        sent = line.split('"')[1]
        wait_until(lambda: any(l.startswith("ctl " + sent + " =>") for l in self.journal("alg.log")), 20,
                   "the control line in sim/alg.log")

    def check_upgrade_files(self, line, r, mark):
        self.ok(r, line)
        if "upgrade-keys" in line:
            self.assertTrue(os.path.exists(self.path("keys/update_key.pem")))
        elif "upgrade-sign" in line:
            # Before the README's good upload: a tampered one is refused
            # and ptzctl says so with a non-zero status.
            with open(self.path("upload.bin"), "rb") as f:
                data = bytearray(f.read())
            data[40] ^= 1
            with open(self.path("tampered.bin"), "wb") as f:
                f.write(data)
            bad = self.sh("tools/ptzctl upgrade run-root/sim/ttyAMA3.peer tampered.bin")
            self.assertEqual(1, bad.returncode, bad.stdout + bad.stderr)
            self.assertIn("the camera refused the upload", bad.stderr)
            self.assertNotIn("reboot", self.journal("commands.log"))

    def check_osd_demo(self, line, r, mark):
        self.ok(r, line)
        with open(self.path(line.split()[2]), "rb") as f:
            self.assertEqual(b"\x89PNG", f.read(4))

    def check_help(self, line, r, mark):
        self.assertIn("usage:", self.ok(r, line))

    def check_file_made(self, line, r, mark):
        self.ok(r, line)

    def test_every_readme_command(self):
        checks = [
            (r"^tools/test\b", None),  # the suite cannot run itself
            (r"^tools/run --help", self.check_help),
            (r"^tools/run\b", "camera"),
            (r"^sleep \d+; tools/ptzctl rtmp clear", self.check_rtmp_pair_ended),
            (r"^tools/ptzctl ", self.check_ptzctl),
            (r"^ffmpeg -nostdin -listen 1 .*&", "background"),
            (r"^ffprobe ", self.check_ffprobe),
            (r"^ffplay ", "ffplay"),
            (r"^curl ", self.check_curl),
            (r"^build/gadget-host ", self.check_gadget_host),
            (r"^printf .* > run-root/dev/Hi_IR", self.check_ir),
            (r"^echo .* > run-root/sim/alg.ctl", self.check_alg),
            (r"^tools/upgrade-(keys|sign) ", self.check_upgrade_files),
            (r"^(cp|mkdir|tar) ", self.check_file_made),
            (r"^tools/osd-demo ", self.check_osd_demo),
        ]
        commands = readme_commands()
        self.assertTrue(any(line.startswith("tools/run") for _, line in commands))
        for number, line in commands:
            check = next((c for pattern, c in checks if re.search(pattern, line)), "unknown")
            with self.subTest(line=number, command=line):
                self.assertNotEqual("unknown", check, "README line %d has no check: %s" % (number, line))
                if check is None:
                    continue
                if check == "camera":
                    self.start_camera(line)
                    continue
                self.assertIsNotNone(self.camera, "README runs %r before tools/run" % line)
                if check == "background":
                    self.background.append(Process(["sh", "-c", line.split("#")[0].rstrip()[:-1]], self.env,
                                                   self.work))
                    continue
                if check == "ffplay":
                    self.run_ffplay(line)
                    continue
                if line.startswith("tools/ptzctl zoom in"):
                    self.zoom_before = self.position()[2]
                mark = {"console": len(self.console()), "pan": len(self.journal("pan.log"))}
                check(line, self.sh(line, 180), mark)
        self.stop_camera()

    def run_ffplay(self, line):
        """ffplay shows the stream until it is closed: with SDL's dummy
        drivers here, until it has opened the stream."""
        env = dict(self.env, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        p = Process(["sh", "-c", "exec " + line.split("#")[0]], env, self.work)
        self.background.append(p)
        p.wait_line("Video: h264", 60)
        p.stop(signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
