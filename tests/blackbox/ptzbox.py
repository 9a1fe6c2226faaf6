"""Black-box harness: runs the real ptzd / hxlink in a fresh PTZ_ROOT.

Tests run inside the private namespaces made by ./netns (ctest does that), so
fixed ports and System V keys are private to each test program.  A Camera
lays out a runtime root with tools/mkroot, starts the program, reads its
standard output line by line, reads the sim/ journals, and always cleans up.
"""
import os
import queue
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("PTZ_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE_DIR = os.environ.get("PTZ_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
# Sanitizer builds run several times slower: every wait of the harness is
# stretched by this factor (set by CTest from the build's PTZ_TIME_SCALE).
TIME_SCALE = float(os.environ.get("PTZ_TIME_SCALE", "1"))
# The build's sanitizer: "address" (ASan + UBSan), "thread" or "" (none).
SANITIZE = os.environ.get("PTZ_SANITIZE", "")
# Lines with which a sanitizer reports a fault in a program it watches.
SANITIZER_REPORTS = ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                     "runtime error:")


# Every wait for something that must happen (a line, a file, a journal
# entry, a program's end) lasts at least this long, whatever shorter limit a
# test names: a wait that is met ends at once, so a long deadline costs a
# passing test nothing, while a busy CI host (compilers and their disk
# traffic beside the suite) can hold a camera up for tens of seconds.
EVENT_DEADLINE = 120.0


def scaled(seconds):
    """A time limit of the plain build, stretched for sanitizer builds."""
    return seconds * TIME_SCALE


def deadline_after(seconds):
    """How long a wait for an event lasts: the test's limit, stretched for
    sanitizer builds, and never less than EVENT_DEADLINE."""
    return max(scaled(seconds), scaled(EVENT_DEADLINE))


# The console line of the supervision loop's heartbeat: printed every 40
# passes (at least 4 s apart) while no update process reads its FIFO.  It
# counts the camera's own passes, so "at most N of them before event X" is
# a bound that a busy host cannot break and a camera too slow does.
HEARTBEAT_LINE = "<SendMsgToPtzUpdateR>:("


def median_gap(times):
    """The median gap between consecutive times (a period, robust to one stall)."""
    times = sorted(times)
    if len(times) < 2:
        raise ValueError("a period needs two times at least: %r" % (times,))
    return statistics.median(b - a for a, b in zip(times, times[1:]))


def runnable_seconds(pid, name=None):
    """Per thread of pid (only those called name, when given), {tid: seconds
    run plus seconds waited on a run queue} (/proc/<pid>/task/<tid>/schedstat).
    Over an interval, a thread that spins adds the whole interval however
    busy the CPU is, while a thread that sleeps adds only the little it ran."""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tids:
        try:
            if name is not None:
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    if f.read().rstrip("\n") != name:
                        continue
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                run, wait = f.read().split()[:2]
        except (OSError, ValueError):
            continue  # ended meanwhile
        out[int(tid)] = (int(run) + int(wait)) / 1e9
    return out


def binary(name):
    return os.path.join(BUILD_DIR, name)


def running(name, root):
    """Pids of the build's program name running with root as PTZ_ROOT (from /proc)."""
    exe = os.path.realpath(binary(name))
    mark = ("PTZ_ROOT=" + root.path).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) != exe:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue  # gone meanwhile, or a zombie
    return pids


def signal_masks(pid):
    """The ignored and blocked signal sets of a process, as sets of numbers."""
    masks = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("SigIgn", "SigBlk"):
                bits = int(value.strip(), 16)
                masks[key] = {n + 1 for n in range(64) if bits >> n & 1}
    return masks


def wait_until(predicate, timeout=20.0, what="condition"):
    """Polls predicate() until it gives a true value, which is returned.
    The wait lasts deadline_after(timeout) at most."""
    limit = deadline_after(timeout)
    deadline = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s (%.0fs)" % (what, limit))
        time.sleep(0.02)


class Process:
    """A started program whose output lines are collected as they come."""

    def __init__(self, argv, env, cwd):
        self.lines = []
        self._queue = queue.Queue()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            self._queue.put(line)
        self._queue.put(None)

    def wait_line(self, text, timeout=20.0):
        """Waits for a line containing text (also among lines already seen),
        deadline_after(timeout) at most."""
        for line in list(self.lines):
            if text in line:
                return line
        limit = deadline_after(timeout)
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no line with %r within %.0fs; output:\n%s"
                                     % (text, limit, "\n".join(self.lines[-60:])))
            try:
                line = self._queue.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("program ended (status %s) before a line with %r; output:\n%s"
                                     % (self.proc.wait(), text, "\n".join(self.lines[-60:])))
            if text in line:
                return line

    def output(self):
        return "\n".join(self.lines)

    def mark(self):
        """A place in the output: lines read so far (for heartbeats(since=))."""
        return len(self.lines)

    def place(self, text, since=0):
        """The place just after the first line containing text among
        lines[since:] (a mark, as mark() gives one), or None: the console's
        own order places an event among the heartbeat lines."""
        for i, line in enumerate(self.lines[since:]):
            if text in line:
                return since + i + 1
        return None

    def heartbeats(self, since=0, until=None):
        """Heartbeat lines (HEARTBEAT_LINE) among lines[since:until]."""
        return sum(HEARTBEAT_LINE in line for line in self.lines[since:until])

    def wait_heartbeats(self, count, since=0):
        """Waits until count heartbeat lines came after since; the mark after
        the last of them."""
        def seen():
            n = 0
            for i, line in enumerate(list(self.lines[since:])):
                n += HEARTBEAT_LINE in line
                if n >= count:
                    return since + i + 1
            return None
        return wait_until(seen, 4.0 * count, "%d heartbeat lines" % count)

    def sanitizer_reports(self):
        """Lines where a sanitizer reported a fault of the program."""
        return [line for line in self.lines if any(mark in line for mark in SANITIZER_REPORTS)]

    def wait(self, timeout=20.0):
        """The program's exit status, once it ends (deadline_after(timeout))."""
        status = self.proc.wait(timeout=deadline_after(timeout))
        self._reader.join(timeout=5)
        return status

    def stop(self, sig=signal.SIGTERM, timeout=10.0):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=scaled(timeout))
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self._reader.join(timeout=5)
        return self.proc.returncode


class Root:
    """A fresh runtime root folder laid out like the device's file system."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="ptzroot-")
        subprocess.run([os.path.join(SOURCE_DIR, "tools", "mkroot"), self.path], check=True,
                       stdout=subprocess.DEVNULL)

    def file(self, device_path):
        return os.path.join(self.path, device_path.lstrip("/"))

    def read(self, device_path, mode="r"):
        with open(self.file(device_path), mode) as f:
            return f.read()

    def journal(self, device):
        """Lines of sim/<device>.log (empty when the device was never used)."""
        try:
            return self.read("/sim/%s.log" % device).splitlines()
        except FileNotFoundError:
            return []

    def stamped(self, device, text=""):
        """(CLOCK_MONOTONIC seconds, rest of line) of the sim/<device>.log
        lines that contain text.  The stamps are the camera's own clock, the
        one time.monotonic() reads: compare two of them, not the moments the
        test happened to read them."""
        out = []
        for line in self.journal(device):
            stamp, _, rest = line.partition(" ")
            if text in rest:
                try:
                    out.append((float(stamp), rest))
                except ValueError:
                    continue  # a line cut by a concurrent read
        return out

    def commands(self):
        return self.journal("commands")

    def env(self, extra=None):
        env = dict(os.environ)
        env["PTZ_ROOT"] = self.path
        env.update(extra or {})
        return env

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class CameraTest(unittest.TestCase):
    """Base of black-box tests: a fresh root per test, programs stopped after it."""

    def setUp(self):
        self.root = Root()
        self.procs = []
        self.addCleanup(self._cleanup)

    def _cleanup(self):
        for p in reversed(self.procs):
            p.stop()
        if os.environ.get("PTZ_KEEP_ROOT") != "1":
            self.root.remove()
        for p in self.procs:
            reports = p.sanitizer_reports()
            if reports:
                first = p.lines.index(reports[0])
                self.fail("sanitizer report from %s:\n%s" % (p.proc.args[0], "\n".join(p.lines[first:first + 120])))

    def start(self, name, *args, env=None):
        p = Process([binary(name)] + list(args), self.root.env(env), self.root.path)
        self.procs.append(p)
        return p

    def serial_ports(self):
        """Makes the camera's serial ports as socat pty pairs, as tools/run
        does: dev/ttyAMA3 (RS-232) and dev/ttyAMA1 (RS-485) for the camera,
        sim/<port>.peer for the controller.  Returns {port: peer path}."""
        peers = {}
        for port in ("ttyAMA3", "ttyAMA1"):
            dev = self.root.file("/dev/" + port)
            peer = self.root.file("/sim/%s.peer" % port)
            p = Process(["socat", "pty,raw,echo=0,link=" + dev, "pty,raw,echo=0,link=" + peer],
                        self.root.env(), self.root.path)
            self.procs.append(p)
            peers[port] = peer
        wait_until(lambda: all(os.path.exists(p) for p in peers.values()) and
                   all(os.path.exists(self.root.file("/dev/" + port)) for port in peers),
                   what="serial pty pairs")
        return peers

    def start_ptzd(self, device_type="ca_qne", env=None, hxlink=False):
        """Starts ptzd.  With hxlink=True its NDI start starts the real hxlink
        beside it; otherwise no sender is started, and a test may play
        hxlink's end of the queue and the ring."""
        env = dict(env or {})
        if not hxlink:
            env.setdefault("PTZ_HXLINK", "")
        # Parallel tests are several cameras on one host: each test program
        # pins its ptzd to one of its own CPUs (chosen by its pid) rather than
        # all of them to CPU 1, as the host of several cameras does.
        cpus = sorted(os.sched_getaffinity(0))
        env.setdefault("PTZ_CPU", str(cpus[os.getpid() % len(cpus)]))
        return self.start("ptzd", device_type, env=env)

    def gadget_host(self, *args, check=True):
        """Runs gadget-host (the USB host's end of the simulated gadget) on
        this root; its output.  With check, a failed run fails the test."""
        r = subprocess.run([binary("gadget-host"), "--root", self.root.path] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=scaled(60))
        if check:
            self.assertEqual(r.returncode, 0, r.stdout.decode())
        return r.stdout.decode()
