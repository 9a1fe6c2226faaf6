"""ptzd's entry: argument check, device types, start-up order and exit signals."""
import os
import signal
import subprocess
import unittest

from ptzbox import CameraTest, Process, binary, running, signal_masks, wait_until

# Steps the main thread runs, in order, up to the supervision loop, that
# print their own line: the network side's entry points print their debug
# line.  The media steps between
# InitMcu and InitAlgorithm leave their calls in the media platform's trace
# instead (test_media_bringup.py), the image tuning in its journal.
STEPS = ["CMcuLink", "InitMcu", "InitAlgorithm", "IpcSdkInit", "IpcSdkRecvReady"]
# The image-tuning library's start-up, in order.
TUNE_START = ["WVD_SetRemoveCur 0 0", "Morvant_ISP_Module_Init 0", "Morvant_ISP_Module_Init 1",
              "WVD_SetKernelIn 0 1", "WVD_GetISPVersion 0", "Morvant_ISP_Module_Run 0"]


# Steps that print a line of their own: the VISCA link's creation starts the
# UI toolkit, the start-up inquiry reports what it read.
STEP_LINES = {"UI: version ": "CMcuLink", "Init Mcu Success !": "InitMcu"}


def step_order(output):
    order = []
    for line in output.splitlines():
        own = [step for text, step in STEP_LINES.items() if line.startswith(text)]
        if own:
            order.append(own[0])
        elif line.startswith("kvell_now >>>>>>>>>>>>> <"):
            name = line[len("kvell_now >>>>>>>>>>>>> <"):].split(">", 1)[0]
            if name in STEPS:
                order.append(name)
    return order


def killed(pid):
    """True when a process has ended or cannot run on: gone, a zombie, on its
    way out (PF_EXITING), or with SIGKILL pending.  A parent's death signal
    is queued while the parent exits, so when ptzd has ended a sender it
    started is at least killed, however busy the host; the kernel keeps the
    signal in the shared pending set until the process is released."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read().rsplit(")", 1)[1].split()
        with open("/proc/%d/status" % pid) as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
    except (OSError, IndexError):
        return True
    if stat[0] in ("Z", "X") or int(stat[6]) & 0x4:  # state, flags
        return True
    pending = int(status.get("SigPnd", "0"), 16) | int(status.get("ShdPnd", "0"), 16)
    return bool(pending >> (signal.SIGKILL - 1) & 1)


def private_queues():
    """The ids of the System V message queues without a key."""
    with open("/proc/sysvipc/msg") as f:
        return [int(l.split()[1]) for l in list(f)[1:] if int(l.split()[0]) == 0]


class PtzdStartupTest(CameraTest):
    def test_missing_argument_stops_before_touching_anything(self):
        cam = self.start("ptzd")
        self.assertEqual(cam.wait(), 255)
        out = cam.output()
        self.assertIn("Param Less : Pls input Device Type ", out)
        self.assertIn("this system has %d processor(s)" % os.cpu_count(), out)
        self.assertEqual(self.root.commands(), [])
        self.assertEqual(os.listdir(self.root.file("/mnt/app")), [])

    def test_device_type_words(self):
        cases = [
            # word, start line, parameter file, USB script, tracking started
            ("ca_qne", "Now Running QNE Start !", "/mnt/app/QneCaParamFile",
             "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh", True),
            ("ca_pwo", "Now Running PWO Start !", "/mnt/app/PwoCaParamFile",
             "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh", True),
            ("ca_jov", "Now Running ZEVI Start !", "/mnt/app/JovCaParamFile",
             "cd /mnt/app/uvc_ko;./bulk_jov_zpl.sh", True),
            ("ca_pim", "Now Running DIZEDIVE Start !", "/mnt/app/JovHWParamFile",
             "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh", True),
            ("k450", None, "/mnt/app/K450CaParamFile",
             "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh", False),
        ]
        for word, start, param_file, script, tracking in cases:
            with self.subTest(word=word):
                self.root.remove()
                self.root.__init__()
                cam = self.start_ptzd(word)
                cam.wait_line("<IpcSdkRecvReady>:(")
                cam.wait_line("AudioParam rate:16000")  # first pass of the loop
                out = cam.output()
                for other in ("QNE", "PWO", "ZEVI", "DIZEDIVE"):
                    line = "Now Running %s Start !" % other
                    self.assertEqual(line in out, line == start, line)
                self.assertIn("Open %s Failed!" % param_file, out)
                expected = [s for s in STEPS if tracking or s != "InitAlgorithm"]
                self.assertEqual(step_order(out), expected)
                self.assertIn("open config file failuer[./uvc_app.conf], returen default value:6", out)
                with open(self.root.file("/sim/log/tune.log")) as f:
                    tune = [l for l in f.read().splitlines()
                            if any(l.startswith(s) for s in TUNE_START) or l.startswith("WVD_SetBWImgFlag")]
                start = list(TUNE_START)
                if word == "ca_pim":
                    start.insert(3, "WVD_SetBWImgFlag 1 1")
                self.assertEqual(len(tune), len(start), tune)
                for line, want in zip(tune, start):
                    self.assertTrue(line.startswith(want), (line, want))
                self.assertEqual(self.root.commands(),
                                 ["mkdir -p /usr/preset/", "insmod /mnt/app/ko/extdrv/sil9024.ko", script, "/mnt/app/ndi.sh &", "/ipc/qelt&",
                                  "./tinyhttpd &"])
                # Defaults are not written until something changes.
                self.assertFalse(os.path.exists(self.root.file(param_file)))
                cam.stop(signal.SIGTERM)
                self.assertEqual(cam.proc.returncode, 0)

    def test_exit_signals_tear_down_and_end_with_zero(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                self.root.remove()
                self.root.__init__()
                cam = self.start_ptzd("ca_qne")
                cam.wait_line("<IpcSdkInit>:(")
                os.kill(cam.proc.pid, sig)
                self.assertEqual(cam.wait(), 0)
                out = cam.output()
                self.assertIn("kvell_now >>>>>>>>>>>>> <Handler>:(", out)
                # Teardown order: audio output, audio input, video input, the
                # media system (the media platform's trace), the HDMI module
                # (the last command), then the UI and the handler's line.
                calls = [l.split()[1] for l in self.root.journal("mpp") if len(l.split()) > 1]
                media = ["HI_MPI_AO_Disable", "HI_MPI_AI_Disable", "HI_MPI_VI_DisableDev", "HI_MPI_SYS_Exit"]
                last = [len(calls) - 1 - calls[::-1].index(c) for c in media]
                self.assertEqual(last, sorted(last), media)
                self.assertEqual(["HI_MPI_VB_Exit"], calls[last[-1] + 1:])
                self.assertEqual(self.root.commands()[-1], "rmmod sil9024.ko")
                lines = out.splitlines()
                # The camera application leaves menu mode silently now that
                # menu mode is built: ExitUi leaves no line of its own before
                # the handler's.
                handler = [i for i, l in enumerate(lines) if l.startswith("kvell_now >>>>>>>>>>>>> <Handler>:(")]
                self.assertEqual(1, len(handler))
                # The toolkit's applications deleted their private queues
                # (this test's IPC namespace holds no others).
                self.assertEqual([], private_queues())

    def test_exit_signal_during_start_up_stops_the_start_up(self):
        # SIGINT at points along the start-up: the teardown waits for the step
        # under way, no later step runs (no command after the teardown's
        # last), and the sender started meanwhile does not outlive ptzd.  At
        # the last point the sender surely runs.
        points = ["this system has", "Open /mnt/app/QneCaParamFile Failed!", "Init Mcu Success", "wwwwwwww isp_attr_init:",
                  "open config file failuer[./uvc_app.conf]", "<InitAlgorithm>:(", "<IpcSdkInit>:(",
                  "<IpcSdkRecvReady>:("]
        for point in points:
            with self.subTest(point=point):
                self.root.remove()
                self.root.__init__()
                cam = self.start_ptzd("ca_qne", hxlink=True)
                cam.wait_line(point)
                if point == points[-1]:
                    wait_until(lambda: running("hxlink", self.root), 10, "hxlink")
                os.kill(cam.proc.pid, signal.SIGINT)
                self.assertEqual(cam.wait(), 0, cam.output())
                self.assertIn("kvell_now >>>>>>>>>>>>> <Handler>:(", cam.output())
                commands = self.root.commands()
                self.assertEqual(commands[-1], "rmmod sil9024.ko", commands)
                self.assertEqual(commands.count("rmmod sil9024.ko"), 1, commands)
                # Once ptzd has ended, a sender it started has ended too, or
                # is killed already and leaves when it next runs.
                self.assertEqual([], [pid for pid in running("hxlink", self.root) if not killed(pid)])
                wait_until(lambda: not running("hxlink", self.root), 5, "no hxlink left")

    def test_inherited_ignored_signals_are_not_kept_nor_passed_on(self):
        # Started as a background job of a shell: SIGINT and SIGQUIT come
        # ignored.  ptzd takes them as exit signals all the same, and the
        # sender it starts has the ordinary dispositions and mask.
        shell = 'trap "" INT QUIT PIPE; exec "$0" ca_qne'
        cam = Process(["sh", "-c", shell, binary("ptzd")], self.root.env(), self.root.path)
        self.procs.append(cam)
        cam.wait_line("<IpcSdkInit>:(")
        self.assertEqual(signal_masks(cam.proc.pid)["SigIgn"], {signal.SIGPIPE})
        sender = wait_until(lambda: running("hxlink", self.root), 10, "hxlink")[0]
        self.assertEqual(signal_masks(sender), {"SigIgn": set(), "SigBlk": set()})
        os.kill(cam.proc.pid, signal.SIGINT)
        self.assertEqual(cam.wait(), 0)

    def test_host_chooses_the_cpu_and_started_programs_get_the_hosts_cpus(self):
        # The host gives ptzd fewer CPUs than the test has (as taskset does),
        # ptzd pins itself to one of them, and the sender it starts gets the
        # host's CPUs back: not the pin, and no CPU the host withheld.
        allowed = sorted(os.sched_getaffinity(0))
        host = set(allowed[-2:])
        pin = max(host)
        env = self.root.env({"PTZ_CPU": str(pin)})
        cam = Process(["taskset", "-c", ",".join(map(str, sorted(host))), binary("ptzd"), "ca_qne"], env,
                      self.root.path)
        self.procs.append(cam)
        cam.wait_line("this process %d of running processor: %d" % (cam.proc.pid, pin))
        self.assertEqual(os.sched_getaffinity(cam.proc.pid), {pin})
        sender = wait_until(lambda: running("hxlink", self.root), 10, "hxlink")[0]
        self.assertEqual(os.sched_getaffinity(sender), host)
        os.kill(cam.proc.pid, signal.SIGTERM)
        self.assertEqual(cam.wait(), 0)

    def test_sigpipe_is_ignored(self):
        cam = self.start_ptzd("ca_qne")
        cam.wait_line("<IpcSdkInit>:(")
        os.kill(cam.proc.pid, signal.SIGPIPE)
        cam.wait_line("IpcSdkRecvReady")
        self.assertIsNone(cam.proc.poll())


if __name__ == "__main__":
    unittest.main()
