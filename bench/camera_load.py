#!/usr/bin/env python3
"""CPU used by the whole default camera: ptzd and the hxlink it starts (with
the stand-in platform in ptzd's process), run for a while in a fresh root.

    tests/blackbox/netns bench/camera_load.py [--seconds S] [--runs N]
                                              [--device TYPE] [--h265]

Starts ptzd with its real hxlink, lets it settle, then reads user+system
time of both from /proc at the start and end of the window.  --h265 makes
the main stream (encoder channel 0, 1080p30 at 2000 kbit/s) H.265 through
the camera's parameter file; the other channels keep their defaults.

Each run also prints the frame rate of every stream hxlink sends (from the
NDI stand-in's per-frame lines: the main stream and the low stream), and
the CPU of ptzd's threads that run off its pinned CPU (the stand-in
encoder's codec threads: x265's frame thread and pool) per main-stream
frame.  With --h265 the same run closes with its reference: ffmpeg coding
1080p30 pictures with the same x265 settings on the same CPUs (its CPU
less that of the same ffmpeg without the encoder), per frame.

Each run prints the camera's cores used (CPU seconds per wall second) beside
its reference from the same window: a busy loop in a process of its own,
running the whole window at the camera's priority on the other CPUs, whose measured cores say
how much of one CPU a thread that always wants to run gets on this machine
now (1.0 on a quiet one), and the host's load average.  camera/loop is the
camera's cost in such CPUs.  With several runs the medians close the
report."""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from bench_proc import stop_process

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PTZ_BUILD_DIR", os.path.join(TOP, "build"))
TICK = os.sysconf("SC_CLK_TCK")
PARAM_FILES = {"ca_qne": "/mnt/app/QneCaParamFile"}
# Encoder channels of the camera's defaults (picture-size code, frame rate,
# kbit/s, payload, GOP, rate-control mode, profile); channel 3 unused.
DEFAULT_VENC = [(17, 30, 2000, 96, 30, 0, 0), (4, 30, 1000, 96, 30, 0, 0), (17, 30, 2000, 96, 30, 0, 0),
                (0, 0, 0, 0, 0, 0, 0)]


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


def thread_cpu(pid, off_pin_cpu):
    """CPU seconds of pid's threads that may not run on off_pin_cpu."""
    total = 0.0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0.0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                allowed = [l.split(":", 1)[1].strip() for l in f if l.startswith("Cpus_allowed_list")][0]
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if off_pin_cpu not in cpu_list(allowed):
            total += (int(fields[11]) + int(fields[12])) / TICK
    return total


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def ndi_frames(root):
    """Frames sent so far per NDI stream file (the stand-in's .csv lines)."""
    folder = os.path.join(root, "sim", "ndi")
    out = {}
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith(".csv"):
            with open(os.path.join(folder, name), "rb") as f:
                out[name[:-4]] = sum(1 for _ in f)
    return out


# x265 settings of the stand-in encoder (platform/codec/h265_encoder.cpp) as
# ffmpeg's libx265 takes them; the camera's per-picture quantiser is a fixed
# 30 here.
X265_PARAMS = ("wpp=1:frame-threads=1:sao=0:ctu=32:rd=1:subme=0:aq-mode=0:keyint=30:scenecut=0:bframes=0:"
               "open-gop=0:repeat-headers=1:info=0:hrd=0:aud=0:slices=1:qp=30:log-level=error")


def ffmpeg_x265_reference(cpus, pictures, frames=300):
    """CPU seconds per frame of ffmpeg's libx265 with the camera's settings
    on the camera's own pictures (its H.265 main stream, decoded), on these
    CPUs: ffmpeg with the encoder less ffmpeg decoding the same frames with
    no encoder."""
    src = ["ffmpeg", "-v", "error", "-nostdin", "-f", "hevc", "-i", pictures, "-frames:v", str(frames),
           "-pix_fmt", "yuv420p"]
    runs = {
        "x265": src + ["-c:v", "libx265", "-preset", "ultrafast", "-tune", "zerolatency", "-x265-params",
                       "pools=%d:%s" % (len(cpus), X265_PARAMS), "-f", "null", "-"],
        "source": src + ["-f", "null", "-"],
    }
    cost = {}
    for name, argv in runs.items():
        before = os.times()
        subprocess.run(argv, check=True, preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        after = os.times()
        cost[name] = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return (cost["x265"] - cost["source"]) / frames


def param_file(venc):
    """A parameter file of the camera: 1080p30 video and these encoder channels."""
    img = bytearray(1548)
    struct.pack_into("<I", img, 0, 0x009655AA)
    struct.pack_into("<3i", img, 8, 17, 30, 0)
    struct.pack_into("<3i", img, 24, 17, 30, 0)
    for ch, v in enumerate(venc):
        struct.pack_into("<7i", img, 60 + 28 * ch, *v)
    struct.pack_into("<HH", img, 614, 3840, 2160)
    return bytes(img)


def busy_loop(camera_cpu):
    """A process that spins until killed, kept off the CPU the camera pins
    itself to (it measures the machine, not the camera's share of its CPU)."""
    cpus = os.sched_getaffinity(0) - {camera_cpu}
    return subprocess.Popen([sys.executable, "-c", "while True: pass"],
                            preexec_fn=lambda: os.sched_setaffinity(0, cpus or {camera_cpu}))


def one_run(seconds, device, h265, keep_pictures=None):
    root = tempfile.mkdtemp(prefix="ptzload-")
    subprocess.run([os.path.join(TOP, "tools", "mkroot"), root], check=True, stdout=subprocess.DEVNULL)
    if h265:
        venc = list(DEFAULT_VENC)
        venc[0] = (17, 30, 2000, 265, 30, 0, 0)
        with open(os.path.join(root, PARAM_FILES[device].lstrip("/")), "wb") as f:
            f.write(param_file(venc))
    env = dict(os.environ, PTZ_ROOT=root)
    env.setdefault("PTZ_CPU", "0")
    cam = subprocess.Popen([os.path.join(BUILD, "ptzd"), device], env=env, cwd=root,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loop = None
    try:
        time.sleep(8.0)  # start-up, hxlink started, encoders running
        pids = [cam.pid] + children(cam.pid)
        pin = int(env["PTZ_CPU"])
        loop = busy_loop(pin)
        time.sleep(0.5)
        frames0 = ndi_frames(root)
        codec0 = thread_cpu(cam.pid, pin)
        start = {p: cpu_seconds(p) for p in pids}
        loop0 = cpu_seconds(loop.pid)
        load0 = os.getloadavg()[0]
        t0 = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - t0
        end = {p: cpu_seconds(p) for p in pids}
        codec1 = thread_cpu(cam.pid, pin)
        frames1 = ndi_frames(root)
        if h265 and keep_pictures is not None:
            shutil.copyfile(os.path.join(root, "sim", "ndi", "NDI_Stream.HEVC.es"), keep_pictures)
        loop1 = cpu_seconds(loop.pid)
        load1 = os.getloadavg()[0]
    finally:
        if loop is not None:
            loop.kill()
            loop.wait()
        stop_process(cam)
        shutil.rmtree(root, ignore_errors=True)
    total = 0.0
    parts = []
    for p in pids:
        if start[p] is None or end[p] is None:
            continue
        used = end[p] - start[p]
        total += used
        parts.append("pid %d %.3f" % (p, used / wall))
    cores = total / wall
    loop_cores = (loop1 - loop0) / wall
    print("camera %.3f cores (%s); busy loop %.3f cores; camera/loop %.3f; load average %.1f -> %.1f on %d CPUs" %
          (cores, ", ".join(parts), loop_cores, cores / loop_cores, load0, load1, os.cpu_count()), flush=True)
    fps = {name: (frames1.get(name, 0) - n) / wall for name, n in frames0.items()}
    main = [v for k, v in fps.items() if k.endswith((".HEVC", ".H264"))]
    codec_ms = (codec1 - codec0) / (main[0] * wall) * 1000 if main and main[0] > 0 else 0.0
    print("frames per second: %s; off-pin (codec) threads %.3f cores, %.2f ms per main-stream frame" %
          (", ".join("%s %.2f" % kv for kv in sorted(fps.items())), (codec1 - codec0) / wall, codec_ms), flush=True)
    return cores, loop_cores, (load0 + load1) / 2, fps, codec_ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=30.0)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--device", default="ca_qne", choices=sorted(PARAM_FILES))
    ap.add_argument("--h265", action="store_true", help="H.265 main stream")
    args = ap.parse_args()
    pictures = None
    if args.h265:
        fd, pictures = tempfile.mkstemp(prefix="ptzload-", suffix=".hevc")
        os.close(fd)
    try:
        report(args, pictures)
    finally:
        if pictures is not None:
            os.unlink(pictures)


def report(args, pictures):
    results = [one_run(args.seconds, args.device, args.h265, pictures) for _ in range(args.runs)]
    if len(results) > 1:
        cam = statistics.median(r[0] for r in results)
        loop = statistics.median(r[1] for r in results)
        ratio = statistics.median(r[0] / r[1] for r in results)
        load = statistics.median(r[2] for r in results)
        print("median of %d runs of %.0f s: camera %.3f cores; busy loop %.3f cores; camera/loop %.3f; load average %.1f" %
              (len(results), args.seconds, cam, loop, ratio, load))
        for name in sorted(results[0][3]):
            print("median %s: %.2f frames per second" % (name, statistics.median(r[3].get(name, 0) for r in results)))
        print("median off-pin (codec) threads: %.2f ms per main-stream frame" % statistics.median(r[4] for r in results))
    if args.h265:
        pin = int(os.environ.get("PTZ_CPU", "0"))
        cpus = (os.sched_getaffinity(0) - {pin}) or {pin}
        ref = ffmpeg_x265_reference(cpus, pictures)
        print("reference, same run: ffmpeg libx265 with the same settings on %d CPUs, the camera's pictures: "
              "%.2f ms per frame (load average %.1f)" % (len(cpus), ref * 1000, os.getloadavg()[0]))


if __name__ == "__main__":
    main()
