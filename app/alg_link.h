// The application core's link to the tracking-algorithm library.
//
// Start-up (InitAlgorithm) hands the library the core's callbacks for the
// device type, checks that the installed library variant serves it, gives
// it the tracking settings and applies the crop windows it answers.  Work
// threads then feed it pictures from video processing channel 3 of groups 1
// (pan) and 0 (classification).  The library calls back on threads of its
// own: camera moves and position queries become numbered VISCA commands of
// the link to the camera service, boxes become cover regions on the video,
// information messages change settings, its own encoded streams go to the
// stream sink, and requests that need a reply are relayed to the service.
// DoPtzCtrolCmd is the same PTZ request in the message-queue form (hxlink,
// the media layer's PTZ request).
#pragma once
#include <cstdint>

#include "app/app_context.h"
#include "app/mcu_link.h"
#include "hxlink/master_msg.h"
#include "platform/alg/alg_api.h"
#include "platform/mpp/mpp_types.h"

// Start-up for device types 1..4: 0.
int InitAlgorithm(CAppContext* ctx);
// Applies the crop windows of a frame result (start-up and after each
// parameter save): 0.
int AlgSetFrameInf(CAppContext* ctx, _ALG_FRAME_RES_S_* res);

// A copy of the applied window A (index 0) or B (1).
AlgFrameWindow AlgAppliedWindow(CAppContext* ctx, int index);

// The library's callbacks.
int AlgPtzControlCB(int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request, _ALG_PTZ_CONTROL_GPARAM_S_* answer);
int AlgPtzControlExCB(int word, int kind, _ALG_PTZ_CONTROL_SPARAM_S_* request, _ALG_PTZ_CONTROL_GPARAM_EX_S_* answer);
int AlgOsdRectCB(int count, _ALG_OSD_PARAM_S_* boxes);
int AlgOsdRectExCB(int count, _ALG_OSD_PARAMEX_S_* boxes, int word);
int AlgSendToMcuCB(const uint8_t* bytes, int length);
int InfoTranChnCB(int kind, const uint8_t* bytes, int length);
int AlgStreamOutCB(uint8_t* packet, int length, int keyFrame);
int AlgMcuRequestCB(const uint8_t* request, int length, uint8_t* reply, int* replyLength);

// The message-queue form of a PTZ request: speeds in percent (-100..100),
// positive pan speed to the left.  answer receives {pan, tilt, zoom}; it
// must be given for kinds 29, 30, 32, 33 and 34.  0, or -1 for a kind-34
// query without an answer.
int DoPtzCtrolCmd(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t* answer);

// State reports of the library: stored in the context and reported to the
// SDK link once it is ready.
void SetNetWorkStateExt(int value);
void SetTrackStateExt(int value);
void SetDebugStateExt(int value);

// The command that links the library variant of a product line word
// ("qne", "pwo", "jov", "pim") and reboots.
void AlgRelinkCommand(const char* word, char* out, int size);
// Attempts of the relink after a variant mismatch, counted in a file so
// that a library that never matches cannot make the camera reboot for ever.
constexpr int kAlgRelinkAttempts = 3;
extern const char kAlgRelinkCountFile[];

// Work threads (never return).
void* AlgPanWorkThreadEntry(void* ctx);
void* AlgClsWorkThreadEntry(void* ctx);
// Ends both work threads' steps for good, waiting for a step under way (the
// teardown, before the media system is freed).
void AlgStopWorkThreads();
// One pass of each: takes one frame (waiting up to 200 ms) and hands it to
// the library.  Without a frame, or with its window disabled, it waits and
// returns.  1 when a frame was taken, else 0.
int AlgPanWorkStep(CAppContext* ctx);
int AlgClsWorkStep(CAppContext* ctx, uint32_t* frameCounter);

// Converts a frame (NV21) to RGB of width x height with the image engine.
// planes receives the R, G, B plane addresses: those of the frame-size
// planar RGB when small is given (which then receives the packed RGB of the
// requested size), else those of the RGB of the requested size (packed,
// addressed as three planes).  0, or -1 when the engine or its memory
// failed.  Serialised by one lock; its buffers are allocated on first use.
int AlgConvertToRgb(const MppVideoFrame* frame, void* planes[3], void** small, int width, int height);
// The device-type-2 path: the frame resized to width x height and, in mode
// 1, doubled in both directions as planar RGB in planes.  Frames above
// 921600 pixels are refused.  0 / -1.
int AlReSizeAndYUVToRGBEx(const MppVideoFrame* frame, void* planes[3], int width, int height, int mode);

// Forgets the link's state (drawn boxes, windows in use; the engine buffers
// stay): for tests.
void AlgLinkResetState();
void AlgOsdResetState();
