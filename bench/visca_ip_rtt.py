#!/usr/bin/env python3
"""Round trip of VISCA over IP on the running camera: request to answer.

    tests/blackbox/netns bench/visca_ip_rtt.py [count]

Starts ptzd in a fresh root, enables the network control port as a UDP
server with SDK command 144, then sends `count` (default 1000) requests
one after another and times each until its whole answer is back (the
camera service answers a pan/tilt stop with ACK and completion in one
datagram; it answers no inquiry yet).  In the same
run it times the bare loopback UDP round trip to an echo process, so the
figures show what the camera adds.  Prints median and p99 of both."""
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "blackbox"))
from ptzbox import Process, Root, binary, wait_until  # noqa: E402

LINK = ("127.0.0.1", 56324)
PORT = 5678
ECHO_PORT = 5679
REQUEST = bytes([0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF])  # pan/tilt stop

ECHO = """
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", %d))
while True:
    d, a = s.recvfrom(512)
    s.sendto(d, a)
""" % ECHO_PORT


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def round_trips(sock, to, payload, count):
    times = []
    for _ in range(count):
        start = time.perf_counter()
        sock.sendto(payload, to)
        sock.recvfrom(512)
        times.append((time.perf_counter() - start) * 1e6)
    return times


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    root = Root()
    env = root.env({"PTZ_HXLINK": ""})
    cam = Process([binary("ptzd"), "ca_qne"], env, root.path)
    echo = subprocess.Popen([sys.executable, "-c", ECHO])
    try:
        cam.wait_line("<IpcSdkRecvReady>:(", 90)
        service = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        service.sendto(bytes([144]) + struct.pack("<5i", 1, 1, 0, 0, PORT), LINK)
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.settimeout(1.5)

        def answered():
            c.sendto(REQUEST, ("127.0.0.1", PORT))
            try:
                return c.recvfrom(512)[0]
            except socket.timeout:
                return None
        answer = wait_until(answered, 30, "the control port's answer")
        c.settimeout(5)
        round_trips(c, ("127.0.0.1", PORT), REQUEST, 50)  # warm-up
        camera = round_trips(c, ("127.0.0.1", PORT), REQUEST, count)
        wait_until(lambda: echo.poll() is None, 5, "the echo process")
        time.sleep(0.2)
        loopback = round_trips(c, ("127.0.0.1", ECHO_PORT), REQUEST, 50)
        loopback = round_trips(c, ("127.0.0.1", ECHO_PORT), REQUEST, count)
        print("answer %s" % answer.hex(" "))
        print("%-28s %10s %10s" % ("round trip (us)", "median", "p99"))
        for name, values in (("VISCA over IP request", camera), ("loopback UDP echo", loopback)):
            print("%-28s %10.0f %10.0f" % (name, statistics.median(values), percentile(values, 99)))
    finally:
        echo.kill()
        cam.stop()
        root.remove()


if __name__ == "__main__":
    main()
