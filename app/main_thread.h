// The supervision loop of ptzd: one pass every 100 ms for ever.
#pragma once
#include <cstdint>

#include "app/app_context.h"
#include "app/alg_link.h"

// Update-process FIFO codes.
enum {
  PTZ_UPDATE_HEARTBEAT = 1,
  PTZ_UPDATE_EXIT = 99,
};

// Exact text that restarts hxlink (the command runner carries it out by pid).
extern const char kHxlinkRestartCommand[];
// Milliseconds of silence after which hxlink is restarted.
constexpr int32_t kHxlinkSilenceMs = 10000;

// What one pass calls outside the loop: the real functions by default; tests
// put their own in.
struct SupervisorOps {
  int64_t (*clockMs)(CAppContext* ctx);
  int (*vencSetConfig)(CAppContext* ctx);
  int (*audioSetConfig)(CAppContext* ctx);
  int (*saveParam)(CAppContext* ctx, CaParam* block);
  int (*algSetEtcParam)(void* etcParam, _ALG_FRAME_RES_S_* res);
  int (*algSetFrameInf)(CAppContext* ctx, _ALG_FRAME_RES_S_* res);
  int (*algSetEtcTmpParam)(int key, int value);
  void (*sendViscaCmd)(CMcuLink* link, int cmd, ViscaCmdParam* param);
  int (*sdkKeepAlive)();
  int (*idleHook)();
  int (*sendUpdate)(CAppContext* ctx, int code);
  void (*setLdcLevel)(int level);
  int (*sleepMs)(unsigned int ms);
};
extern const SupervisorOps g_stSupervisorOps;

// Loop-local state of the supervision loop.
struct SupervisorState {
  uint32_t u32PassA = 0;
  uint32_t u32PassB = 0;
  int32_t s32LastLdcLevel = -1;
  int32_t s32LastUvcStreaming = 255;
  int32_t s32LastFrameCount = 0;
  ViscaCmdParam stCmd = {};
};

// One 100 ms pass without the sleep.
void SupervisorPass(CAppContext* ctx, SupervisorState* state, const SupervisorOps& ops);
// Network side start, then SupervisorPass and a 100 ms sleep for ever.
[[noreturn]] void MainThread(CAppContext* ctx);
// Waits for a running start-up step or supervision pass to end and lets no
// further one run (the exit teardown calls it first).
void StopSupervision();
// Held while one start-up step or one supervision pass runs: a step never
// overlaps the exit teardown, and one that would begin after it waits until
// the process ends.
class CRunStep {
 public:
  CRunStep();
  ~CRunStep();
  CRunStep(const CRunStep&) = delete;
  CRunStep& operator=(const CRunStep&) = delete;
};

// Mode 0 records the MCU-related bytes as sent; mode 1 sends what changed.  0.
int SetVideoMcuParam(CAppContext* ctx, int mode);
int SetVideoMcuParamWith(CAppContext* ctx, int mode, const SupervisorOps& ops);
// MCU video-format register value of a video format index (0..7), -1 for others.
int VideoFormatRegValue(int index);
// Applies changed audio parameters; 0.
int AudioSetConfg(CAppContext* ctx);
// Writes one code to /var/fifo_PtzUpdateR (non-blocking); 0.
int SendMsgToPtzUpdateR(CAppContext* ctx, int code);
// Forgets the update FIFO's descriptor (tests).
void ResetPtzUpdateFifo();
