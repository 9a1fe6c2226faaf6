"""A YMODEM sender that can break a transfer on purpose, for the camera's
serial upgrade: CRC-16 blocks of 1024 bytes after a 128-byte start block."""
import os
import select
import struct
import time

from ptzbox import deadline_after

SOH, STX, EOT, ACK, CAN, POLL = 0x01, 0x02, 0x04, 0x06, 0x18, 0x43


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def block(start, number, data, bad_crc=False, bad_complement=False):
    crc = crc16(data) ^ (0x0101 if bad_crc else 0)
    complement = number if bad_complement else 0xFF - number
    return bytes([start, number & 0xFF, complement & 0xFF]) + data + struct.pack(">H", crc)


class Sender:
    """Sends one file over fd (a pty peer, raw).  faults: bad_crc, bad_complement,
    short, repeat, skip -> the data block number it applies to."""

    def __init__(self, fd, name, data, faults=None):
        self.fd = fd
        self.name = name
        self.data = data
        self.faults = faults or {}
        self.heard = bytearray()

    def wait_for(self, byte, timeout=10.0, also=()):
        """True once byte comes (or the byte of also that came first); False
        on CAN, end of line or an event's deadline (deadline_after)."""
        deadline = time.monotonic() + deadline_after(timeout)
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if not r:
                continue
            b = os.read(self.fd, 1)
            if not b:
                return False
            self.heard += b
            if b[0] == byte:
                return True
            if b[0] in also:
                return b[0]
            if b[0] == CAN:
                return False
        return False

    def cancelled(self, timeout=10.0):
        """True once the receiver has sent CAN CAN (waited for an event's
        deadline)."""
        deadline = time.monotonic() + deadline_after(timeout)
        while b"\x18\x18" not in self.heard and time.monotonic() < deadline:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                self.heard += os.read(self.fd, 64)
        return b"\x18\x18" in self.heard

    def run(self):
        """True when the transfer completed."""
        if not self.wait_for(POLL, 15.0):
            return False
        head = (self.name.encode() + b"\0" + str(len(self.data)).encode()).ljust(128, b"\0")
        # A receiver that polls again has not had the start block (it timed
        # out first, as a slow one may): it is sent again, as sb does.
        for _ in range(10):
            os.write(self.fd, block(SOH, 0, head))
            got = self.wait_for(ACK, also=(POLL,))
            if got != POLL:
                break
        if got is not True or not self.wait_for(POLL):
            return False
        count = (len(self.data) + 1023) // 1024
        for n in range(1, count + 1):
            if n == self.faults.get("skip"):
                continue
            chunk = self.data[(n - 1) * 1024:n * 1024].ljust(1024, b"\x1a")
            b = block(STX, n, chunk, n == self.faults.get("bad_crc"), n == self.faults.get("bad_complement"))
            if n == self.faults.get("short"):
                os.write(self.fd, b[:100])
                return False
            os.write(self.fd, b)
            if not self.wait_for(ACK):
                return False
            if n == self.faults.get("repeat"):
                os.write(self.fd, b)
                if not self.wait_for(ACK):
                    return False
        os.write(self.fd, bytes([EOT]))
        if not self.wait_for(ACK) or not self.wait_for(POLL):
            return False
        os.write(self.fd, block(SOH, 0, bytes(128)))
        return self.wait_for(ACK)
