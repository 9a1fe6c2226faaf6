// Encoder configuration: keeps encoder channels 0 .. 2 x (video input
// count) - 1 in step with their parameters in the parameter block.
#pragma once
#include <cstdint>

#include "app/app_context.h"

// Highest bit rate (kbit/s) of a network stream.
constexpr int32_t kVencMaxBitRate = 12000;
// Attempts at starting a changed channel before it is left stopped.
constexpr int kVencStartAttempts = 3;

// Stops, reconfigures, starts and binds every changed channel; refreshes the
// stream parameters hxlink reads and asks hxlink to restart when those of
// stream 0 or 2 changed.  A channel that fails to start (or to bind) is left
// stopped, not marked running, and tried again on the next calls, at most
// kVencStartAttempts times for one change.  Runs on the supervision loop.  0.
int VencSetConfig(CAppContext* ctx);

// The video processing group and channel that feed encoder channel chn.
void VencSourceOf(const CAppContext* ctx, int chn, int32_t* vpssGrp, int32_t* vpssChn);
