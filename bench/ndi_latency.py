#!/usr/bin/env python3
"""Time stamp to NDI output of the high stream, through the real hxlink.

    tests/blackbox/netns bench/ndi_latency.py [frames]

A scripted ptzd (build/tests/tools/ptzpeer serve) puts 1080p H.264 frames
into the ring at 30 fps, each stamped with the wall clock when it is put;
the NDI library stand-in (PTZ_NDI_STAMP=1) notes the wall clock when hxlink
hands each frame over.  Prints the median and 99th percentile of the
difference beside the same figures of the reference measured in the same
run: how late this machine wakes a thread that sleeps until the next frame
tick (the floor of any wake-up on a loaded host)."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PTZ_BUILD_DIR", os.path.join(TOP, "build"))
FPS = 30


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, len(values) * p // 100)]


class Peer:
    """ptzpeer serve with its command pipe and output lines."""

    def __init__(self, env, cwd):
        self.lines = []
        self.proc = subprocess.Popen([os.path.join(BUILD, "tests", "tools", "ptzpeer"), "serve"], env=env,
                                     cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        threading.Thread(target=self._collect, daemon=True).start()
        self.wait(lambda: "ready" in self.lines, "the peer")

    def _collect(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def wait(self, cond, what, timeout=60):
        end = time.monotonic() + timeout
        while not cond():
            if time.monotonic() > end:
                raise SystemExit("timed out waiting for " + what)
            time.sleep(0.02)

    def send(self, command, timeout=120):
        word = "ok " + command.split()[0]
        before = self.lines.count(word)
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()
        self.wait(lambda: self.lines.count(word) > before, command, timeout)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def wake_lateness(stop, out):
    """Reference: lateness of a sleep until each next frame tick."""
    tick = 1.0 / FPS
    nxt = time.monotonic() + tick
    while not stop.is_set():
        time.sleep(max(0.0, nxt - time.monotonic()))
        out.append((time.monotonic() - nxt) * 1e6)
        nxt += tick


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 600
    root = tempfile.mkdtemp(prefix="ptzlat-")
    procs = []
    try:
        subprocess.run([os.path.join(TOP, "tools", "mkroot"), root], check=True, stdout=subprocess.DEVNULL)
        clip = os.path.join(root, "clip.h264")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30",
                        "-frames:v", "60", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "4M", "-g", "30",
                        "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", clip], check=True)
        env = dict(os.environ, PTZ_ROOT=root, PTZ_NDI_STAMP="1")
        peer = Peer(env, root)
        procs.append(peer)
        peer.send("names public|camhost|Cam A|")
        peer.send("enc 0 1920 1080 30 30 264")
        peer.send("enc 2 640 360 30 30 264")
        hx = subprocess.Popen([os.path.join(BUILD, "hxlink")], env=env, cwd=root, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        # hxlink asks for a key frame of each stream it starts (0 and 2).
        peer.wait(lambda: sum(1 for l in peer.lines if l.startswith("msg 0x5a01 ")) >= 2, "hxlink's start")
        stop = threading.Event()
        lateness = []
        ref = threading.Thread(target=wake_lateness, args=(stop, lateness))
        ref.start()
        peer.send("live 0 %s %d %d h264" % (clip, frames, FPS), timeout=frames / FPS + 60)
        time.sleep(0.5)
        stop.set()
        ref.join()
        hx.terminate()
        hx.wait(10)
        latency = []
        ndi = os.path.join(root, "sim", "ndi")
        for name in os.listdir(ndi):
            if name.endswith(".times"):
                with open(os.path.join(ndi, name)) as f:
                    for line in f:
                        pts, out = (int(v) for v in line.split())
                        if pts > 10**12:  # wall-clock stamped frames only
                            latency.append(out - pts)
        if not latency:
            raise SystemExit("no frame reached the NDI library: %s %s" % (sorted(os.listdir(ndi)), peer.lines[-8:]))
        lat50, lat99 = percentile(latency, 50) / 1000, percentile(latency, 99) / 1000
        ref50, ref99 = percentile(lateness, 50) / 1000, percentile(lateness, 99) / 1000
        print("time stamp to NDI output: median %.2f ms, p99 %.2f ms over %d frames (targets 10 / 20 ms)" %
              (lat50, lat99, len(latency)))
        print("reference, wake-up lateness at each frame tick: median %.2f ms, p99 %.2f ms" % (ref50, ref99))
        print("ratio latency / reference: median %.2f, p99 %.2f; load average %.1f on %d CPUs" %
              (lat50 / ref50 if ref50 > 0 else 0, lat99 / ref99 if ref99 > 0 else 0, os.getloadavg()[0],
               os.cpu_count()))
    finally:
        for p in procs:
            p.stop()
        if not os.environ.get("KEEP"):
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
