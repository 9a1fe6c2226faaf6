// The stream sink: every encoded frame and every AAC packet of ptzd passes
// through StreamSinkCB, which the media layer calls through its callback
// registry (and the tracking link for the tracking library's own streams).
// The sink counts the main stream's frames (the encoder heartbeat), applies
// the output-source selection (which encoder or tracking stream is published
// as stream 0), labels the packet, feeds the tracking library, puts the
// packet into the NDI ring when hxlink asked for that stream, and hands it to
// the network fan-out.  The two smaller media callbacks live here too.
#pragma once
#include <stdint.h>

#include "app/module/pub/commonfunction/commonfunction.h"
#include "media/sample_comm_venc_stream.h"

// Channels the sink is called with besides the encoder channels 0..3.
enum {
  SINK_CHN_ALG_STREAM = 8,      // a stream of the tracking library
  SINK_CHN_AUDIO = 10,          // AAC packets of the audio capture thread
  SINK_CHN_ALG_COMPOSED = 241,  // the tracking library's composed output
};

// Output-source values (requested by the tracking link, applied by the sink).
enum {
  OUTPUT_SOURCE_MAIN = 0,
  OUTPUT_SOURCE_COMPOSED = 17,
};

// Added to the last output time stamp when stream 0's clock has not moved.
constexpr uint64_t kSinkPtsStepUs = 10000;

// Serialises the body of the sink (video packets).
extern CMutLock g_StreamLock;

// The stream sink: (channel, packet, length including the 12-byte header);
// 0 always.  The packet stays the caller's; the sink copies what it keeps.
int StreamSinkCB(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len);
// The PCM fetch of the USB audio source: the waiting raw frame's length with
// its address in *ppData, or 0 (and *ppData untouched) when none waits.
int PcmFetchCB(unsigned char** ppData);
// The PTZ request: sends a VISCA command (0..45) to the camera service and
// waits for its answer (at most 1 s); type 1 answers the zoom position in
// word 5 of the reply, type 2 pan, tilt and zoom in words 3, 4 and 5.
void PtzRequestCB(int s32Cmd, void* pCmd, void* pReply);

// What the sink remembers across calls.
struct StreamSinkState {
  uint64_t u64LastInPts;   // time stamp of the latest channel-0 packet
  uint64_t u64LastOutPts;  // time stamp of the latest packet sent as stream 0
  int32_t s32LastSrcChn;   // channel last published as stream 0
};
// A copy of the state, and back to the state at start.
StreamSinkState StreamSinkGetState();
void StreamSinkReset();
