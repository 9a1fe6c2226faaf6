/*
 * Keeps the camera parameter block and the process millisecond clock. InitCaParam allocates a
 * zeroed block, fills its stored bytes from the device type's file (defaults when that fails),
 * resets the tail and reads the lens variant; SaveCaParam writes a locked copy back. The clock
 * counts from a microsecond origin set from the real-time clock and moved when the time is set,
 * and each reading is mirrored into the tail when a block exists.
 */
#include "app/ca_param.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "media/media_vi.h"
#include "platform/host/devices/hi_rtc.h"
#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_devio.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

CMutLock g_stParamLock;
int lens_variant = 0;

namespace {
const char kRtcPath[] = "/dev/hi_rtc";
const char kLensFile[] = "/mnt/app/KPRT_20or12";

// Wall-clock microseconds at the origin of the millisecond clock.
std::atomic<int64_t> g_clockBaseUs{0};

// Seven fields per channel in VencParam order; picture size 17 is 1920x1080 and 4 is D1, and
// channel 3 stays all zero.
const VencParam kVencDefaults[4] = {
    {17, 30, 2000, 96, 30, 0, 0},
    {4, 30, 1000, 96, 30, 0, 0},
    {17, 30, 2000, 96, 30, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
};

void PutU16(CaParam* block, size_t offset, uint16_t value) { memcpy(CaParamByte(block, offset), &value, 2); }

// Reads up to len bytes; the count read, -1 on error.
ssize_t ReadAll(int fd, void* buf, size_t len) {
  // Retries on EINTR and short reads; at end of file it returns the shorter count, so callers spot
  // a truncated file by comparing with len.
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, static_cast<char*>(buf) + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
}  // namespace

const char* CaParamFileName(int deviceType) {
  switch (deviceType) {
    case DEVICE_TYPE_QNE: return "/mnt/app/QneCaParamFile";
    case DEVICE_TYPE_PWO: return "/mnt/app/PwoCaParamFile";
    case DEVICE_TYPE_JOV: return "/mnt/app/JovCaParamFile";
    case DEVICE_TYPE_PIM: return "/mnt/app/JovHWParamFile";
    default: return "/mnt/app/K450CaParamFile";
  }
}

// The magic is not set here, since SaveCaParam stamps it; audio, stream profile and tracking bytes
// other than width and height keep whatever was loaded or zero.
void SetDefaultCaParam(CaParam* block) {
  block->s32Reserved0 = 0;
  block->s32PicSize = 17;
  block->s32FrameRate = 30;
  block->s32Interlaced = 0;
  block->s32Reserved1 = 0;
  block->s32PicSize2 = 17;
  block->s32FrameRate2 = 30;
  block->s32Interlaced2 = 0;
  memset(block->s32Reserved2, 0, sizeof block->s32Reserved2);
  memcpy(block->stVenc, kVencDefaults, sizeof block->stVenc);
  PutU16(block, ETC_DEFAULT_WIDTH, 3840);
  PutU16(block, ETC_DEFAULT_HEIGHT, 2160);
}

void ResetCaParamTail(CAppContext* ctx, CaParam* block) {
  // Runs after any load, because the file fills only the first 1548 bytes and the tail must start
  // clear.
  memset(CaParamByte(block, kCaParamFileSize), 0, sizeof(CaParam) - kCaParamFileSize);
  // Channel 0 always runs, channel 1 only with two sensor pipes, channel 2 for customer variants
  // 33 and 34, and channel 3 never; each enabled channel and the audio are also marked as needing
  // configuration.
  int on[4] = {1, ctx->s32ViCount == 2 ? 1 : 0,
               (ctx->s32CustomerVariant == 33 || ctx->s32CustomerVariant == 34) ? 1 : 0, 0};
  for (int i = 0; i < 4; ++i) {
    block->s32ChnEnabled[i] = on[i];
    block->s32ChnChanged[i] = on[i];
  }
  block->s32AudioChanged = 1;
}

int ReadLensVariant(int deviceType) {
  int variant = (deviceType == DEVICE_TYPE_QNE || deviceType == DEVICE_TYPE_PWO) ? 1 : 0;
  int fd = open(PtzPath(kLensFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return variant;
  int32_t value = 0;
  // The marker's first four bytes are read as a native int: 12 gives 0, 20 gives 1, 10 gives 2.
  // Any other value, a short file or no file keeps the type default, so a PIM device with a marker
  // of 20 gets 1.
  if (ReadAll(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    if (value == 12) variant = 0;
    else if (value == 20) variant = 1;
    else if (value == 10) variant = 2;
  }
  close(fd);
  return variant;
}

int CheckVideoFormat(CaParam* block) {
  CObjectLock lock(&g_stParamLock);
  int32_t size = block->s32PicSize, rate = block->s32FrameRate, interlaced = block->s32Interlaced;
  bool sizeOk = size == 16 || size == 17;
  bool rateOk = rate == 25 || rate == 30 || rate == 50 || rate == 60;
  bool interlacedOk = interlaced == 0 || interlaced == 1;
  if (sizeOk && rateOk && interlacedOk) return 0;
  // Only failing fields are replaced: 16/24/0 becomes 16/30/0 and the call returns 1.
  if (!sizeOk) block->s32PicSize = 17;
  if (!rateOk) block->s32FrameRate = 30;
  if (!interlacedOk) block->s32Interlaced = 0;
  printf("video format %d/%d/%d out of range, using %d/%d/%d\n", size, rate, interlaced, block->s32PicSize,
         block->s32FrameRate, block->s32Interlaced);
  return 1;
}

int LoadCaParam(CAppContext* ctx, CaParam* block) {
  const char* name = CaParamFileName(ctx->s32DeviceType);
  int fd = open(PtzPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    printf("Open %s Failed!\n", name);
    return -1;
  }
  ssize_t got;
  {
    CObjectLock lock(&g_stParamLock);
    got = ReadAll(fd, block, kCaParamFileSize);
  }
  close(fd);
  if (got != static_cast<ssize_t>(kCaParamFileSize)) {
    // A cut-off file (a save interrupted on an older system) is no block:
    // taken as absent, so the defaults apply in full.
    printf("Read %s Failed!\n", name);
    CObjectLock lock(&g_stParamLock);
    memset(block, 0, kCaParamFileSize);
    return -1;
  }
  if (block->u32Magic == kCaParamMagic) {
    printf("Read Param From File Success iReadSize %d %d\n", static_cast<int>(kCaParamFileSize), ETC_SIZE);
    CheckVideoFormat(block);
    return 0;
  }
  // With a wrong magic the read bytes stay in place, and InitCaParam's defaults overwrite only
  // their listed fields, so the tracking settings and other stored bytes keep the file's values.
  printf(" %s Maigc Err!\n", name);
  return -1;
}

int SaveCaParam(CAppContext* ctx, CaParam* block) {
  const char* name = CaParamFileName(ctx->s32DeviceType);
  uint8_t copy[kCaParamFileSize];
  {
    // The magic is stamped on the live block and the stored bytes are copied under the lock; the
    // file is written from the copy after release, so writers are not held during file I/O.
    CObjectLock lock(&g_stParamLock);
    block->u32Magic = kCaParamMagic;
    memcpy(copy, block, sizeof copy);
  }
  PtzDurableFile file(PtzPath(name), 0644);
  if (!file.Ok()) {
    printf("Open %s Failed!\n", name);
    return -1;
  }
  if (fwrite(copy, 1, sizeof copy, file.File()) != sizeof copy || file.Commit() != 0) {
    printf("write %s Failed!\n", name);
    return -1;
  }
  printf("Save Param Success !");
  return 0;
}

void InitCaParam(CAppContext* ctx) {
  // Value-initialization zeroes the whole block, tail included, before anything is read.
  CaParam* block = new (std::nothrow) CaParam();
  if (block == nullptr) exit(1);
  ctx->pCaParam = block;
  if (LoadCaParam(ctx, block) != 0) {
    CObjectLock lock(&g_stParamLock);
    SetDefaultCaParam(block);
  }
  ResetCaParamTail(ctx, block);
  lens_variant = ReadLensVariant(ctx->s32DeviceType);
}

int64_t GetSysClockBaseUs() { return g_clockBaseUs.load(); }

int64_t GetSysMsClock(CAppContext* ctx) {
  int64_t ms = (PtzWallMicros() - g_clockBaseUs.load()) / 1000;
  if (ctx != nullptr && ctx->pCaParam != nullptr) {
    // Called from several threads (supervision loop, queue thread, media);
    // the block's writers share one lock, and nobody holding it calls here.
    CObjectLock lock(&g_stParamLock);
    // The tail keeps only the low 32 bits, so that copy wraps after 2^32 ms (about 49.7 days)
    // while the returned value does not.
    ctx->pCaParam->s32MsClock = static_cast<int32_t>(static_cast<uint32_t>(ms));
    ctx->pCaParam->s32ClockBase = static_cast<int32_t>(g_clockBaseUs.load() / 1000000);
  }
  return ms;
}

void InitSysTimeFromRtc(CAppContext* ctx) {
  int fd = PtzDevOpen(kRtcPath, O_RDWR);
  // Without a readable RTC the origin is the current wall time, so the clock starts near zero.
  if (fd < 0) {
    printf("open %s failed\n", kRtcPath);
    g_clockBaseUs.store(PtzWallMicros());
    GetSysMsClock(ctx);
    return;
  }
  RtcTime t = {};
  if (PtzDevIoctl(fd, kRtcReadTime, &t) < 0) {
    printf("ioctl: HI_RTC_RD_TIME failed!\n");
    PtzDevClose(fd);
    g_clockBaseUs.store(PtzWallMicros());
    GetSysMsClock(ctx);
    return;
  }
  struct tm tm = RtcTimeToTm(t);
  time_t seconds = mktime(&tm);
  struct timeval tv = {seconds, 0};
  PtzSetTimeOfDay(&tv);
  // System time and origin are both set to the RTC's whole seconds (read by mktime as local time),
  // so the millisecond clock starts near zero.
  g_clockBaseUs.store(static_cast<int64_t>(seconds) * 1000000);
  printf("Cur Time :%d-%02d-%02d : %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
  PtzDevClose(fd);
  GetSysMsClock(ctx);
}

int SetSystemAndRtcTime(CAppContext* ctx, int64_t seconds) {
  // Keep the millisecond clock running on: move its origin by the step.
  int64_t ms = GetSysMsClock(ctx);
  // Example: at 5000 ms with seconds 1000, the origin becomes 995000000 µs; the wall clock is then
  // set to 1000000000 µs, so the next reading is still about 5000.
  g_clockBaseUs.store(seconds * 1000000 - ms * 1000);
  struct timeval tv = {static_cast<time_t>(seconds), 0};
  // The system time is already changed when the RTC write below fails and -1 is returned.
  PtzSetTimeOfDay(&tv);

  time_t t = static_cast<time_t>(seconds);
  struct tm tm = {};
  localtime_r(&t, &tm);
  RtcTime rtc = RtcTimeFromTm(tm);
  int fd = PtzDevOpen(kRtcPath, O_RDWR);
  if (fd < 0) {
    printf("open %s failed\n", kRtcPath);
    return -1;
  }
  if (PtzDevIoctl(fd, kRtcSetTime, &rtc) < 0) {
    PtzDevClose(fd);
    return -1;
  }
  PtzDevClose(fd);
  GetSysMsClock(ctx);
  return 0;
}

int Morvant_Setting_LDC_Information_D(int viChn, int enable, int strength) {
  ViLdcAttr attr = {};
  // Reads the channel's current attributes so only the fields below change; a failing read or
  // write is logged and its SDK code is returned.
  int32_t rc = HI_MPI_VI_GetLDCAttr(viChn, &attr);
  if (rc == 0) {
    attr.enable = enable != 0 ? 1 : 0;
    attr.viewType = 0;
    attr.centerXOffset = 0;
    attr.centerYOffset = 0;
    attr.ratio = strength < 400 ? strength : 400;
    rc = HI_MPI_VI_SetLDCAttr(viChn, &attr);
  }
  if (rc != 0) {
    printf("kvell_now >>>>>>>>>>>>>HI_MPI_VI_SetLDCAttr Failed <%s>:(%d), %x %d \n",
           "Morvant_Setting_LDC_Information_D", __LINE__, static_cast<unsigned>(rc), strength);
    return rc;
  }
  return 0;
}

void LdcLevelToStrength(int level, int* enable, int* strength) {
  // Example: level 3 gives 36 + 45*2 = 126, level 9 gives 396, and a level below 0 or above 9
  // gives 400.
  if (level == 0) {
    *enable = 0;
    *strength = 0;
  } else if (level >= 1 && level <= 9) {
    *enable = 1;
    *strength = 36 + 45 * (level - 1);
  } else {
    *enable = 1;
    *strength = 400;
  }
}

void SetLdcLevel(int level) {
  int enable = 0;
  int strength = 0;
  LdcLevelToStrength(level, &enable, &strength);
  Morvant_Setting_LDC_Information_D(1, enable, strength);
}
