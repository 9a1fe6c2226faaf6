// Test controls of the audio stand-in (not part of the platform's interface).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The test signal of audio input: the left (or mono) channel carries
// PTZ_AUDIO_TONE_HZ, the right channel of a stereo pair PTZ_AUDIO_TONE_RIGHT_HZ,
// both at PTZ_AUDIO_TONE_AMPLITUDE (-12 dBFS).  Sample n of a channel since
// it was enabled is round(A * sin(2 pi f n / rate)).
#define PTZ_AUDIO_TONE_HZ 1000
#define PTZ_AUDIO_TONE_RIGHT_HZ 500
#define PTZ_AUDIO_TONE_AMPLITUDE 8231
int16_t PtzAudioToneSample(uint32_t frequency, uint32_t sampleRate, uint64_t index);

// Stall switch: while on, no input channel delivers frames.  The file
// $PTZ_ROOT/sim/inject/ai_stall stalls input the same way while it exists.
void PtzAudioSetStall(int on);

typedef struct {
  uint64_t produced;  // frames the channel captured
  uint64_t taken;     // frames handed out by HI_MPI_AI_GetFrame
  uint64_t released;  // frames given back by HI_MPI_AI_ReleaseFrame
  uint64_t dropped;   // frames lost because the user queue was full or off
} PtzAudioAiCounts;
// Counts since the channel was last enabled; -1 for a bad device or channel.
int PtzAudioGetAiCounts(int32_t aiDev, int32_t aiChn, PtzAudioAiCounts* counts);
// Frames HI_MPI_AO_SendFrame accepted since the channel was last enabled.
uint64_t PtzAudioGetAoFrames(int32_t aoDev, int32_t aoChn);

// Disables every device and channel, destroys every encoder and decoder
// channel, zeroes the counts and clears the stall switch.  (Failures are
// injected through the platform core: MppInjectFailure.)
void PtzAudioReset(void);

#ifdef __cplusplus
}
#endif
