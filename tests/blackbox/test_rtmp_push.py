"""The RTMP publisher kit against the servers of the field.

build/tests/tools/rtmppush publishes a prepared H.264 + AAC sample through
the kit the way a push channel does.  nginx with its RTMP module checks the
client's digest and answers with its own, so the digest handshake goes
through; ffmpeg's listening RTMP input sends no digest, so the kit falls back
to the simple handshake on the same connection.  Each recording must
ffprobe as h264 + aac with the sample's picture size and audio rate.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from ptzbox import Process, binary, wait_until

SAMPLE = {}
WIDTH, HEIGHT, FPS, RATE, FRAMES = 320, 240, 25, 16000, 75
NGINX_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"


def setUpModule():
    SAMPLE["dir"] = tempfile.mkdtemp(prefix="rtmp-sample-")
    SAMPLE["video"] = os.path.join(SAMPLE["dir"], "sample.h264")
    SAMPLE["audio"] = os.path.join(SAMPLE["dir"], "sample.aac")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=%d" % (WIDTH, HEIGHT, FPS),
                    "-frames:v", str(FRAMES), "-c:v", "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p",
                    "-f", "h264", SAMPLE["video"]], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=%d" % RATE,
                    "-t", "3", "-ac", "1", "-c:a", "aac", "-f", "adts", SAMPLE["audio"]], check=True)


def tearDownModule():
    shutil.rmtree(SAMPLE["dir"], ignore_errors=True)


def listening(port):
    """True when a TCP socket listens on port (read from /proc: a probe
    connection would use up ffmpeg's single accept)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                return True
    return False


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    streams = {s["codec_type"]: s for s in json.loads(out.stdout).get("streams", [])}
    return streams if "video" in streams and "audio" in streams else None


def video_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", path], capture_output=True, text=True)
    try:
        return int(out.stdout.strip())
    except ValueError:
        return None


def start_nginx(run_process, folder, port=1935):
    """nginx with its RTMP module on 127.0.0.1:port, recording every stream
    it gets into folder/rec/<stream>.flv; started with run_process(argv)."""
    os.makedirs(os.path.join(folder, "rec"), exist_ok=True)
    os.makedirs(os.path.join(folder, "logs"), exist_ok=True)
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""load_module %s;
daemon off;
master_process off;
pid %s/nginx.pid;
error_log %s/logs/error.log info;
events {}
rtmp {
    access_log %s/logs/access.log;
    server {
        listen 127.0.0.1:%d;
        application live {
            live on;
            record all;
            record_path %s/rec;
        }
    }
}
""" % (NGINX_MODULE, folder, folder, folder, port, folder))
    nginx = run_process(["nginx", "-e", os.path.join(folder, "logs", "error.log"), "-p", folder, "-c", conf])
    wait_until(lambda: listening(port), what="nginx listening")
    return nginx


class RtmpPushTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="rtmp-")
        self.procs = []
        self.addCleanup(shutil.rmtree, self.dir, True)

    def tearDown(self):
        for p in reversed(self.procs):
            p.stop()

    def run_process(self, argv):
        p = Process(argv, dict(os.environ), self.dir)
        self.procs.append(p)
        return p

    def push(self, url, options=()):
        argv = [os.path.join(binary("tests"), "tools", "rtmppush")] + list(options)
        argv += [url, SAMPLE["video"], SAMPLE["audio"], str(FPS), str(WIDTH), str(HEIGHT)]
        p = self.run_process(argv)
        status = p.wait(timeout=60)
        self.assertEqual(status, 0, p.output())
        return p

    def check_recording(self, path):
        """The recording holds every video frame of the sample (the server
        may still be writing it) with the sample's size and audio rate."""
        counts = []

        def complete():
            if not os.path.exists(path):
                return None
            counts.append(video_frames(path))
            return probe(path) if counts[-1] == FRAMES else None

        try:
            streams = wait_until(complete, timeout=30, what="recording")
        except AssertionError:
            self.fail("%s: not %d video frames (counted %s)" % (path, FRAMES, counts[-3:]))
        video, audio = streams["video"], streams["audio"]
        self.assertEqual((video["codec_name"], video["width"], video["height"]), ("h264", WIDTH, HEIGHT))
        self.assertEqual((audio["codec_name"], int(audio["sample_rate"]), audio["channels"]), ("aac", RATE, 1))

    def start_nginx(self):
        if not os.path.exists(NGINX_MODULE):
            self.skipTest("nginx RTMP module not installed")
        return start_nginx(self.run_process, self.dir)

    def test_nginx_records_what_the_kit_publishes(self):
        # (stream, rtmppush options, handshake line); the last case starts
        # 1 s before the time stamps need the extended field.
        cases = (("complex", (), "Complex HandShake Success <srs_rtmp_handshake_ext>:(686)"),
                 ("simple", ("--simple",), "simple HandShake Success <srs_rtmp_handshake_ext>:(696)"),
                 ("extended", ("--start-ms", str(0xFFFFFF - 1000)), "Complex HandShake Success"))
        nginx = self.start_nginx()
        for name, options, line in cases:
            with self.subTest(name):
                p = self.push("rtmp://127.0.0.1:1935/live/%s?token=1" % name, options)
                self.assertIn(line, p.output())
                self.check_recording(os.path.join(self.dir, "rec", name + ".flv"))
        log = open(os.path.join(self.dir, "logs", "error.log")).read()
        self.assertNotIn("digest not found", log)
        nginx.stop()

    def test_ffmpeg_listener_takes_the_simple_fallback(self):
        out = os.path.join(self.dir, "out.flv")
        ffmpeg = self.run_process(["ffmpeg", "-v", "warning", "-y", "-listen", "1", "-f", "flv",
                                   "-i", "rtmp://127.0.0.1:19350/live/s", "-c", "copy", out])
        wait_until(lambda: listening(19350), what="ffmpeg listening")
        p = self.push("rtmp://127.0.0.1:19350/live/s")
        self.assertIn("simple HandShake Success <srs_rtmp_handshake_ext>:(681)", p.output())
        self.assertNotIn("Complex HandShake Success", p.output())
        self.assertEqual(ffmpeg.wait(timeout=30), 0, ffmpeg.output())
        self.check_recording(out)


if __name__ == "__main__":
    unittest.main()
