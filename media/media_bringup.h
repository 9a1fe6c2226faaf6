// Bring-up of the media platform at start-up: video buffer pools and media
// system, time-stamp base and media callbacks, video input, video processing,
// HDMI output and the encoder stream thread.  The encoder channels are made
// by VencSetConfig (media/venc_config.h) on the supervision loop.
//
// A failure that leaves no video ends the process with kMediaFatalExitStatus
// after its message; a failed HDMI output or audio step only leaves the
// camera without it.
#pragma once
#include <cstdint>

#include "app/app_context.h"
#include "media/media_vi.h"
#include "platform/audio/mpp_audio.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_vpss.h"

constexpr int kMediaFatalExitStatus = 1;

// Blocks of each of the two common pools.
constexpr uint32_t kMediaPoolBlocks = 10;

// HDMI bring-up registers.
constexpr uint32_t kHdmiRegPixelClock = 0x12150008;
constexpr uint32_t kHdmiRegOutput = 0x1214100C;
constexpr uint32_t kHdmiRegPins = 0x12010044;
extern const char kHdmiModuleLoad[];  // "insmod /mnt/app/ko/extdrv/sil9024.ko"

void InitMppSystem(CAppContext* ctx);
void InitVi(CAppContext* ctx);
void InitVpss(CAppContext* ctx);
void InitVo(CAppContext* ctx, int voChn);
void InitEncoder(CAppContext* ctx);
// (Re)starts audio with the block's audio parameters: codec, input and output
// device 0, and the capture thread.  A failed step is printed and leaves the
// camera without audio until the next audio change, which tries again.
void InitAudio(CAppContext* ctx);

// 1 after a successful InitAudio, until a failed one.
extern int g_bAudioStarted;

// The video-input settings of the camera (mode, timing family, one or two
// sensors), for the bring-up's start and the exit's stop; without a context
// those of a two-sensor camera at 30 frames per second.
SampleViConfig MediaViConfig(const CAppContext* ctx);
// Timing family of a video frame rate: 0 for multiples of 25, else 1.
int32_t MediaNormOf(int32_t frameRate);
// The pool configuration of the bring-up.
void MediaPoolConf(int32_t norm, MppVbConf* conf);
// Crop rectangle of video processing group 1 for a camera.
MppRect MediaGroup1Crop(int32_t customerVariant, int32_t deviceType, int deviceType4Flag);
// Audio interface attributes for the block's audio sample-rate code and
// video frame rate.
void MediaAioAttr(int32_t sampleRateCode, int32_t videoFrameRate, AIO_ATTR_S* attr);
// Time-stamp base: the wall-clock time in microseconds.
uint64_t MediaPtsBase(CAppContext* ctx);
