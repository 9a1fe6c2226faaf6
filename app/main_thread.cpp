/*
 * Runs the supervision loop: MainThread brings up the SDK side in two locked steps, then calls
 * SupervisorPass every 100 ms, each step and pass holding g_supervisionLock through CRunStep until
 * StopSupervision takes it for good. A pass advances two counters: every 40th pass sends
 * keep-alives and checks for a frame stall, and every 10th pass applies encoder and audio changes,
 * saves the parameter block and pushes MCU settings. Every pass then serves the UVC mailbox, the
 * variant-57 streaming switch and the hxlink watchdog. Outside calls go through SupervisorOps, so
 * tests can swap them.
 */
#include "app/main_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "app/ca_param.h"
#include "app/isp_tune.h"
#include "media/audio.h"
#include "media/media_bringup.h"
#include "media/venc_config.h"
#include "net/rtmp_push.h"
#include "net/sdk_ipc.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"
#include "uvc/usb_gadget.h"

const char kHxlinkRestartCommand[] = "killall hxlink;date >> /var/reset_ndi_time;./hxlink&";

// Positional aggregate initialisation: the order must match the field order of SupervisorOps
// exactly, or a pass calls the wrong function.
const SupervisorOps g_stSupervisorOps = {
    GetSysMsClock,     VencSetConfig,   AudioSetConfg,      SaveCaParam, AlgSetEtcParam,
    AlgSetFrameInf,    AlgSetEtcTmpParam, SendViscaCmdToMcu, IpcSdkKeepAlive,
    uvc_app_idle_hook, SendMsgToPtzUpdateR, SetLdcLevel,     mSleep,
};

namespace {
const char kUpdateFifo[] = "/var/fifo_PtzUpdateR";
// Indexed by the low nibble of ETC_VIDEO_FMT_PROTOCOL; McuVideoFormatOfReg maps each entry back to
// its index, for example index 1 gives 0x07 and 0x07 gives 1.
const int kVideoFormatReg[8] = {0x0F, 0x07, 0x09, 0x01, 0x08, 0x00, 0x0A, 0x02};

// What SetVideoMcuParam last sent to the MCU.
int g_s32SentVideoFmt = 0;
int g_s32SentProtocol = 0;
int g_s32SentAddress = 0;

// Guards g_fifoFd, which is -1 while the FIFO is not open and is opened lazily by
// SendMsgToPtzUpdateR.
std::mutex g_fifoLock;
int g_fifoFd = -1;

// The value goes out as two nibble digits, so McuBuildFrame refuses anything outside 0..255 and
// nothing is sent.
void SendRegWrite(CAppContext* ctx, const SupervisorOps& ops, int reg, int value) {
  ViscaCmdParam cmd = {};
  cmd.s16RegNum = static_cast<int16_t>(reg);
  cmd.s16RegValue = static_cast<int16_t>(value);
  ops.sendViscaCmd(ctx->pMcuLink, MCU_CMD_REG_WRITE, &cmd);
}

// Saves a dirty block, then applies the tracking settings and pushes the
// MCU settings whether or not the save went through.  The dirty mark is
// taken before the copy, so a change made during the save marks the block
// again; a failed save puts the mark back for the next second and does not
// reboot (the change would be lost).
void SaveDirtyBlock(CAppContext* ctx, const SupervisorOps& ops) {
  int32_t dirty = ctx->s32ParamDirty.exchange(0);
  if (dirty == 0) return;
  bool saved = ops.saveParam(ctx, ctx->pCaParam) == 0;
  if (!saved) {
    int32_t now = 0;
    // If the flag is still 0, the old mark is restored. If another mark arrived meanwhile and this
    // one was a reboot, reboot wins: a plain mark cannot downgrade a pending reboot.
    if (!ctx->s32ParamDirty.compare_exchange_strong(now, dirty) && dirty == kParamDirtyReboot) {
      ctx->s32ParamDirty.store(kParamDirtyReboot);
    }
  }
  _ALG_FRAME_RES_S_ res = {};
  if (ops.algSetEtcParam(ctx->pCaParam->u8EtcParam, &res) == 0) ops.algSetFrameInf(ctx, &res);
  SetVideoMcuParamWith(ctx, 1, ops);
  // A reboot follows only a successful save, so the saved block survives it.
  if (saved && dirty == kParamDirtyReboot) PtzSystem("reboot");
}

void ServeMailbox(CAppContext* ctx, SupervisorState* st, const SupervisorOps& ops) {
  int32_t cmd = uvc_xu_cmd.load(std::memory_order_acquire);
  if (cmd != UVC_XU_CMD_NONE) {
    if (cmd == UVC_XU_CMD_PRESET_SET) {
      st->stCmd.s16PresetNum = uvc_xu_preset_set.load();
      ops.sendViscaCmd(ctx->pMcuLink, MCU_CMD_PRESET_SET, &st->stCmd);
    } else if (cmd == UVC_XU_CMD_PRESET_CALL) {
      st->stCmd.s16PresetNum = uvc_xu_preset_call.load();
      ops.sendViscaCmd(ctx->pMcuLink, MCU_CMD_PRESET_CALL, &st->stCmd);
    } else if (cmd == UVC_XU_CMD_TRACK) {
      ops.algSetEtcTmpParam(1, uvc_xu_track_state.load());
    }
    // A command written meanwhile stays for the next pass.
    uvc_xu_cmd.compare_exchange_strong(cmd, UVC_XU_CMD_NONE);
    return;
  }
  // u32PassB advances once per pass, so this refresh runs about every 2 s, and only when no
  // command is waiting. Track mode 2 reports 1; any other mode reports 2.
  if (st->u32PassB % 20 == 0) {
    uint8_t mode = *CaParamByte(ctx->pCaParam, ETC_TRACK_MODE) & 0x03;
    uvc_xu_track_mode.store(mode == 2 ? 1 : 2);
    uvc_xu_track_state.store(static_cast<uint8_t>(ctx->s32TrackState.load()));
  }
}

void ServeVariant57(CAppContext* ctx, SupervisorState* st, const SupervisorOps& ops) {
  int32_t req = uvc_streaming.load();
  // s32LastUvcStreaming starts at 255, so the first pass acts on whatever state is current.
  if (req == st->s32LastUvcStreaming) return;
  st->s32LastUvcStreaming = req;
  if (req != 0) {
    st->stCmd.s16PresetNum = 0;
    ops.sendViscaCmd(ctx->pMcuLink, MCU_CMD_PRESET_CALL, &st->stCmd);
    ops.algSetEtcTmpParam(1, 1);
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), uvc tracking start\n", __FUNCTION__, __LINE__);
  } else {
    ops.algSetEtcTmpParam(1, 0);
    ops.sleepMs(500);
    st->stCmd.s16PanPos = 0;
    // As int16 this is -432; it is sent as the four nibble digits of 0xFE50.
    st->stCmd.s16TiltPos = static_cast<int16_t>(0xFE50);
    st->stCmd.s16ZoomPos = 0x4000;
    st->stCmd.s16PanSpeed = 18;
    st->stCmd.s16TiltSpeed = 18;
    st->stCmd.s16ZoomSpeed = 7;
    ops.sendViscaCmd(ctx->pMcuLink, MCU_CMD_PTZ_ABS, &st->stCmd);
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), uvc tracking stop\n", __FUNCTION__, __LINE__);
  }
}

void WatchHxlink(CAppContext* ctx, int64_t nowMs) {
  int32_t last = ctx->s32LastQueueMsgMs.load();
  // 0 means disarmed, so no restart happens until a queue message has been recorded.
  if (last == 0) return;
  // Unsigned subtraction survives wrap: with last at 0xFFFFFF00 and now's low bits at 0x100,
  // silent is 512 ms.
  int32_t silent = static_cast<int32_t>(static_cast<uint32_t>(nowMs) - static_cast<uint32_t>(last));
  if (silent <= kHxlinkSilenceMs) return;
  // Disarm first; a message that arrived meanwhile keeps it armed.
  if (!ctx->s32LastQueueMsgMs.compare_exchange_strong(last, 0)) return;
  // Only the caller that disarmed the watchdog runs the restart, so one silence gives one restart.
  PtzSystem(kHxlinkRestartCommand);
}
}  // namespace

int VideoFormatRegValue(int index) { return (index >= 0 && index < 8) ? kVideoFormatReg[index] : -1; }

int SetVideoMcuParamWith(CAppContext* ctx, int mode, const SupervisorOps& ops) {
  const uint8_t* etc = CaParamByte(ctx->pCaParam, 0);
  int fmt = etc[ETC_VIDEO_FMT_PROTOCOL] & 0x0F;
  int protocol = etc[ETC_VIDEO_FMT_PROTOCOL] >> 4;
  int address = etc[ETC_ADDR_BAUD] & 0x0F;
  // Records the current bytes as already sent, so a later mode-1 call sends only later changes.
  if (mode == 0) {
    g_s32SentVideoFmt = fmt;
    g_s32SentProtocol = protocol;
    g_s32SentAddress = address;
    return 0;
  }
  // The recorded format is updated even when it has no register value, so an unmapped index is not
  // retried every second.
  if (fmt != g_s32SentVideoFmt) {
    g_s32SentVideoFmt = fmt;
    int value = VideoFormatRegValue(fmt);
    // Indexes 8..15 have no register value: nothing is sent for them.
    if (value >= 0) {
      printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), reg %d value %#x\n", "SetVideoMcuParam", __LINE__, 0x72, value);
      SendRegWrite(ctx, ops, 0x72, value);
    }
  }
  if (protocol != g_s32SentProtocol) {
    g_s32SentProtocol = protocol;
    SendRegWrite(ctx, ops, 2, protocol);
  }
  if (address != g_s32SentAddress) {
    g_s32SentAddress = address;
    SendRegWrite(ctx, ops, 1, address);
  }
  return 0;
}

int SetVideoMcuParam(CAppContext* ctx, int mode) { return SetVideoMcuParamWith(ctx, mode, g_stSupervisorOps); }

int AudioSetConfg(CAppContext* ctx) {
  CaParam* p = ctx->pCaParam;
  // Runs only when the changed flag was set, and clears it in the same step.
  if (std::atomic_ref<int32_t>(p->s32AudioChanged).exchange(0) == 0) return 0;
  int volume = p->stAudio.s32Volume;
  // A volume of 40 gives a mic-in volume of 5.
  g_s32MicinVolume = volume / 2 - 15;
  InitAudio(ctx);
  int code = p->stAudio.s32SampleRate;
  // Code 5 gives 44100 and code 6 gives 48000; any other code falls back to 16000.
  int rate = code == 5 ? 44100 : (code == 6 ? 48000 : 16000);
  int soundType = p->stAudio.s32SoundType == 2 ? 1 : 0;
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), AudioParam rate:%d , soundType:%d(strip:1) audiovaule:%d  bitrate:%d\n",
         __FUNCTION__, __LINE__, rate, soundType, volume, p->stAudio.s32BitRate);
  SetRtmpAudioParam(-1, 10, rate, 1, soundType);
  return 0;
}

int SendMsgToPtzUpdateR(CAppContext*, int code) {
  std::lock_guard<std::mutex> lock(g_fifoLock);
  if (g_fifoFd < 0) {
    // With O_NONBLOCK, opening the write end fails while no reader has the FIFO open; the
    // descriptor stays -1 and the next call tries again.
    g_fifoFd = open(PtzPath(kUpdateFifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), fifo fd %d\n", __FUNCTION__, __LINE__, g_fifoFd);
  }
  if (g_fifoFd >= 0) {
    int32_t value = code;
    // A short or refused write drops the code; only EPIPE forces a reopen.
    ssize_t n = write(g_fifoFd, &value, sizeof value);
    if (n < 0 && errno == EPIPE) {
      // The reader went away: open again on the next call.
      close(g_fifoFd);
      g_fifoFd = -1;
    }
  }
  return 0;
}

void ResetPtzUpdateFifo() {
  std::lock_guard<std::mutex> lock(g_fifoLock);
  if (g_fifoFd >= 0) close(g_fifoFd);
  g_fifoFd = -1;
}

void SupervisorPass(CAppContext* ctx, SupervisorState* st, const SupervisorOps& ops) {
  int64_t now = ops.clockMs(ctx);

  // At one pass per 100 ms, this runs every 4 s.
  if (++st->u32PassA % 40 == 0) {
    ops.sdkKeepAlive();
    ops.sendUpdate(ctx, PTZ_UPDATE_HEARTBEAT);
    int32_t count = ctx->s32MainFrameCount.load();
    // A count that is nonzero and unchanged across 4 s means frames stopped; 0 counts as not
    // started yet, not as a stall.
    if (count != 0 && count == st->s32LastFrameCount) PtzSystem("reboot");
    st->s32LastFrameCount = count;
    ops.idleHook();
  }

  // Runs about once per second; the reboot request is checked after the save, so a pending save is
  // not lost.
  if (++st->u32PassB % 10 == 0) {
    ops.vencSetConfig(ctx);
    ops.audioSetConfig(ctx);
    SaveDirtyBlock(ctx, ops);
    if (ctx->s32RebootRequest.load() != 0) PtzSystem("reboot");
    int level = ldc_level.load();
    // s32LastLdcLevel starts at -1, so the first pass applies the current level.
    if (level != st->s32LastLdcLevel) {
      st->s32LastLdcLevel = level;
      ops.setLdcLevel(level);
    }
  }

  ServeMailbox(ctx, st, ops);
  if (ctx->s32CustomerVariant == 57) ServeVariant57(ctx, st, ops);
  WatchHxlink(ctx, now);
}

namespace {
// Held for each start-up step and each supervision pass; the exit teardown
// takes it for good, so no step starts programs or brings up media and no
// pass reconfigures encoders or audio while (or after) the media system is
// taken down.
std::mutex g_supervisionLock;
}  // namespace

CRunStep::CRunStep() { g_supervisionLock.lock(); }
CRunStep::~CRunStep() { g_supervisionLock.unlock(); }

void MainThread(CAppContext* ctx) {
  {
    CRunStep step;
    SendMsgToPtzUpdateR(ctx, PTZ_UPDATE_HEARTBEAT);
    IpcSdkInit();
  }
  // Sleeping outside the lock lets StopSupervision take it between steps.
  mSleep(2000);
  {
    CRunStep step;
    ctx->s32SdkLinkReady.store(1);
    IpcSdkRecvReady();
    if (ctx->s32CustomerVariant == 33) PtzSystem("./tinyhttpd &");
  }
  SupervisorState state;
  for (;;) {
    {
      CRunStep pass;
      SupervisorPass(ctx, &state, g_stSupervisorOps);
    }
    // Same reason as above: teardown can get in between passes.
    mSleep(100);
  }
}

// Never unlocked: any later CRunStep blocks until the process ends.
void StopSupervision() { g_supervisionLock.lock(); }
