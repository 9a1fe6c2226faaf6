#!/usr/bin/env python3
"""Time from the last byte of a VISCA pan/tilt drive command written on the
RS-232 pty to the first byte of the camera's acknowledgement, over many
commands, beside the wire time that acknowledgement takes at the port's baud
rate.

    tests/blackbox/netns bench/visca_ack_latency.py [commands] [device-type]

Starts the real ptzd (no hxlink) in a fresh root with its serial ports as
socat pty pairs, as tools/run does, waits until the camera service runs,
then sends drive commands alternately (pan left at speed 24, stop) and
waits for each command's acknowledgement and completion before the next.
Prints the median, p90, p99 and maximum of the latency in milliseconds, and,
measured in the same run, the round trip of one byte through a second socat
pty pair with an echo at its far end (what the pty relay itself costs).  On
a shared machine the figures are worth only as much as the machine's quiet:
the host's load average is printed with them."""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "blackbox"))

from ptzbox import Process, Root, binary, wait_until  # noqa: E402
from serial_peer import SerialPeer  # noqa: E402

BAUD = 9600          # conf.ini default Baudrate 3
ACK = bytes.fromhex("90 41 FF")
DONE = bytes.fromhex("90 51 FF")
COMMANDS = [bytes.fromhex("81 01 06 01 18 14 01 03 FF"), bytes.fromhex("81 01 06 01 18 14 03 03 FF")]


def wire_ms(nbytes, baud):
    return nbytes * 10 * 1000.0 / baud  # 8N1: ten bits a byte


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


def socat_pair(root, name):
    a = root.file("/sim/%s.a" % name)
    b = root.file("/sim/%s.b" % name)
    p = Process(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b], root.env(), root.path)
    wait_until(lambda: os.path.exists(a) and os.path.exists(b), what=name + " pty pair")
    return p, a, b


def relay_round_trip(root, count):
    """Round trip of one byte through a socat pty pair and back (echo)."""
    proc, a, b = socat_pair(root, "echo")
    near = SerialPeer(a)
    far = SerialPeer(b)
    stop = False

    def echo():
        while not stop:
            data = far.read_some(0.1)
            if data:
                far.send(data)

    t = threading.Thread(target=echo, daemon=True)
    t.start()
    times = []
    for _ in range(count):
        t0 = near.send(b"\x55")
        got = b""
        while not got:
            got = near.read_some(1.0)
        times.append((time.monotonic() - t0) * 1000.0)
    stop = True
    t.join()
    near.close()
    far.close()
    proc.stop()
    return times


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    device = sys.argv[2] if len(sys.argv) > 2 else "ca_qne"
    root = Root()
    procs = []
    try:
        for port in ("ttyAMA3", "ttyAMA1"):
            dev = root.file("/dev/" + port)
            peer = root.file("/sim/%s.peer" % port)
            procs.append(Process(["socat", "pty,raw,echo=0,link=" + dev, "pty,raw,echo=0,link=" + peer],
                                 root.env(), root.path))
        wait_until(lambda: os.path.exists(root.file("/sim/ttyAMA3.peer")), what="serial ports")
        cam = Process([binary("ptzd"), device], root.env({"PTZ_HXLINK": ""}), root.path)
        procs.append(cam)
        cam.wait_line("kvell_now >>>>>>>>>>>>> <IpcSdkRecvReady>", timeout=60)
        port = SerialPeer(root.file("/sim/ttyAMA3.peer"))
        load0 = os.getloadavg()[0]
        latencies = []
        for i in range(count):
            t_last = port.send(COMMANDS[i % 2])
            got = b""
            first = None
            deadline = time.monotonic() + 5.0
            while len(got) < len(ACK) + len(DONE) and time.monotonic() < deadline:
                chunk = port.read_some(deadline - time.monotonic())
                if chunk and first is None:
                    first = time.monotonic()
                got += chunk
            if got != ACK + DONE or first is None:
                raise SystemExit("command %d: got %s" % (i, got.hex(" ")))
            latencies.append((first - t_last) * 1000.0)
        port.send(COMMANDS[1])
        relay = relay_round_trip(root, count)
        load1 = os.getloadavg()[0]
        port.close()
        wire = wire_ms(len(ACK), BAUD)
        print("VISCA drive -> ACK first byte over %d commands (ms): median %.3f  p90 %.3f  p99 %.3f  max %.3f"
              % (count, statistics.median(latencies), percentile(latencies, 90), percentile(latencies, 99),
                 max(latencies)))
        print("wire time of the ACK (3 bytes, %d baud 8N1): %.3f ms; median is %.2f x the wire time"
              % (BAUD, wire, statistics.median(latencies) / wire))
        print("pty relay round trip (one byte there and back, same run, ms): median %.3f  p99 %.3f"
              % (statistics.median(relay), percentile(relay, 99)))
        print("host load average: %.1f at the start, %.1f at the end" % (load0, load1))
    finally:
        for p in reversed(procs):
            p.stop()
        root.remove()


if __name__ == "__main__":
    main()
