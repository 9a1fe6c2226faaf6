#!/usr/bin/env python3
"""Soak of the whole USB track beside NDI and RTMP: ptzd with its real
hxlink, channel 0 pushing RTMP to nginx, a USB host streaming UVC video
(MJPG 640x480 at 30 fps, its buffers taken at 30 per second) and the UAC
microphone (PCM taken to a WAV file), all for one window.

    tests/blackbox/netns bench/usb_soak.py [--seconds 60]

Prints each stream's rate over the window beside what it should be: NDI
frames per second of each dump, the RTMP recording's video frame rate and
audio, UVC buffers (and filled ones) per second, UAC samples per second and
the tone's frequency, ptzd's CPU; and any sanitizer report of ptzd (run it
with PTZ_BUILD_DIR=build-asan or build-tsan).  Opt-in: not part of
tools/test."""
import argparse
import array
import glob
import os
import re
import socket
import subprocess
import sys
import time
import wave

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "blackbox"))

from ptzbox import Process, Root, binary, wait_until  # noqa: E402
from test_rtmp_channels import LINK, pair_block  # noqa: E402
from test_rtmp_push import NGINX_MODULE, start_nginx  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def ndi_frames(root):
    """Lines of each NDI dump's frame table."""
    counts = {}
    for csv in glob.glob(os.path.join(root.path, "sim", "ndi", "*.csv")):
        with open(csv) as f:
            counts[os.path.basename(csv)] = sum(1 for _ in f)
    return counts


def status_numbers(text):
    m = re.search(r"taken (\d+) empty (\d+)", text)
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


def probe(path, *entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames"] + list(entries) + ["-of", "csv=p=0", path],
                         capture_output=True, text=True)
    return out.stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60.0)
    args = ap.parse_args()
    if not os.path.exists(NGINX_MODULE):
        sys.exit("usb_soak: the nginx RTMP module is not installed")
    root = Root()
    procs = []

    def run(argv, env=None):
        p = Process(argv, root.env(env), root.path)
        procs.append(p)
        return p

    def host(*a, node=None):
        argv = [binary("gadget-host"), "--root", root.path] + (["--node", node] if node else []) + list(a)
        return subprocess.run(argv, capture_output=True, text=True, timeout=args.seconds * 4 + 60).stdout

    work = os.path.join(root.path, "server")
    ok = True
    try:
        start_nginx(lambda argv: run(argv), work)
        cam = run([binary("ptzd"), "ca_qne"])
        cam.wait_line("<IpcSdkRecvReady>:(", timeout=90)
        req = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        req.sendto(bytes([138, 0]) + pair_block(1, "rtmp://127.0.0.1:1935/live/cam", 1), LINK)
        req.close()
        wait_until(lambda: os.path.exists(root.file("/dev/video1.host")), what="gadget host sockets")
        wait_until(lambda: ndi_frames(root), timeout=60, what="NDI dumps")
        host("negotiate", "2", "4", "333333")
        host("autoconsume", "30")
        for command in (["connect"], ["rate", "16000"], ["streamon"]):
            wait_until(lambda: "reached 1" in host(*command), what=" ".join(command))
        time.sleep(2.0)

        # The window.
        wav = os.path.join(root.path, "soak.wav")
        ndi0, uvc0, cpu0 = ndi_frames(root), status_numbers(host("status")), cpu_seconds(cam.proc.pid)
        t0 = time.monotonic()
        mic = subprocess.Popen([binary("gadget-host"), "--root", root.path, "wav", wav, str(args.seconds)],
                               stdout=subprocess.PIPE, text=True)
        time.sleep(args.seconds)
        wall = time.monotonic() - t0
        ndi1, uvc1, cpu1 = ndi_frames(root), status_numbers(host("status")), cpu_seconds(cam.proc.pid)
        mic_out = mic.communicate(timeout=args.seconds * 3 + 30)[0].strip()

        print("window %.1f s, ptzd %.2f cores" % (wall, (cpu1 - cpu0) / wall))
        for name in sorted(ndi1):
            print("NDI %-28s %.1f frames/s (30 expected)" % (name, (ndi1[name] - ndi0.get(name, 0)) / wall))
        rec = os.path.join(work, "rec", "cam.flv")
        if os.path.exists(rec):
            frames = probe(rec, "-select_streams", "v", "-show_entries", "stream=nb_read_frames")
            duration = probe(rec, "-show_entries", "format=duration")
            audio = probe(rec, "-select_streams", "a", "-show_entries", "stream=codec_name,sample_rate")
            try:
                print("RTMP video %.1f frames/s over %.0f s (30 expected), audio %s" %
                      (int(frames) / float(duration), float(duration), audio or "none"))
            except ValueError:
                print("RTMP recording unreadable: %r %r" % (frames, duration))
                ok = False
        else:
            print("RTMP: no recording")
            ok = False
        taken, empty = uvc1[0] - uvc0[0], uvc1[1] - uvc0[1]
        print("UVC %.1f buffers/s taken (30 expected), %.1f/s with a frame" % (taken / wall, (taken - empty) / wall))
        print("UAC %s" % mic_out)
        if os.path.exists(wav):
            with wave.open(wav) as w:
                rate, samples = w.getframerate(), array.array("h", w.readframes(w.getnframes()))
            rising = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
            print("UAC %d samples = %.0f samples/s of the window (16000 expected), tone %.1f Hz (1000 expected)" %
                  (len(samples), len(samples) / wall, rising * rate / max(1, len(samples))))
        reports = cam.sanitizer_reports()
        print("sanitizer reports of ptzd: %d" % len(reports))
        ok = ok and not reports
    finally:
        for p in reversed(procs):
            p.stop()
        root.remove()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
