// Links between the parts of the audio stand-in (input and output in
// audio.cpp, encoder and decoder channels in audio_codec.cpp).
#pragma once
#include <stdint.h>

#include "platform/audio/mpp_audio.h"

// Plays samples on an output channel, as a binding into it delivers them
// (right is null for mono).  Does nothing when the channel is not enabled.
void AudioAoPlay(int32_t aoDev, int32_t aoChn, const int16_t* left, const int16_t* right, uint32_t samples);
// A frame an input channel delivers to the encoder channel bound to it.
void AudioAencTake(int32_t aeChn, const AUDIO_FRAME_S& frame);
// Destroys every encoder and decoder channel (the media system's exit).
void AudioCodecReset();

// G.711 (ITU-T) companding of one 16-bit sample.
uint8_t AudioAlawEncode(int16_t sample);
int16_t AudioAlawDecode(uint8_t code);
uint8_t AudioUlawEncode(int16_t sample);
int16_t AudioUlawDecode(uint8_t code);
