// The YMODEM receiver of the serial firmware upgrade: one file over a serial
// line (CRC-16, 128- and 1024-byte blocks) written to a fixed path.  Runs on
// the caller's thread ("ui_menu" during an upgrade) and blocks it for the
// whole transfer.  The receiver is a small state machine over the block
// buffer: every length is bounded before it is trusted, and the sender's
// file name never chooses where the file goes.
#pragma once
#include <stdint.h>

// Results of filetrans_receive (texts from filetrans_err_name).
enum filetrans_result {
  FILETRANS_OK = 0,
  FILETRANS_ERR_TMO = -112,   // no start block after all tries
  FILETRANS_ERR_CODE = -113,  // unexpected or missing control byte
  FILETRANS_ERR_SEQ = -114,   // block number, complement or order wrong
  FILETRANS_ERR_CRC = -115,   // CRC mismatch
  FILETRANS_ERR_DSZ = -116,   // block shorter than expected within the time-out
  FILETRANS_ERR_CAN = -117,   // a handler refused (file not writable, too large)
};

#define FILETRANS_PATH_MAX 128
#define FILETRANS_BLOCK_MAX (3 + 1024 + 2)

struct filetrans_ctx;

// The transfer record: one per call.
struct filetrans {
  filetrans_ctx* ctx;
  int fd;                          // target file, -1 when closed
  char path[FILETRANS_PATH_MAX];   // device-side path, zero-filled
  int64_t size;                    // announced size, -1 when the sender gave none
  int64_t written;                 // bytes written so far
  int32_t blocks;                  // data blocks written so far
};

// The protocol context.
enum filetrans_state {
  FILETRANS_WAIT_START = 1,
  FILETRANS_RECEIVING = 2,
  FILETRANS_IN_BLOCK = 3,
  FILETRANS_END_OF_FILE = 4,
  FILETRANS_DONE = 5,
};
struct filetrans_ctx {
  // Start of file (the 128 data bytes of block 0), data block, end of file:
  // 0, or FILETRANS_ERR_CAN to refuse.  on_end may be NULL.
  int (*on_start)(filetrans_ctx* ctx, const uint8_t* data, int length);
  int (*on_data)(filetrans_ctx* ctx, const uint8_t* data, int length);
  int (*on_end)(filetrans_ctx* ctx);
  int state;                          // filetrans_state
  uint8_t buf[FILETRANS_BLOCK_MAX];   // start byte, number, complement, data, CRC high, CRC low
  int tty;
  int tries;
  int abort;                          // never set
  filetrans* owner;
  uint8_t expected;                   // number of the next data block
};

// Receives one file over the tty into path (a device-side path, rooted on
// the host); tries is the number of 'C' polls of 3 s each.  0 or a
// filetrans_result; -1 before any transfer (bad descriptor, no memory).  A
// failed transfer leaves no file behind.
int filetrans_receive(int tty, const char* path, int tries);
// The text of a result ("OK", "ERROR:TMO" ...).
const char* filetrans_err_name(int result);
// CRC-16/XMODEM of the bytes.
uint16_t filetrans_crc16(const uint8_t* data, int length);

// The protocol over a context whose handlers and tty are set (the file
// handling of filetrans_receive is one user): 0 or a result; a failure has
// sent CAN CAN.
int filetrans_run(filetrans_ctx* ctx);
// The announced size of a start block's data: the decimal digits after the
// name's NUL, bounded by limit; -1 when none is given, -2 when it is above
// limit.
int64_t filetrans_parse_size(const uint8_t* data, int length, int64_t limit);

// Milliseconds of every wait (3000; tests shorten it).
extern int g_filetrans_timeout_ms;
// The most bytes a received file may hold, announced or not (an upgrade
// archive is far smaller); a start block announcing more, or data passing
// it, is refused with FILETRANS_ERR_CAN.  Tests lower it.
#define FILETRANS_SIZE_MAX (64LL * 1024 * 1024)
extern int64_t g_filetrans_size_max;
