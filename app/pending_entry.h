// Entry points of the application core's own parts that are not in this
// build yet (tracking link) and the tracking library's calls: each says so on standard output and
// returns.  The issues that build them replace these.
#pragma once
#include <atomic>
#include <cstdint>

#include "app/app_context.h"
#include "app/isp_tune.h"     // image-tuning glue, built
#include "app/osd_region.h"   // InitIspAndUi, ExitUi, built
#include "app/snapshot.h"  // CaptureSnapJpeg, built
#include "hxlink/master_msg.h"

#include "app/mcu_link.h"  // VISCA link, built

int InitAlgorithm(CAppContext* ctx);
int AlgSetFrameInf(CAppContext* ctx, _ALG_FRAME_RES_S_* res);

// Tracking link: carries out a PTZ command of hxlink or the queue (kinds of
// _EPTZ_CONTROL_TYPE_E_ and further ones).  answer receives {pan, tilt,
// zoom, focus} for the position queries; it must always be given.  0, or -1.
int DoPtzCtrolCmd(int kind, _EPTZ_CONTROL_SPARAM_S_* request, int32_t* answer);

// Tracking library: an encoded frame of the stream that the algorithm
// analyses (12-byte frame header, then the data).
int AlgSendStream(void* packet, int length, int flag);

// Tracking library: settings block and result; 0 when accepted.
int AlgSetEtcParam(void* etcParam, _ALG_FRAME_RES_S_* res);
int AlgSetEtcTmpParam(int key, int value);

// Tracking library: a VISCA frame or record the camera forwards (kind 1: a
// command frame of the camera service).
int AlgSendRspFromSer(int kind, const void* data, int length);
