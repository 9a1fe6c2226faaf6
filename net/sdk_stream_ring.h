// The SDK stream ring: the shared-memory ring through which ptzd hands the
// encoded video streams to the outside network service process.
//
// Reader protocol (the network service process is the only reader): System V
// segment key 210007, 4 MiB, mode 0660; the ring layout of the NDI ring (an
// 8-byte header {int32 write offset, int32 read offset}, then the data area,
// packets of an int32 length followed by that many bytes, wrapping at the end
// of the data area; one byte always stays free).  The reader advances the
// read offset only.  Every packet is one frame packet: the 12-byte header
// (byte 0 'Q' H.264 or 'U' H.265, byte 1 the stream 0..3, byte 2 1 for a key
// frame, bytes 4..11 the little-endian time stamp in microseconds) and the
// Annex-B data.  Only streams that the service enabled are written; after a
// packet of a stream was refused (ring full) that stream continues with its
// next key frame, so a reader never sees a gap without a key frame after it.
#pragma once
#include <stdint.h>
#include <sys/types.h>

class CShareMemory;

constexpr key_t kSdkStreamShmKey = 210007;
constexpr uint32_t kSdkStreamShmSize = 0x400000;  // 4 MiB

// Creates the producer when it does not exist yet: attaches the segment with
// the key (created 0660 when missing) and continues from the offsets found.
// The producer (unattached when no segment could be had).
CShareMemory* SDKStreamRingCreate(key_t key = kSdkStreamShmKey, uint32_t size = kSdkStreamShmSize);
// The producer, or nullptr before SDKStreamRingCreate.
CShareMemory* SDKStreamRingGet();
// One packet into the ring: its length; -1 when there is no attached
// producer; -1 with "PANIC: H26x Stream share Mem Ring Buffer Full" when the
// ring has no room.  `create` makes the producer first when it does not
// exist yet (as SDKStreamRingCreate with the default key and size), under
// the same lock: the frame path takes it once per packet.
int SDKStreamRingPut(const void* data, int length, bool create = false);
// Detaches, removes and deletes the producer.
void SDKStreamRingDestroy();
