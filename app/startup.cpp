#include "app/startup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/main_thread.h"
#include "app/ndi_link.h"
#include "app/alg_link.h"
#include "app/osd_region.h"
#include "media/audio.h"
#include "media/media_bringup.h"
#include "media/media_sys.h"
#include "media/media_vi.h"
#include "platform/host/ptz_runner.h"
#include "uvc/usb_gadget.h"

int g_enIntfSync = 0;

namespace {
const int kExitSignals[] = {SIGALRM, SIGINT, SIGTERM, SIGQUIT};

pthread_t g_exitThread;
std::atomic<bool> g_exitThreadRunning{false};
std::atomic<bool> g_rebootRequested{false};

void ExitSignalSet(sigset_t* set) {
  sigemptyset(set);
  for (int sig : kExitSignals) sigaddset(set, sig);
}

// Programs that ptzd starts get the ordinary signal mask.
void UnblockExitSignalsInChild() {
  sigset_t set;
  ExitSignalSet(&set);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

[[noreturn]] void Teardown(CAppContext* ctx, int status, int line) {
  StopSupervision();
  AlgStopWorkThreads();
  uvc_source_shutdown();  // the USB video source's threads use the media system
  // The menu may still be open: its overlay region goes while the media
  // system that holds it is still up.
  OsdSurfaceClose();
  ExitMppSystem(ctx, 0);
  ExitUi(ctx);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), \n", "Handler", line);
  PtzCloseRunner();
  fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips the leak check an AddressSanitizer build makes at exit; make
  // it here, so that every test that ends ptzd also finds what it leaked.
  __lsan_do_leak_check();
#endif
  _exit(status);
}

void* ExitThreadBody(void* arg) {
  CAppContext* ctx = static_cast<CAppContext*>(arg);
  sigset_t set;
  ExitSignalSet(&set);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (g_rebootRequested.load()) {
      printf("reboot: ending with status %d\n", kPtzRebootExitStatus);
      Teardown(ctx, kPtzRebootExitStatus, __LINE__);
    }
    Handler(ctx);
  }
  return nullptr;
}

// "reboot" of the command runner: the exit thread tears down and ends the
// process; the caller goes on until then, as on the device.
void RequestReboot() {
  g_rebootRequested.store(true);
  if (g_exitThreadRunning.load()) {
    pthread_kill(g_exitThread, SIGTERM);
  } else {
    fflush(nullptr);
    _exit(kPtzRebootExitStatus);
  }
}
}  // namespace

int DeriveIntfSync(const CaParam* block) {
  int rate = block->s32FrameRate;
  if (block->s32PicSize == 17) {
    if (rate == 30) return 4;
    if (rate == 50) return block->s32Interlaced ? 7 : 9;
    if (rate == 60) return block->s32Interlaced ? 8 : 10;
    return 3;
  }
  return rate == 60 ? 6 : 5;
}

void ClampEncoderChannels(CaParam* block) {
  CObjectLock lock(&g_stParamLock);
  for (int i = 0; i < 2; ++i) {
    VencParam& v = block->stVenc[i];
    if (v.s32FrameRate > block->s32FrameRate) v.s32FrameRate = block->s32FrameRate;
    if (v.s32PicSize > block->s32PicSize) v.s32PicSize = block->s32PicSize;
  }
}

const char* UvcScriptFor(int deviceType, int customerVariant) {
  if (customerVariant == 33) {
    return deviceType == DEVICE_TYPE_JOV ? "cd /mnt/app/uvc_ko;./bulk_jov_zpl.sh"
                                         : "cd /mnt/app/uvc_ko;./bulk_qne_zpl.sh";
  }
  if (deviceType == DEVICE_TYPE_QNE || deviceType == DEVICE_TYPE_PWO || deviceType == DEVICE_TYPE_JOV) {
    return "cd /mnt/app/uvc_ko;./bulk.sh";
  }
  if (deviceType == DEVICE_TYPE_OTHER) return nullptr;
  return "cd /mnt/app/uvc_ko;./lso.sh";
}

void* UvcThreadBody(void* arg) {
  CAppContext* ctx = static_cast<CAppContext*>(arg);
  int value = ctx->s32DeviceType == DEVICE_TYPE_QNE ? ctx->s32CustomerVariant : 0;
  main_uvc(1, value);
  return nullptr;
}

int InitUvc(CAppContext* ctx) {
  const char* script = UvcScriptFor(ctx->s32DeviceType, ctx->s32CustomerVariant);
  if (script != nullptr) PtzSystem(script);
  return CreateSmallThread(UvcThreadBody, ctx);
}

int InitSystem(CAppContext* ctx) {
  // Each step runs whole or not at all beside the exit teardown.
  auto step = [](auto&& body) {
    CRunStep running;
    body();
  };
  // 1-2: parameter block, lens variant, clock.
  step([&] {
    InitCaParam(ctx);
    InitSysTimeFromRtc(ctx);
  });
  CaParam* block = ctx->pCaParam;

  // 3: VISCA link and video format.
  step([&] {
    ctx->pMcuLink = new CMcuLink();
    InitMcu(ctx->pMcuLink);
    g_enIntfSync = DeriveIntfSync(block);
    ClampEncoderChannels(block);
    SetVideoMcuParam(ctx, 0);
    g_u32SensorFps = static_cast<uint32_t>(block->s32FrameRate);
  });

  // 4-7: media platform, image tuning and UI, HDMI output, encoder thread.
  step([&] { InitMppSystem(ctx); });
  step([&] { InitVi(ctx); });
  step([&] { InitVpss(ctx); });
  step([&] { InitIspAndUi(ctx, 17); });
  step([&] { InitVo(ctx, 0); });
  step([&] { InitEncoder(ctx); });

  // 8-10: USB gadget, tracking, NDI.
  step([&] { InitUvc(ctx); });
  if (ctx->s32DeviceType != DEVICE_TYPE_OTHER) step([&] { InitAlgorithm(ctx); });
  if (ctx->s32CustomerVariant == 34 || ctx->s32NdiEnabled) step([&] { InitNdi(ctx); });
  return 0;
}

void PrepareExitSignals() {
  // A shell starts a background job with SIGINT and SIGQUIT ignored; the
  // camera's exit signals take their ordinary meaning, and stay pending until
  // the exit thread waits for them.
  sigset_t set;
  ExitSignalSet(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  for (int sig : kExitSignals) signal(sig, SIG_DFL);
}

int InitExitHandling(CAppContext* ctx) {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  ExitSignalSet(&set);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  pthread_atfork(nullptr, nullptr, UnblockExitSignalsInChild);
  if (pthread_create(&g_exitThread, nullptr, ExitThreadBody, ctx) != 0) return -1;
  pthread_detach(g_exitThread);
  g_exitThreadRunning.store(true);
  PtzSetRebootHandler(RequestReboot);
  return 0;
}

void Handler(CAppContext* ctx) { Teardown(ctx, 0, __LINE__); }

int ExitMppSystem(CAppContext* ctx, int audioOnly) {
  SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0);
  SAMPLE_COMM_AUDIO_StopAo(0, 1, 0, 0);
  SAMPLE_COMM_AUDIO_StopAi(0, 1, 0, 0);
  if (audioOnly) return 0;
  SampleViConfig vi = MediaViConfig(ctx);
  SAMPLE_COMM_VI_StopVi(&vi);
  SAMPLE_COMM_SYS_Exit();
  PtzSystem("rmmod sil9024.ko");
  return 0;
}
