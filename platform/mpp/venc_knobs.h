// Test knobs of the stand-in encoder.  Knobs belong to a channel number and
// stay set across destroy and create.
#pragma once
#include <stdint.h>

#include "platform/codec/ptz_codec.h"

// Every pack of the frames encoded from now on gets `bytes` filler bytes in
// front of its data (MppVencPack::offset).
void PtzVencSetDataOffset(int32_t chn, uint32_t bytes);
// The next frame encoded on the channel is padded to at least `bytes` bytes
// (filler NAL units; the stream stays decodable).
void PtzVencInflateNextFrame(int32_t chn, uint32_t bytes);
// Queues a canned frame on a created channel as if its encoder had made it
// (the packs as given, byte for byte).  0 or the platform's error code.
int32_t PtzVencPutFrame(int32_t chn, const ptzcodec::EncodedFrame& frame);

struct PtzVencCounters {
  uint64_t pictures;   // pictures received (after frame-rate control)
  uint64_t encoded;    // frames queued
  uint64_t dropped;    // queued frames dropped because the reader was slow
  uint64_t idrForced;  // key frames forced by requests and by drops
  uint64_t scaled;     // pictures of another size that the encoder scaled itself
};
// Counters of the channel number since the process started.
PtzVencCounters PtzVencGetCounters(int32_t chn);
// Waits until the channel's encoder has no picture pending (tests that feed
// frames by hand and then look at the queue); false on time-out.
bool PtzVencWaitIdle(int32_t chn, int32_t milliSec);
