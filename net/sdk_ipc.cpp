/*
 * Connects the camera application to the SDK link. IpcSdkInit fills the callback table with this
 * camera's handlers and starts the link. IpcSdkRecvReady, called later, releases the requests the
 * link has held meanwhile and reports the states kept in the application context. IpcSdkKeepAlive
 * sends the keep-alive datagram.
 */
#include "net/sdk_ipc.h"

#include <cstdio>

#include "app/app_context.h"
#include "app/module/pub/commonfunction/commonfunction.h"
#include "net/rtmp_push.h"
#include "net/sdk_callbacks.h"
#include "net/sdk_etc.h"
#include "net/sdk_link.h"
#include "net/sdk_ptz.h"
#include "platform/host/ptz_runner.h"

int IpcSdkInit() {
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d), \n", __FUNCTION__, __LINE__);
  // Four RTMP channels with audio, the HTTP server on port 86, and RTMP
  // restarts on changed parameter sets.  The camera's handlers fill the slots
  // they serve; an empty slot leaves its command without effect.
  SDKCallbackTable table = {};
  table.s32RtmpChannels = 4;
  table.s32RtmpAudioMask = 1;
  table.s32HttpServer = 1;
  // 0 leaves RTMP restarts on changed parameter sets switched on.
  table.s32ParamSetRestartOff = 0;
  table.StartAudio = SDKStartAudioCB;
  table.StopAudio = SDKStopAudioCB;
  table.SetAudioMode = SDKSetAudioModeCB;
  table.StartH26xVideo = SDKStartH26xVideoCB;
  table.StopH26xVideo = SDKStopH26xVideoCB;
  table.SetH26xMode = SDKSetH26xModeCB;
  table.PtzCmd = SDKPtzCmdCB;
  table.SetPreset = SDKSetPresetCB;
  table.ClearPreset = SDKClearPresetCB;
  table.GotoPreset = SDKGotoPresetCB;
  table.ClearPresetAll = SDKClearPresetAllCB;
  table.SetTime = SDKSetTimeCB;
  table.GetCapability = SDKGetCapabilityCB;
  table.GetEtcParams = SDKGetEtcParamsCB;
  table.SetEtcParams = SDKSetEtcParamsCB;
  table.SetEtcParamsStart = SDKSetEtcParamsStartCB;
  table.SetEtcParamsComplete = SDKSetEtcParamsCompleteCB;
  table.SetEtcDebugStart = SDKSetEtcDebugStartCB;
  table.SetEtcDebugStop = SDKSetEtcDebugStopCB;
  table.SetEtcTrackStart = SDKSetEtcTrackStartCB;
  table.SetEtcTrackStop = SDKSetEtcTrackStopCB;
  table.SetEtcFace = SDKSetEtcFaceCB;
  table.GetEtcFace = SDKGetEtcFaceCB;
  table.GetModel = SDKGetModelCB;
  table.Snapshot = SDKSnapshotCB;
  table.ViscaPassthrough = SDKViscaPassthroughCB;
  table.AlPtzCheckCenter = SDKAlPtzCheckCenterCB;
  table.SetEtcParamsEx = SDKSetEtcParamsExCB;
  table.GetEtcParamsEx = SDKGetEtcParamsExCB;
  table.Notify = SDKNotifyCB;
  table.SetNdiParam = SDKSetNdiParamCB;
  table.GetNdiParam = SDKGetNdiParamCB;
  // Slots not assigned above stay null, among them FillArea38, the record slots and ViscaDeferred.
  // Their commands therefore do nothing, and the VISCA tunnel always takes the passthrough path.
  SDKServerInit(&table);
  SetRtmpAudioParam(-1, 10, 16000, 1, 0);
  PtzSystem("/ipc/qelt&");
  return 0;
}

int IpcSdkRecvReady() {
  SDKSetRecvReady();
  // A short pause after the ready mark, before the states are reported.
  mSleep(100);
  CAppContext* ctx = g_pAppContext;
  // Without an application context, both link and tracking are reported as 0.
  int link = ctx != nullptr ? ctx->s32LinkState.load() : 0;
  int track = ctx != nullptr ? ctx->s32TrackState.load() : 0;
  SDKReportState(SDK_REPORT_LINK, link);
  SDKReportState(SDK_REPORT_TRACK, track);
  // Debug is always reported as 0 here; the debug report stores no value.
  SDKReportState(SDK_REPORT_DEBUG, 0);
  printf("kvell_now >>>>>>>>>>>>> <%s>:(%d),linkstate %d trackstate %d debugstate %d\n", __FUNCTION__, __LINE__,
         link, track, 0);
  return 0;
}

int IpcSdkKeepAlive() {
  SDKSendKeepAlive(0, 0, 0);
  return 0;
}
