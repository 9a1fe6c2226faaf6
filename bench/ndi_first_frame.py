#!/usr/bin/env python3
"""Start-up to the first NDI frame: ptzd started in a fresh root with its
real hxlink, timed until the first frame of the high stream reaches the NDI
library stand-in (the first line of sim/ndi/NDI_Stream.H264.csv).

    tests/blackbox/netns bench/ndi_first_frame.py [runs]

Prints each run's time, the median, and how many times hxlink started its
pass (events "initialize"; 1 when no restart was needed).  The reference
beside it, from the same runs: when ptzd's SDK link said it was ready
(<IpcSdkRecvReady>), the end of its own start-up."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_proc import stop_process

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PTZ_BUILD_DIR", os.path.join(TOP, "build"))


def one_run():
    root = tempfile.mkdtemp(prefix="first-frame-")
    try:
        subprocess.run([os.path.join(TOP, "tools", "mkroot"), root], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, PTZ_BUILD_DIR=BUILD))
        env = dict(os.environ, PTZ_ROOT=root)
        csv = os.path.join(root, "sim", "ndi", "NDI_Stream.H264.csv")
        log = open(os.path.join(root, "ptzd.out"), "w+")
        start = time.monotonic()
        proc = subprocess.Popen([os.path.join(BUILD, "ptzd"), "ca_qne"], cwd=root, env=env, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        first = ready = None
        try:
            while time.monotonic() - start < 60 and first is None:
                time.sleep(0.01)
                if ready is None:
                    log.seek(0)
                    if "<IpcSdkRecvReady>" in log.read():
                        ready = time.monotonic() - start
                if os.path.exists(csv) and os.path.getsize(csv) > 0:
                    first = time.monotonic() - start
        finally:
            stop_process(proc)
            log.close()
        events = os.path.join(root, "sim", "ndi", "events.log")
        starts = open(events).read().splitlines().count("initialize") if os.path.exists(events) else 0
        return first, ready, starts
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    firsts, readies = [], []
    for i in range(runs):
        first, ready, starts = one_run()
        print("run %d: first NDI frame %s s, SDK link ready %s s, hxlink passes %d" %
              (i + 1, "%.2f" % first if first else "none", "%.2f" % ready if ready else "-", starts))
        if first:
            firsts.append(first)
        if ready:
            readies.append(ready)
    if firsts:
        print("median first NDI frame %.2f s (goal 3 s); median SDK link ready %.2f s; load %.1f" %
              (statistics.median(firsts), statistics.median(readies) if readies else 0, os.getloadavg()[0]))


if __name__ == "__main__":
    main()
