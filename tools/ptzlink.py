"""The SDK link as the network service process speaks it: the datagrams it
sends to ptzd on 127.0.0.1:56324 and the answers ptzd sends back to the
service's port 56678 (or to the requester).  Integers are 32-bit
little-endian, strings NUL-padded.  Used by tools/ptzctl and its tests."""
import socket
import struct
import time

LINK_PORT = 56324      # ptzd receives every request here
PEER_PORT = 56678      # ptzd sends answers, reports and notices here
LONG_URL = "MORVANT_RTMP_EX"  # a pair block's URL when the long URL holds it
UPGRADE_FRAME = bytes.fromhex("81 01 0E 7F 20 FF")  # serial upgrade: YMODEM receive


# Requests -----------------------------------------------------------------

def net_port(enable, udp, tcp_type, address, port):
    """Command 144: the network control port's five settings.  address is
    the controller's IPv4 address for the TCP client mode, host order."""
    return bytes([144]) + struct.pack("<5i", enable, udp, tcp_type, address, port)


def visca_tunnel(frame, reply=True):
    """Command 53, short form: one VISCA frame through the camera service;
    the answer comes to the service's port as 'j', n, the n reply bytes."""
    return bytes([53, len(frame) + 2, 0, 1 if reply else 0]) + frame


def pair_request(pair):
    """Command 140: the settings of channels 0 and 1 (pair 0) or 2 and 3."""
    return bytes([140, pair])


def pair_set(pair, block):
    """Command 138: a 256-byte pair block for channels 0-1 or 2-3."""
    return bytes([138, pair]) + block


def long_url_record(sub, channel, url="", source=0, enable=0):
    """Command 177 sub-command 5 (set) or 6 (get) of a channel 1-4 (1029
    bytes): the sub-command, then the 1024-byte long-URL request {w1,
    channel, source + 1, enable, URL length + 1, 0, 0, URL text}."""
    text = url.encode()[:511]
    request = struct.pack("<7i", 0, channel, source, enable, 0, 0, 0) + text
    request += bytes(1024 - len(request))
    return bytes([177]) + struct.pack("<i", sub) + request[:1024]


def etc_control(sub, op=0, *args):
    """Command 68: Etc control sub-command with its operation byte."""
    return bytes([68, 0, sub, op] + list(args))


# Pair blocks --------------------------------------------------------------

def pair_side(enable, url, source):
    """One channel's 128 bytes of a pair block (URL at most 125 bytes here)."""
    raw = url.encode()
    if len(raw) > 125:
        raise ValueError("URL longer than 125 bytes: set it as a long URL")
    return bytes([enable, len(raw)]) + raw + bytes(125 - len(raw)) + bytes([source])


def parse_pair_side(side):
    """(enable, url, source byte) of one channel's 128 bytes."""
    length = min(side[1], 125)
    return side[0], side[2:2 + length].decode(errors="replace"), side[127]


# Answers ------------------------------------------------------------------

def parse_state_report(data):
    """A state report 'E' as (code, values), or None."""
    if len(data) < 3 or data[0] != ord("E") or data[1] + 2 != len(data):
        return None
    return data[2], list(data[3:])


def parse_model(data):
    """Answer 71: (code, name, letters), or None."""
    if len(data) < 76 or data[0] != 71:
        return None
    def text(b):
        return b.split(b"\0", 1)[0].decode(errors="replace")
    return data[2], text(data[4:68]), text(data[68:76])


def parse_capability(data):
    """Message 57: the frame rates the camera offers, or None."""
    if len(data) < 3 or data[0] != 57 or len(data) < 3 + data[2]:
        return None
    return list(data[3:3 + data[2]])


class Link:
    """A request socket and, for the answers sent to the service, the
    service's own port (127.0.0.1:56678), which only one program can hold."""

    def __init__(self, host="127.0.0.1", port=LINK_PORT, peer_port=PEER_PORT, listen=True):
        self.address = (host, port)
        self.peer = None
        if listen:
            self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.peer.bind((host, peer_port))
            except OSError as e:
                self.peer.close()
                raise OSError(e.errno, "cannot take the service port %d (%s): is another "
                              "network service or ptzctl running?" % (peer_port, e.strerror))
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, 0))

    def close(self):
        for s in (self.peer, self.sock):
            if s is not None:
                s.close()

    def send(self, data):
        self.sock.sendto(data, self.address)

    def drain(self):
        """Forgets answers that came before this request (reports, keep-alives)."""
        self.peer.setblocking(False)
        try:
            while True:
                self.peer.recv(70000)
        except BlockingIOError:
            pass
        self.peer.setblocking(True)

    def wait(self, match, timeout=3.0):
        """The first datagram on the service port for which match(data) is
        true (keep-alives and unrelated reports are skipped), or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.peer.settimeout(left)
            try:
                data = self.peer.recv(70000)
            except socket.timeout:
                return None
            if match(data):
                return data

    def ask(self, request, match, timeout=3.0):
        self.drain()
        self.send(request)
        return self.wait(match, timeout)


def parse_long_url(data):
    """The answer to sub-command 6: (channel, source byte, enable, url)."""
    if len(data) < 1029 or data[0] != 177 or struct.unpack_from("<i", data, 1)[0] != 6:
        return None
    _, channel, source, enable = struct.unpack_from("<4i", data, 5)
    url = data[33:33 + 512].split(b"\0", 1)[0].decode(errors="replace")
    return channel, source & 0xFF, enable, url
