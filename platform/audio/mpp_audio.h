// Audio input (AI) and audio output (AO) of the media platform stand-in.
//
// Audio input device 0 is a simulated capture interface: each enabled channel
// delivers one frame of u32PtNumPerFrm 16-bit samples every
// u32PtNumPerFrm / rate seconds, a steady 1 kHz tone at -12 dBFS, so encoded
// audio can be decoded and checked.  The channel's descriptor (GetFd) is
// readable while a frame waits, so select() and poll() work on it.
//
// Audio output plays frames away at once; when the file
// $PTZ_ROOT/sim/ao<dev>.wav exists as the device is enabled, every frame
// sent to it is appended to that file as PCM WAV.
//
// Calls are traced and take injected failures as every call of the media
// platform stand-in does (platform/mpp/README.md); per-frame calls write no
// trace line and are counted instead (platform/audio/audio_sim.h).  Results
// are 0 or the platform's 32-bit error codes.  Devices and channels need the
// media system initialised (HI_MPI_SYS_Init) and are reset by
// HI_MPI_SYS_Exit.  All records here stay inside the process.
#pragma once
#include <stdint.h>

#include "platform/mpp/mpp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors are MPP_ERR(MPP_MOD_AI / MPP_MOD_AO / MPP_MOD_AENC / MPP_MOD_ADEC,
// MPP_EC_*) of platform/mpp/mpp_types.h; a device or channel that is not
// enabled (or not created) answers MPP_EC_UNEXIST.

#define AUDIO_MAX_DEV 1
#define AUDIO_MAX_CHN 16
#define AUDIO_MAX_PTNUM 2048  // samples per frame and channel
#define AUDIO_MAX_USR_FRM_DEPTH 30

enum { AUDIO_BIT_WIDTH_8 = 0, AUDIO_BIT_WIDTH_16 = 1, AUDIO_BIT_WIDTH_24 = 2 };
enum { AUDIO_SOUND_MODE_MONO = 0, AUDIO_SOUND_MODE_STEREO = 1 };

// Attributes of an audio interface (input or output device).
typedef struct {
  uint32_t u32SampleRate;   // Hz
  uint32_t u32BitWidth;     // AUDIO_BIT_WIDTH_*; the stand-in serves 16-bit only
  uint32_t u32WorkMode;     // interface mode; 0 master
  uint32_t u32SoundMode;    // AUDIO_SOUND_MODE_*
  uint32_t u32ExtFlag;      // 8-bit sample extension; unused at 16 bits
  uint32_t u32FrmNum;       // frames the device buffers
  uint32_t u32PtNumPerFrm;  // samples per frame and channel
  uint32_t u32ChnCnt;       // interface channels; stereo pairs them
  uint32_t u32ClkSel;       // clock selection
} AIO_ATTR_S;

// One audio frame.  In stereo mode pVirAddr[0] holds the left and
// pVirAddr[1] the right samples, u32Len bytes each; in mono mode only [0].
typedef struct {
  uint32_t u32BitWidth;
  uint32_t u32SoundMode;
  void* pVirAddr[2];
  uint32_t u32PhyAddr[2];
  uint64_t u64TimeStamp;  // capture time, microseconds on the media time base
  uint32_t u32Seq;        // frame number of the channel
  uint32_t u32Len;        // bytes per channel
  uint32_t u32PoolId[2];
} AUDIO_FRAME_S;

// The echo-cancellation reference that travels with a captured frame.
typedef struct {
  AUDIO_FRAME_S stRefFrame;
  int32_t bValid;    // 0: no reference (the stand-in has no echo canceller)
  int32_t bSysBind;
} AEC_FRAME_S;

typedef struct {
  uint32_t u32UsrFrmDepth;  // frames kept for GetFrame; 0 forbids GetFrame
} AI_CHN_PARAM_S;

// Audio input.
int32_t HI_MPI_AI_SetPubAttr(int32_t aiDev, const AIO_ATTR_S* attr);
int32_t HI_MPI_AI_GetPubAttr(int32_t aiDev, AIO_ATTR_S* attr);
int32_t HI_MPI_AI_Enable(int32_t aiDev);
int32_t HI_MPI_AI_Disable(int32_t aiDev);
int32_t HI_MPI_AI_EnableChn(int32_t aiDev, int32_t aiChn);
int32_t HI_MPI_AI_DisableChn(int32_t aiDev, int32_t aiChn);
int32_t HI_MPI_AI_GetChnParam(int32_t aiDev, int32_t aiChn, AI_CHN_PARAM_S* param);
int32_t HI_MPI_AI_SetChnParam(int32_t aiDev, int32_t aiChn, const AI_CHN_PARAM_S* param);
int32_t HI_MPI_AI_GetFd(int32_t aiDev, int32_t aiChn);
// milliSec: -1 waits for a frame, 0 returns at once, > 0 waits that long.
int32_t HI_MPI_AI_GetFrame(int32_t aiDev, int32_t aiChn, AUDIO_FRAME_S* frame, AEC_FRAME_S* aec,
                           int32_t milliSec);
int32_t HI_MPI_AI_ReleaseFrame(int32_t aiDev, int32_t aiChn, const AUDIO_FRAME_S* frame,
                               const AEC_FRAME_S* aec);
int32_t HI_MPI_AI_EnableReSmp(int32_t aiDev, int32_t aiChn, uint32_t outSampleRate);
int32_t HI_MPI_AI_DisableReSmp(int32_t aiDev, int32_t aiChn);
// Voice-quality enhancement: type 1 talk (paired with output aoDev/aoChn),
// 2 high fidelity, 3 record.  The stand-in keeps the setting and does not
// process the sound.
int32_t HI_MPI_AI_SetVqeAttr(int32_t aiDev, int32_t aiChn, int32_t aoDev, int32_t aoChn, int32_t type,
                             const void* attr);
int32_t HI_MPI_AI_EnableVqe(int32_t aiDev, int32_t aiChn);
int32_t HI_MPI_AI_DisableVqe(int32_t aiDev, int32_t aiChn);

// Audio output.
int32_t HI_MPI_AO_SetPubAttr(int32_t aoDev, const AIO_ATTR_S* attr);
int32_t HI_MPI_AO_GetPubAttr(int32_t aoDev, AIO_ATTR_S* attr);
int32_t HI_MPI_AO_Enable(int32_t aoDev);
int32_t HI_MPI_AO_Disable(int32_t aoDev);
int32_t HI_MPI_AO_EnableChn(int32_t aoDev, int32_t aoChn);
int32_t HI_MPI_AO_DisableChn(int32_t aoDev, int32_t aoChn);
int32_t HI_MPI_AO_SendFrame(int32_t aoDev, int32_t aoChn, const AUDIO_FRAME_S* frame, int32_t milliSec);
int32_t HI_MPI_AO_EnableReSmp(int32_t aoDev, int32_t aoChn, uint32_t inSampleRate);
int32_t HI_MPI_AO_DisableReSmp(int32_t aoDev, int32_t aoChn);
int32_t HI_MPI_AO_SetVqeAttr(int32_t aoDev, int32_t aoChn, int32_t type, const void* attr);
int32_t HI_MPI_AO_EnableVqe(int32_t aoDev, int32_t aoChn);
int32_t HI_MPI_AO_DisableVqe(int32_t aoDev, int32_t aoChn);
// Output volume in dB (-121..6) and mute with fade.
int32_t HI_MPI_AO_SetVolume(int32_t aoDev, int32_t volumeDb);
int32_t HI_MPI_AO_GetVolume(int32_t aoDev, int32_t* volumeDb);
int32_t HI_MPI_AO_SetMute(int32_t aoDev, int32_t enable, int32_t fade, int32_t fadeInRate, int32_t fadeOutRate);

// Audio encoder (AENC) and decoder (ADEC) channels.  Payload types: 19 G.711
// A-law, 20 G.711 mu-law and 23 raw 16-bit PCM are coded for real; 21 G.726
// and 49 ADPCM are refused (MPP_EC_NOT_SUPPORT).  An encoder channel takes
// frames sent to it or from an input channel bound to it
// (HI_MPI_SYS_Bind (21,dev,chn) -> (23,0,aenc)); a decoder channel plays
// what it decodes on the output channel bound to it ((24,0,adec) ->
// (22,dev,chn)).  An input channel bound to an output channel plays there.
#define AUDIO_MAX_AENC_CHN 32
#define AUDIO_MAX_ADEC_CHN 32
enum {
  AUDIO_PT_G711A = 19,
  AUDIO_PT_G711U = 20,
  AUDIO_PT_G726 = 21,
  AUDIO_PT_LPCM = 23,
  AUDIO_PT_ADPCMA = 49,
};

typedef struct {
  int32_t s32Rate;  // G.726 rate code
} AUDIO_G726_ATTR_S;
typedef struct {
  int32_t s32Type;  // ADPCM variant
} AUDIO_ADPCM_ATTR_S;

typedef struct {
  int32_t s32Type;           // AUDIO_PT_*
  uint32_t u32PtNumPerFrm;   // samples per frame
  uint32_t u32BufSize;       // streams the channel keeps, in frames
  const void* pValue;        // AUDIO_G726_ATTR_S / AUDIO_ADPCM_ATTR_S, or null
} AENC_CHN_ATTR_S;

typedef struct {
  int32_t s32Type;           // AUDIO_PT_*
  uint32_t u32BufSize;       // streams the channel keeps
  int32_t s32Mode;           // 0 pack mode, 1 stream mode
  const void* pValue;
} ADEC_CHN_ATTR_S;

// One coded audio frame.
typedef struct {
  uint8_t* pStream;
  uint32_t u32PhyAddr;
  uint32_t u32Len;
  uint64_t u64TimeStamp;
  uint32_t u32Seq;
} AUDIO_STREAM_S;

int32_t HI_MPI_AENC_CreateChn(int32_t aeChn, const AENC_CHN_ATTR_S* attr);
int32_t HI_MPI_AENC_DestroyChn(int32_t aeChn);
int32_t HI_MPI_AENC_SendFrame(int32_t aeChn, const AUDIO_FRAME_S* frame, const AEC_FRAME_S* aec);
int32_t HI_MPI_AENC_GetFd(int32_t aeChn);
// milliSec: -1 waits, 0 returns at once, > 0 waits that long.
int32_t HI_MPI_AENC_GetStream(int32_t aeChn, AUDIO_STREAM_S* stream, int32_t milliSec);
int32_t HI_MPI_AENC_ReleaseStream(int32_t aeChn, const AUDIO_STREAM_S* stream);

int32_t HI_MPI_ADEC_CreateChn(int32_t adChn, const ADEC_CHN_ATTR_S* attr);
int32_t HI_MPI_ADEC_DestroyChn(int32_t adChn);
// block 1 waits for room, 0 fails at once when the channel is full.
int32_t HI_MPI_ADEC_SendStream(int32_t adChn, const AUDIO_STREAM_S* stream, int32_t block);
// Ends the current stream; instant 0 decodes what is buffered first.
int32_t HI_MPI_ADEC_SendEndOfStream(int32_t adChn, int32_t instant);

#ifdef __cplusplus
}
#endif
