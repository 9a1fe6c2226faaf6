#include "app/sysreg/hi_reg_access.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/host/ptz_devio.h"

namespace {
constexpr unsigned long kRegRead = 0x40105201;
constexpr unsigned long kRegWrite = 0x40105202;
constexpr int kOpenFailed = -14;

struct RegRequest {  // the driver's request record
  uint32_t address;
  uint32_t width;  // bytes, always 4
  uint32_t value;
  uint32_t reserved;
};
static_assert(sizeof(RegRequest) == 16);

// One descriptor for the process, opened on first use.  The mutex keeps two
// first users from both opening it; a failed open is retried on the next call.
std::atomic<int> g_regFd{-1};
std::mutex g_openLock;

int RegFd() {
  int fd = g_regFd.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  std::lock_guard<std::mutex> lock(g_openLock);
  fd = g_regFd.load(std::memory_order_relaxed);
  if (fd >= 0) return fd;
  fd = PtzDevOpen("/dev/hi_reg", O_RDWR);
  if (fd < 0) {
    printf("open \"/dev/hi_reg\" failed!\n");
    return -1;
  }
  g_regFd.store(fd, std::memory_order_release);
  return fd;
}
}  // namespace

extern "C" int HI_MPI_SYS_GetReg(uint32_t addr, uint32_t* value) {
  int fd = RegFd();
  if (fd < 0) return kOpenFailed;
  RegRequest req = {addr, 4, 0, 0};
  int rc = PtzDevIoctl(fd, kRegRead, &req);
  if (rc == 0 && value != NULL) *value = req.value;
  return rc;
}

extern "C" int HI_MPI_SYS_SetReg(uint32_t addr, uint32_t value) {
  int fd = RegFd();
  if (fd < 0) return kOpenFailed;
  RegRequest req = {addr, 4, value, 0};
  return PtzDevIoctl(fd, kRegWrite, &req);
}

void HiRegAccessReset() {
  std::lock_guard<std::mutex> lock(g_openLock);
  int fd = g_regFd.exchange(-1);
  if (fd >= 0) PtzDevClose(fd);
}
