// /dev/Hi_IR: the IR remote's key driver.  On the host it is a FIFO under the
// root into which a test or a person writes the driver's 12-byte records
// (little-endian: channel word, key index, state word), e.g.
//   python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack("<III",1,5,0))' >"$PTZ_ROOT/dev/Hi_IR"
// Records are shorter than PIPE_BUF, so each write arrives whole.
#include "platform/host/ptz_devio.h"

namespace {
struct RegisterIr {
  RegisterIr() { PtzFifoRegister("/dev/Hi_IR"); }
} g_ir;
}  // namespace
