"""The System V side of the link between ptzd and hxlink, seen through libc:
the fixed key and size of the ring segment, the queue keyed on the root's
/mnt/app and what waits in it, and a view of the ring (two 32-bit offsets, W
then R, ahead of the data area) that reads and writes across its end."""
import ctypes
import os

from ptzbox import wait_until

NDI_KEY = 279639
NDI_SIZE = 0x200000
IPC_CREAT = 0o1000
IPC_RMID = 0

libc = ctypes.CDLL(None, use_errno=True)
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.msgget.argtypes = [ctypes.c_int, ctypes.c_int]
libc.msgctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
libc.msgsnd.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
libc.msgrcv.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_long, ctypes.c_int]
libc.msgrcv.restype = ctypes.c_ssize_t


def queue_key(root_path):
    """The key of the queue between ptzd and hxlink under a runtime root."""
    return libc.ftok(os.path.join(root_path, "mnt", "app").encode(), ord("a"))


def remove_queue(root_path):
    """Removes the queue between ptzd and hxlink, when there is one."""
    key = queue_key(root_path)
    q = libc.msgget(key, 0) if key != -1 else -1
    if q >= 0:
        libc.msgctl(q, IPC_RMID, None)


def queued(root_path):
    """Messages waiting in the queue between ptzd and hxlink (from /proc; 0
    when there is no queue).  Once ptzd is gone nobody reads them: a sender
    that still runs adds its heartbeat every 2 s."""
    key = queue_key(root_path)
    with open("/proc/sysvipc/msg") as f:
        next(f)
        for line in f:
            cols = line.split()
            if int(cols[0]) == key:
                return int(cols[4])
    return 0


def sent_after_ptzd(root_path, gone):
    """Called once ptzd has ended: waits until gone() tells that the sender
    ptzd started has ended too, or until that sender has queued two more
    messages (its heartbeats, 2 s apart by its own clock: nobody reads them
    now), and returns how many it queued meanwhile.  A sender that outlives
    ptzd fails on its own clock, however busy the host is."""
    before = queued(root_path)
    wait_until(lambda: gone() or queued(root_path) > before + 1, 10, "the sender to end")
    return queued(root_path) - before


class RingView:
    """The ring segment attached at self.addr."""

    def attach(self, shm_id):
        self.addr = libc.shmat(shm_id, None, 0)
        self.capacity = NDI_SIZE - 8

    def offsets(self):
        return (ctypes.c_int32.from_address(self.addr).value,
                ctypes.c_int32.from_address(self.addr + 4).value)

    def set_write(self, w):
        ctypes.c_int32.from_address(self.addr).value = w

    def set_read(self, r):
        ctypes.c_int32.from_address(self.addr + 4).value = r

    def read(self, at, n):
        out = b""
        while n > 0:
            piece = min(n, self.capacity - at)
            out += ctypes.string_at(self.addr + 8 + at, piece)
            at = (at + piece) % self.capacity
            n -= piece
        return out
