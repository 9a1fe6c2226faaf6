// IR remote reader thread "kbd" (ir_remote.h).
#include "src/ir_remote.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/host/ptz_devio.h"
#include "src/cam_api.h"
#include "src/cam_context.h"
#include "src/kbd.h"
#include "ui/ui_log.h"
#include "ui/ui_thread.h"

namespace {

constexpr const char* kIrDevice = "/dev/Hi_IR";
// Each driver record holds three little-endian 32-bit words: channel word, key index and state
// word; one read takes up to four records.
constexpr int kRecordSize = 12;
constexpr int kReadMax = 4 * kRecordSize;

struct IrReader {
  std::atomic<bool> quit{false};
  ui_thread* thread = nullptr;
  int fd = -1;
};
IrReader g_reader;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void* ReaderEntry(void* arg) {
  auto* reader = static_cast<IrReader*>(arg);
  while (!reader->quit.load()) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(reader->fd, &set);
    // The 100 ms time-out bounds how long a set quit flag waits to be seen.
    struct timeval tv = {0, 100000};
    int ret = select(reader->fd + 1, &set, nullptr, nullptr, &tv);
    if (ret < 0) {
      printf(" ========= Select Error.s32Ret =%d ========= \n", ret);
      usleep(100000);  // a persistent error must not spin
      continue;
    }
    if (ret == 0 || !FD_ISSET(reader->fd, &set)) continue;
    uint8_t buf[kReadMax];
    ssize_t n = PtzDevRead(reader->fd, buf, sizeof buf);
    if (n < 1 || n > kReadMax) {
      printf("Hi_IR_FUNC_TEST_001 Error. read irkey device error. result=%d.\n", static_cast<int>(n));
      usleep(100000);  // an end of file stays readable: wait instead of spinning
      continue;
    }
    // Only whole 12-byte records are posted; the bytes of a trailing partial record are dropped.
    for (ssize_t at = 0; at + kRecordSize <= n; at += kRecordSize) {
      ir_post_key(Le32(buf + at), Le32(buf + at + 4), Le32(buf + at + 8));
    }
  }
  return nullptr;
}

}  // namespace

int (*g_ir_post_key)(kbd_event* event) = cam_post_key;

void ir_post_key(uint32_t channel_word, uint32_t key_index, uint32_t state_word) {
  // Checked for every key, so keys are dropped whenever the camera state is not running.
  if (cam_get_context()->state.load() == CAM_STATE_NOT_RUNNING) return;
  kbd_event ev = ir_key_event(channel_word, key_index, state_word);
  g_ir_post_key(&ev);
}

int ir_reader_start(void) {
  cam_context* ctx = cam_get_context();
  // row_ir_address is 1 only while the device is open and the thread was created; each failure
  // path sets it back to 0.
  ctx->row_ir_address = 0;
  g_reader.fd = PtzDevOpen(kIrDevice, O_RDONLY);
  if (g_reader.fd < 0) {
    UI_LOG_INFO("%s open error\n", kIrDevice);
    return -1;
  }
  UI_LOG_INFO("%s open\n", kIrDevice);
  ctx->row_ir_address = 1;
  // Reset before the thread starts, so a reader started again after ir_reader_stop does not leave
  // its loop at once.
  g_reader.quit = false;
  g_reader.thread = ui_thread_create("kbd", ReaderEntry, &g_reader);
  if (g_reader.thread == nullptr) {
    PtzDevClose(g_reader.fd);
    g_reader.fd = -1;
    ctx->row_ir_address = 0;
    return -1;
  }
  return 0;
}

int ir_reader_stop(void) {
  cam_get_context()->row_ir_address = 0;
  // Set before the thread is destroyed so its loop ends within one select time-out; the descriptor
  // is closed only afterwards, so the thread never reads a closed one.
  g_reader.quit = true;
  if (g_reader.thread != nullptr) {
    ui_thread_destroy(g_reader.thread);
    g_reader.thread = nullptr;
  }
  if (g_reader.fd >= 0) {
    PtzDevClose(g_reader.fd);
    g_reader.fd = -1;
    UI_LOG_INFO("%s close\n", kIrDevice);
  }
  return 0;
}
