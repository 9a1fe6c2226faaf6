"""The System V side of the link between ptzd and hxlink, seen through libc:
the fixed key and size of the ring segment, and a view of the ring (two
32-bit offsets, W then R, ahead of the data area) that reads and writes
across its end."""
import ctypes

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
