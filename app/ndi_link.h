// The NDI link of ptzd: what hxlink needs from the camera application.
//
// At NDI start ptzd runs the outside start script, loads the NDI names,
// creates its producer of the shared-memory ring and starts the queue thread
// CatchMsgThreadEntry, which serves the commands that hxlink (and outside
// clients) put into the System V message queue and answers through the ring.
// The ring also carries the frames of the streams hxlink asked for and the
// restart request.
#pragma once
#include <stdint.h>

#include "app/app_context.h"
#include "hxlink/master_msg.h"

struct IspModuleAttr;

// The NDI settings file (the 204-byte NdiSettingParam, byte for byte) and
// the outside start script.
extern const char kNdiSettingFile[];
extern const char kNdiStartCommand[];

// Queue commands that outside clients send besides hxlink's 0x5A00..0x5A06.
enum {
  MSG_CLIENT_SNAP_SIZE = 0x5B01,  // word 1: snapshot size
  MSG_CLIENT_SNAPSHOT = 0x5B02,   // word 0: mode
  MSG_CLIENT_PTZ_CMD = 0x5B03,    // as 0x5A05
  MSG_CLIENT_PICTURE = 0x5B04,    // word 0 selects the adjustment, word 1 the value
  MSG_CLIENT_ITEM19 = 0x5B05,     // word 0 = 1: camera item 19 ("Factory Default") := 1
};

// Sizes of the ring control packets (12-byte frame header first).
constexpr int kNdiPacketHeader = 12;
constexpr int kNdiNamesPacketSize = 216;    // 0xA1
constexpr int kNdiEncParamPacketSize = 32;  // 0xA2
constexpr int kNdiRestartPacketSize = 12;   // 0xA3

// Number of streams hxlink can ask for (NDI send flags, EncStreamParam).
constexpr int kNdiStreamCount = 4;

// Camera items that the picture adjustments and the factory default touch.
enum {
  CAM_ITEM_FACTORY_DEFAULT = 19,
  CAM_ITEM_SHARPNESS = 21,
  CAM_ITEM_BRIGHTNESS = 22,
  CAM_ITEM_CONTRAST = 23,
  CAM_ITEM_SATURATION = 24,
  CAM_ITEM_HUE = 25,
  CAM_ITEM_MIRROR = 129,
  CAM_ITEM_FLIP = 132,
};

// NDI start: start script, names, ring producer, queue thread.  What starting
// the thread returns (0 or -1).
int InitNdi(CAppContext* ctx);
// Thread body: serves the queue for ever; returns only (0) when the queue
// cannot be opened.
void* CatchMsgThreadEntry(void* ctx);

// The names: the settings file (up to 204 bytes, a shorter file leaves the
// rest zero), or the defaults "Public", "NDI Camera", "NDI Stream" and an
// empty second source when there is no file.  Every name field ends with a
// NUL.  0 from the file, 1 defaults.
int LoadNdiSettingParam(NdiSettingParam* param);
// Writes the 204-byte file durably; 0 / -1.
int SaveNdiSettingParam(const NdiSettingParam* param);
// New names from the network side (at most 204 bytes of data are taken):
// when they differ from the context's, the context's copy takes them, the
// file is rewritten and hxlink is asked to restart (0xA3), even when the file
// could not be written.  1 changed, 0 unchanged, -1 bad arguments.
int NdiUpdateSettingParam(CAppContext* ctx, const void* data, int length);
// A copy of the context's names, taken under the lock of the records that
// hxlink is told.
void NdiGetSettingParam(CAppContext* ctx, NdiSettingParam* out);

// The encoder parameters of a stream as hxlink is told them: stored under
// the same lock the queue thread reads them with.  1 when they changed, 0
// when not, -1 for a stream outside 0..3.  The caller asks hxlink to restart
// (NdiPutRestartRequest) when it needs to.
int NdiSetEncStreamParam(CAppContext* ctx, int stream, const EncStreamParam* param);

// Ring control packets, byte for byte.
void MakeNdiNamesPacket(const NdiSettingParam* param, uint8_t out[kNdiNamesPacketSize]);
void MakeNdiEncParamPacket(int stream, const EncStreamParam* param, uint8_t out[kNdiEncParamPacketSize]);
// Puts the restart request (0xA3) into the NDI ring: PutH26xBuffer's result,
// -1 when there is no producer.
int NdiPutRestartRequest(CAppContext* ctx);

// Stream index of a queue command: text word 0 when it names one of the four
// streams, else 0.
int NdiStreamIndex(int32_t word0);

// What the queue thread calls outside the NDI link: the real functions by
// default; tests put their own in.
struct NdiLinkOps {
  int64_t (*clockMs)(CAppContext* ctx);
  int32_t (*requestIdr)(int32_t chn, int32_t instant);
  int (*doPtzCtrolCmd)(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t* answer);
  int (*captureSnapJpeg)(CAppContext* ctx, int mode, uint8_t* buffer, int size);
  IspModuleAttr* (*ispAttr)(int pipe);
  int (*setBrightness)(IspModuleAttr* attr, int value);
  int (*setSaturation)(IspModuleAttr* attr, int value);
  int (*setContrast)(IspModuleAttr* attr, int value);
  int (*setSharpness)(IspModuleAttr* attr, int value);
  int (*setHue)(IspModuleAttr* attr, int value);
  int (*updateParam)(IspModuleAttr* attr);
  int (*setFlip)(int mode);
  int (*setMirror)(int mode);
  int (*postItemValue)(int id, int value);
};
extern const NdiLinkOps g_stNdiLinkOps;

// Serves one queue record (the text as received; bytes past a short text are
// zero): stamps the hxlink watchdog, acts by type, prints the debug line.
void NdiServeMessage(CAppContext* ctx, const MasterMsg* msg, const NdiLinkOps& ops);
// Receives and serves records of the queue until the receive fails for a
// reason other than a signal (the queue was removed); returns that errno.
int NdiServeQueue(CAppContext* ctx, int queueId, const NdiLinkOps& ops);
