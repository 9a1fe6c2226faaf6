// The YMODEM receiver (see filetrans.h).  Step 1 of an upload: the receiver
// polls the sender with 'C' until the start block comes; step 2: the start
// block announces name and size; step 3: data blocks are checked, ordered
// and written; step 4: EOT and the closing start block end the file.
#include "src/filetrans.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/host/ptz_root.h"

int g_filetrans_timeout_ms = 3000;
int64_t g_filetrans_size_max = FILETRANS_SIZE_MAX;

namespace {
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kCan = 0x18, kPoll = 0x43;
constexpr int kHead = 3;  // start byte, number, complement

struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v() {
    for (int i = 0; i < 256; i++) {
      uint16_t c = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; b++) c = static_cast<uint16_t>((c & 0x8000) != 0 ? (c << 1) ^ 0x1021 : c << 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

// Reads count bytes: one immediate read, then waits of up to timeout ms for
// the rest (the wait restarts after every chunk).  The bytes read, or -1 on
// a select error.
int ReadTimed(int fd, uint8_t* buf, int count, int timeout_ms) {
  int got = 0;
  ssize_t n = read(fd, buf, static_cast<size_t>(count));
  if (n > 0) got = static_cast<int>(n);
  while (got < count) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ret = select(fd + 1, &set, nullptr, nullptr, &tv);
    if (ret < 0) {
      if (errno == EINTR) continue;
      printf("select failed! \n");
      return -1;
    }
    if (ret == 0) {
      printf("select time out!\n");
      return got;
    }
    n = read(fd, buf + got, static_cast<size_t>(count - got));
    if (n > 0) {
      got += static_cast<int>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The line has gone (a pty whose peer closed): nothing more will come.
      return got;
    }
  }
  return got;
}

// One control byte within the time-out; 0 when none arrived.
uint8_t ReadByte(int fd, int timeout_ms) {
  uint8_t b = 0;
  return ReadTimed(fd, &b, 1, timeout_ms) == 1 ? b : 0;
}

void Send(int fd, uint8_t b) {
  ssize_t ignored = write(fd, &b, 1);
  (void)ignored;
}

void SendTwo(int fd, uint8_t a, uint8_t b) {
  const uint8_t two[2] = {a, b};
  ssize_t ignored = write(fd, two, 2);
  (void)ignored;
}

// The rest of a block after its start byte (number, complement, data, CRC):
// 0, or the result of a short, misnumbered or damaged block.  The number
// must match its complement and be one of the two numbers taken here; it is
// checked before the CRC, so a misnumbered block is a sequence error
// whatever its data.
int ReadBlock(filetrans_ctx* ctx, int data_length, uint8_t number, uint8_t repeat) {
  int want = 2 + data_length + 2;
  if (ReadTimed(ctx->tty, ctx->buf + 1, want, g_filetrans_timeout_ms) != want) return FILETRANS_ERR_DSZ;
  if (static_cast<uint8_t>(ctx->buf[1] + ctx->buf[2]) != 0xFF) return FILETRANS_ERR_SEQ;
  if (ctx->buf[1] != number && ctx->buf[1] != repeat) return FILETRANS_ERR_SEQ;
  const uint8_t* data = ctx->buf + kHead;
  uint16_t crc = static_cast<uint16_t>((data[data_length] << 8) | data[data_length + 1]);
  if (filetrans_crc16(data, data_length) != crc) return FILETRANS_ERR_CRC;
  return 0;
}

// Step 1 and 2: polls for the start block and reads it.
int ReceiveStart(filetrans_ctx* ctx) {
  ctx->state = FILETRANS_WAIT_START;
  bool started = false;
  for (int i = 0; i < ctx->tries && !started; i++) {
    Send(ctx->tty, kPoll);
    started = ReadByte(ctx->tty, g_filetrans_timeout_ms) == kSoh;
  }
  if (!started) return FILETRANS_ERR_TMO;
  ctx->buf[0] = kSoh;
  int ret = ReadBlock(ctx, 128, 0, 0);
  if (ret != 0) return ret;
  return ctx->on_start(ctx, ctx->buf + kHead, 128);
}

// Step 3: data blocks until EOT.  A block that repeats the previous number
// (the sender missed our ACK) is acknowledged again and not written; any
// other number out of order ends the transfer.
int ReceiveData(filetrans_ctx* ctx) {
  ctx->expected = 1;
  for (;;) {
    ctx->state = FILETRANS_RECEIVING;
    uint8_t start = ReadByte(ctx->tty, g_filetrans_timeout_ms);
    if (start == kEot) return 0;
    if (start != kStx && start != kSoh) return FILETRANS_ERR_CODE;
    ctx->state = FILETRANS_IN_BLOCK;
    ctx->buf[0] = start;
    int length = start == kStx ? 1024 : 128;
    uint8_t repeat = static_cast<uint8_t>(ctx->expected - 1);
    int ret = ReadBlock(ctx, length, ctx->expected, repeat);
    if (ret != 0) return ret;
    if (ctx->buf[1] == repeat) {
      Send(ctx->tty, kAck);
      continue;
    }
    ret = ctx->on_data(ctx, ctx->buf + kHead, length);
    if (ret != 0) return ret;
    ctx->expected++;
    Send(ctx->tty, kAck);
  }
}

// Step 4: the end of the file and the closing start block (not examined).
int ReceiveEnd(filetrans_ctx* ctx) {
  ctx->state = FILETRANS_END_OF_FILE;
  if (ctx->on_end != nullptr) {
    int ret = ctx->on_end(ctx);
    if (ret != 0) return ret;
  }
  SendTwo(ctx->tty, kAck, kPoll);
  if (ReadByte(ctx->tty, g_filetrans_timeout_ms) != kSoh) return FILETRANS_ERR_CODE;
  ctx->buf[0] = kSoh;
  int ret = ReadBlock(ctx, 128, 0, 0);
  if (ret != 0) return ret;
  ctx->state = FILETRANS_DONE;
  Send(ctx->tty, kAck);
  return 0;
}

// The file handlers of filetrans_receive.
int OnStart(filetrans_ctx* ctx, const uint8_t* data, int length) {
  filetrans* ft = ctx->owner;
  // The name ends at the first NUL inside the block; it is shown, never
  // used as a path.
  int name_len = static_cast<int>(strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
  std::string rooted = PtzPath(ft->path);
  // The announced size must fit the file system the file goes to.
  int64_t room = INT64_MAX;
  std::string dir = rooted.substr(0, rooted.find_last_of('/') + 1);
  struct statvfs vfs;
  if (statvfs(dir.empty() ? "." : dir.c_str(), &vfs) == 0)
    room = static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  if (room > g_filetrans_size_max) room = g_filetrans_size_max;
  ft->size = filetrans_parse_size(data, length, room);
  if (ft->size == -2) {
    printf("file %.*s is larger than the room for %s!\n", name_len, data, ft->path);
    ft->size = -1;
    return FILETRANS_ERR_CAN;
  }
  ft->written = 0;
  ft->blocks = 0;
  if (ft->fd >= 0) close(ft->fd);
  ft->fd = open(rooted.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (ft->fd < 0) {
    printf("open file %s error!\n", ft->path);
    return FILETRANS_ERR_CAN;
  }
  printf("file name: %.*s, size = %lld\n", name_len, data, static_cast<long long>(ft->size));
  return 0;
}

int OnData(filetrans_ctx* ctx, const uint8_t* data, int length) {
  filetrans* ft = ctx->owner;
  int64_t keep = length;
  if (ft->size >= 0 && ft->written + keep > ft->size) keep = ft->size - ft->written;
  if (keep < 0) keep = 0;
  // A sender that announced no size is stopped at the bound, before the
  // block that would pass it is written.
  if (ft->written + keep > g_filetrans_size_max) {
    printf("file for %s passes %lld bytes!\n", ft->path, static_cast<long long>(g_filetrans_size_max));
    return FILETRANS_ERR_CAN;
  }
  ft->written += keep;
  ft->blocks++;
  int64_t done = 0;
  while (done < keep) {
    ssize_t w = write(ft->fd, data + done, static_cast<size_t>(keep - done));
    if (w < 0 && errno == EINTR) continue;
    // A block that cannot be stored (disk full) would corrupt the file.
    if (w <= 0) return FILETRANS_ERR_CAN;
    done += w;
  }
  return 0;
}

int OnEnd(filetrans_ctx* ctx) {
  filetrans* ft = ctx->owner;
  if (ft->size < 0) ft->size = ft->written;
  if (ft->fd >= 0) {
    int ret = close(ft->fd);
    ft->fd = -1;
    if (ret != 0) return FILETRANS_ERR_CAN;
  }
  return 0;
}
}  // namespace

uint16_t filetrans_crc16(const uint8_t* data, int length) {
  uint16_t crc = 0;
  for (int i = 0; i < length; i++) crc = static_cast<uint16_t>((crc << 8) ^ kCrc.v[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

const char* filetrans_err_name(int result) {
  switch (result) {
    case FILETRANS_OK: return "OK";
    case FILETRANS_ERR_TMO: return "ERROR:TMO";
    case FILETRANS_ERR_CODE: return "ERROR:CODE";
    case FILETRANS_ERR_SEQ: return "ERROR:SEQ";
    case FILETRANS_ERR_CRC: return "ERROR:CRC";
    case FILETRANS_ERR_DSZ: return "ERROR:DSZ";
    case FILETRANS_ERR_CAN: return "ERROR:CAN";
    default: return "ERROR:UNKNOW";
  }
}

int64_t filetrans_parse_size(const uint8_t* data, int length, int64_t limit) {
  int i = static_cast<int>(strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(length))) + 1;
  if (i >= length || data[i] == 0) return -1;
  int64_t size = 0;
  for (; i < length && data[i] >= '0' && data[i] <= '9'; i++) {
    int digit = data[i] - '0';
    // Bounded before it can overflow.
    if (size > (limit - digit) / 10) return -2;
    size = size * 10 + digit;
  }
  return size;
}

int filetrans_run(filetrans_ctx* ctx) {
  if (ctx == nullptr || ctx->on_start == nullptr || ctx->on_data == nullptr || ctx->tty < 0) return -1;
  int ret = ReceiveStart(ctx);
  if (ret == 0) {
    SendTwo(ctx->tty, kAck, kPoll);
    ret = ReceiveData(ctx);
  }
  if (ret == 0) ret = ReceiveEnd(ctx);
  if (ret != 0) SendTwo(ctx->tty, kCan, kCan);
  return ret;
}

int filetrans_receive(int tty, const char* path, int tries) {
  if (tty < 0) {
    printf("dev_fd =%d\n", tty);
    return -1;
  }
  if (path == nullptr) return -1;
  auto* ft = static_cast<filetrans*>(calloc(1, sizeof(filetrans)));
  if (ft == nullptr) {
    printf("no memery for filetrans!\n");
    printf("error on filetrans create!\n");
    return -1;
  }
  auto* ctx = static_cast<filetrans_ctx*>(calloc(1, sizeof(filetrans_ctx)));
  if (ctx == nullptr) {
    printf("no memery for ctx\n");
    printf("error on filetrans create!\n");
    free(ft);
    return -1;
  }
  ft->ctx = ctx;
  ft->fd = -1;
  ft->size = -1;
  snprintf(ft->path, sizeof(ft->path), "%s", path);
  ctx->on_start = OnStart;
  ctx->on_data = OnData;
  ctx->on_end = OnEnd;
  ctx->tty = tty;
  ctx->tries = tries;
  ctx->owner = ft;
  printf("waiting for receive...\n");
  int ret = filetrans_run(ctx);
  if (ft->fd >= 0) close(ft->fd);
  // A failed transfer leaves nothing half-written behind.
  if (ret != 0) unlink(PtzPath(ft->path).c_str());
  printf("\nreceive %s %lld bytes(%d packets), err = %s\n", ft->path,
         static_cast<long long>(ret == 0 ? ft->size : ft->written), ft->blocks, filetrans_err_name(ret));
  free(ctx);
  free(ft);
  return ret;
}
