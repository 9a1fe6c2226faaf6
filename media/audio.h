// Audio layer of the media code: the chip's audio codec, audio input and
// output, the capture thread "hi_AiProc" (AAC-LC to the stream sink as
// channel 10, a raw copy for the USB audio source, loop-through to the line
// output) and the AAC encoder glue over vo-aacenc.
#pragma once
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "platform/audio/mpp_audio.h"

// Audio configuration bytes, carried as one int32: byte 0 sound type
// (2: two channels), byte 1 bit-rate index, byte 2 sample-rate code, byte 3 0.
inline int32_t AudioCfgMake(int soundType, int bitRateIndex, int sampleRateCode) {
  return static_cast<int32_t>((soundType & 0xff) | ((bitRateIndex & 0xff) << 8) | ((sampleRateCode & 0xff) << 16));
}
inline int AudioCfgSoundType(int32_t cfg) { return cfg & 0xff; }
inline int AudioCfgBitRateIndex(int32_t cfg) { return (cfg >> 8) & 0xff; }
inline int AudioCfgSampleRateCode(int32_t cfg) { return (cfg >> 16) & 0xff; }
// Sample-rate code 5: 44100 Hz, 6: 48000 Hz, any other 16000 Hz.
uint32_t AudioSampleRateOfCode(int sampleRateCode);
// Bit-rate index 1..8: 16000, 32000, 48000, 64000, 96000, 112000, 128000,
// 144000 bit/s; any other 48000.
uint32_t AudioBitRateOfIndex(int bitRateIndex);
// Sound type 2: two AAC channels, any other one.
int AudioChannelsOfSoundType(int soundType);

#define AUDIO_STREAM_CHN 10         // stream-sink channel of AAC packets
#define AUDIO_AAC_MAX_BYTES 1536    // one ADTS frame at most
#define AUDIO_PACKET_BYTES 1552     // the packet buffer: the 12-byte header and one ADTS frame
#define AUDIO_PCM_SLOT_BYTES 10240
#define AUDIO_CAPTURE_TRD_MAX 16
#define AUDIO_AI_USR_FRM_DEPTH 30

// One capture thread of audio input device 0, by input channel.
typedef struct {
  std::atomic<int32_t> s32Run;   // cleared to stop the thread; the thread clears it when it ends
  int32_t s32AiDev;
  int32_t s32AiChn;
  int32_t s32AencChnOrCfg;       // encoder channel, or the audio configuration bytes
  int32_t s32AoDev;
  int32_t s32AoChn;
  int32_t s32SendAenc;
  int32_t s32SendAo;
  pthread_t tid;
  int32_t s32Joinable;           // a thread was started and not yet joined
} AUDIO_CAPTURE_TRD_S;
extern AUDIO_CAPTURE_TRD_S g_astAudioCaptureTrd[AUDIO_CAPTURE_TRD_MAX];

// The PCM hand-over to the USB audio source: one raw frame (first channel),
// length 0 when empty.  The capture thread fills it only while it is empty;
// AudioPcmSlotFetch empties it.  Both take the slot's lock.
typedef struct {
  int32_t s32Len;
  uint8_t au8Buf[AUDIO_PCM_SLOT_BYTES];
} AUDIO_PCM_SLOT_S;
extern AUDIO_PCM_SLOT_S g_stPcmSlot;
// Copies len bytes into the slot when it is empty and len is below the slot's
// size; returns 1 when it did.
int AudioPcmSlotFill(const void* pData, int32_t len);
// Takes the waiting frame: copies it into the reader's own buffer, empties
// the slot and returns its length with the buffer's address in *ppData;
// returns 0 (and leaves *ppData alone) when no frame waits.  The buffer stays
// valid until the next fetch, so the capture thread can refill the slot while
// the reader copies.  For the PCM fetch of the media callbacks.
int AudioPcmSlotFetch(unsigned char** ppData);

// Microphone-input volume of the codec (initial 10).
extern std::atomic<int32_t> g_s32MicinVolume;

// The camera's stored power mode (0 standby, 1 picture on), set by the
// image-tuning glue's power-mode control.  The capture thread encodes, fills
// the PCM slot and loops through only while it is not 0.
extern std::atomic<int32_t> g_s32IspPowerMode;

// Codec.
int SAMPLE_INNER_CODEC_CfgAudio(uint32_t sampleRate);
int SAMPLE_COMM_AUDIO_CfgAcodec(const AIO_ATTR_S* pstAioAttr);

// Input and output.
int SAMPLE_COMM_AUDIO_StartAi(int32_t AiDevId, int32_t s32AiChnCnt, AIO_ATTR_S* pstAioAttr,
                              uint32_t enOutSampleRate, int32_t bResampleEn, const void* pstAiVqeAttr,
                              int32_t u32AiVqeType);
int SAMPLE_COMM_AUDIO_StartAo(int32_t AoDevId, int32_t s32AoChnCnt, AIO_ATTR_S* pstAioAttr,
                              uint32_t enInSampleRate, int32_t bResampleEn, const void* pstAoVqeAttr,
                              int32_t u32AoVqeType);
int SAMPLE_COMM_AUDIO_StopAi(int32_t AiDevId, int32_t s32AiChnCnt, int32_t bResampleEn, int32_t bVqeEn);
int SAMPLE_COMM_AUDIO_StopAo(int32_t AoDevId, int32_t s32AoChnCnt, int32_t bResampleEn, int32_t bVqeEn);

// Capture threads: "hi_AiProc" on input channel AiChn, encoding AAC to the
// stream sink and playing the frames on AoDev/AoChn (SpawnAiTrd), or sending
// the frames to encoder channel AeChn (SpawnAiAencTrd).  0, or -1 when the
// thread could not be started.
int SAMPLE_COMM_AUDIO_SpawnAiTrd(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn, int32_t s32AudioCfg);
int SAMPLE_COMM_AUDIO_SpawnAiAencTrd(int32_t AiDev, int32_t AiChn, int32_t AeChn);
int SAMPLE_COMM_AUDIO_DestoryTrdAi(int32_t AiDev, int32_t AiChn);

// Further threads of the layer, which the camera itself does not start.
// "hi_AencProc": encoder channel AeChn's streams to decoder channel AdChn and
// appended to pAecFd (the thread closes it).  -1 without a file.
int SAMPLE_COMM_AUDIO_SpawnAencAdecTrd(int32_t AeChn, int32_t AdChn, FILE* pAecFd);
// "hi_AdecProc": pAdcFd (closed by the thread) to decoder channel AdChn, over
// and over.  -1 without a file.
int SAMPLE_COMM_AUDIO_SpawnFileAdecTrd(int32_t AdChn, FILE* pAdcFd);
// "hi_AoVolProc": walks the output volume of AoDev up and down, mutes and
// unmutes, every 2 s.
int SAMPLE_COMM_AUDIO_SpawnAoVolTrd(int32_t AoDev);
int SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(int32_t AeChn);
int SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(int32_t AdChn);
int SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(int32_t AoDev);
int SAMPLE_COMM_AUDIO_DestoryAllTrd(void);

// Encoder channels 0 .. s32AencChnCnt - 1 and decoder channels, for payloads
// 19/20 (G.711), 21 (G.726), 23 (LPCM) and 49 (ADPCM).
int SAMPLE_COMM_AUDIO_StartAenc(int32_t s32AencChnCnt, uint32_t u32AencPtNumPerFrm, int32_t enType);
int SAMPLE_COMM_AUDIO_StopAenc(int32_t s32AencChnCnt);
int SAMPLE_COMM_AUDIO_StartAdec(int32_t AdChn, int32_t enType);
int SAMPLE_COMM_AUDIO_StopAdec(int32_t AdChn);

// Bindings: decoder to output, input to output, input to encoder.
int SAMPLE_COMM_AUDIO_AoBindAdec(int32_t AoDev, int32_t AoChn, int32_t AdChn);
int SAMPLE_COMM_AUDIO_AoUnbindAdec(int32_t AoDev, int32_t AoChn, int32_t AdChn);
int SAMPLE_COMM_AUDIO_AoBindAi(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn);
int SAMPLE_COMM_AUDIO_AoUnbindAi(int32_t AiDev, int32_t AiChn, int32_t AoDev, int32_t AoChn);
int SAMPLE_COMM_AUDIO_AencBindAi(int32_t AiDev, int32_t AiChn, int32_t AeChn);
int SAMPLE_COMM_AUDIO_AencUnbindAi(int32_t AiDev, int32_t AiChn, int32_t AeChn);

// ITU-T G.711 A-law expansion: count bytes to count 16-bit samples; returns
// the bytes written (2 x count).
int16_t G711ADecodeSample(uint8_t u8Alaw);
int G711ADecodeBuffer(int16_t* ps16Out, const uint8_t* pu8In, int count);

// AAC encoder glue (one encoder per process).
int AACEncodeInit(int32_t s32AudioCfg);
int AACEncodeOpen(int enable, int32_t s32AudioCfg);
// Encodes one frame of 1024 samples per channel; returns the length of the
// ADTS frame written to pOut (room for AUDIO_AAC_MAX_BYTES), 0 for none.
int AACEncodeFrame(const uint8_t* pIn, int len, uint8_t* pOut);
void AACEncodeClose(void);
// Clears the first-output flag: the next output is withheld again.
void AACEncodeResetFirstOutput(void);
