#!/usr/bin/env python3
"""Sustained USB video: ptzd started in a fresh root (nodes large enough for
a whole 1080p YUYV frame), gadget-host as the USB host commits 1920x1080 at
30 fps in YUYV and then in MJPEG and takes every frame for a while (60 s by
default) after a 3 s warm-up (committed again while no frame comes).  A soak, run by hand, not by tools/test:

    tests/blackbox/netns bench/uvc_sustained.py [seconds]

Prints per format the frames with data, their rate against the sensor's
30 fps (frames short of seconds x 30 were dropped somewhere on the road),
empty transfers, frame sizes, the longest gap between frames with data,
ptzd's CPU over the run and the encoder's drop events."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from bench_proc import stop_process

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PTZ_BUILD_DIR", os.path.join(TOP, "build"))
SENSOR_FPS = 30


def host(root, *args, timeout=120):
    r = subprocess.run([os.path.join(BUILD, "gadget-host"), "--root", root] + list(args),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return r.returncode, r.stdout.decode()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        w = f.read().rsplit(")", 1)[1].split()
    return (int(w[11]) + int(w[12])) / os.sysconf("SC_CLK_TCK")


def wait_for(what, pred, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.1)
    sys.exit("timed out waiting for " + what)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    root = tempfile.mkdtemp(prefix="uvc-sustained-")
    proc = None
    try:
        subprocess.run([os.path.join(TOP, "tools", "mkroot"), root], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PTZ_BUILD_DIR=BUILD))
        with open(os.path.join(root, "uvc_app.conf"), "w") as f:
            f.write("[uvc]\nimagesize=4147200\ncache_count=6\n")
        log = open(os.path.join(root, "ptzd.out"), "w")
        proc = subprocess.Popen([os.path.join(BUILD, "ptzd"), "ca_qne"], cwd=root,
                                env=dict(os.environ, PTZ_ROOT=root, PTZ_HXLINK=""), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        wait_for("the UVC node", lambda: os.path.exists(os.path.join(root, "dev", "video0.host")) and
                 "open_files 1" in host(root, "status")[1])
        print("load average at start: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        for name, fmt in (("YUYV", "1"), ("MJPEG", "2")):
            # The YUYV capture ends for good when a VPSS frame is 200 ms late
            # (a loaded host at start-up): the host commits again, as a real
            # one would after a stall.
            for attempt in range(1, 6):
                rc, out = host(root, "negotiate", fmt, "6", "333333")
                if rc != 0:
                    sys.exit("negotiation failed: " + out)
                if " frames 0 " not in host(root, "stream", "3")[1]:
                    break
            print("%-5s streaming after %d commit(s)" % (name, attempt))
            mpp_log = os.path.join(root, "sim", "mpp.log")
            drops_before = open(mpp_log).read().count("reader too slow") if os.path.exists(mpp_log) else 0
            cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
            rc, out = host(root, "stream", str(seconds), timeout=seconds + 60)
            cpu = (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0)
            drops = open(mpp_log).read().count("reader too slow") - drops_before
            stats = dict(zip(out.split()[0::2], out.split()[1::2]))
            frames = int(stats.get("frames", 0))
            expected = int(float(stats.get("seconds", seconds)) * SENSOR_FPS)
            print("%-5s 1920x1080: %s" % (name, out.strip()))
            print("      expected about %d frames: %d short; ptzd CPU %.0f%% of one core; encoder drop events %d"
                  % (expected, max(0, expected - frames), cpu * 100, drops))
    finally:
        if proc is not None:
            stop_process(proc)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
