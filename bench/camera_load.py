#!/usr/bin/env python3
"""CPU used by the whole default camera: ptzd and the hxlink it starts (with
the stand-in platform in ptzd's process), run for a while in a fresh root.

    tests/blackbox/netns bench/camera_load.py [seconds] [device-type]

Starts ptzd with its real hxlink, lets it settle, then reads user+system
time of both from /proc at the start and end of the window.  Prints cores
used (CPU seconds per wall second) beside the wall time of the window and
the host's load average over it, measured in the same run: on a shared
machine the figure is only worth as much as the machine's quiet."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PTZ_BUILD_DIR", os.path.join(TOP, "build"))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid:
            found.append(int(entry))
    return found


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    device = sys.argv[2] if len(sys.argv) > 2 else "ca_qne"
    root = tempfile.mkdtemp(prefix="ptzload-")
    subprocess.run([os.path.join(TOP, "tools", "mkroot"), root], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, PTZ_ROOT=root)
    env.setdefault("PTZ_CPU", "0")
    cam = subprocess.Popen([os.path.join(BUILD, "ptzd"), device], env=env, cwd=root,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(8.0)  # start-up, hxlink started, encoders running
        pids = [cam.pid] + children(cam.pid)
        start = {p: cpu_seconds(p) for p in pids}
        load0 = os.getloadavg()[0]
        t0 = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - t0
        end = {p: cpu_seconds(p) for p in pids}
        load1 = os.getloadavg()[0]
    finally:
        cam.terminate()
        try:
            cam.wait(10)
        except subprocess.TimeoutExpired:
            cam.kill()
            cam.wait()
        shutil.rmtree(root, ignore_errors=True)
    total = 0.0
    for p in pids:
        if start[p] is None or end[p] is None:
            continue
        used = end[p] - start[p]
        total += used
        print("pid %d: %.2f CPU s" % (p, used))
    print("camera: %.3f cores (%.2f CPU s over %.2f wall s; load average %.1f -> %.1f on %d CPUs)" %
          (total / wall, total, wall, load0, load1, os.cpu_count()))


if __name__ == "__main__":
    main()
