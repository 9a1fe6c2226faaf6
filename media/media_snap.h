// JPEG snapshot channel of the media layer, the stream-to-file writers, and
// the owner of encoder channel 4, which the snapshot and the USB video
// source share.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/mpp/venc.h"

// The file every snapshot writes (device-side path).
#define SNAP_FILE_NAME "/var/snap.jpg"
// Largest thumbnail that the thumbnail cut keeps.
#define SNAP_MAX_THM_SIZE 65536

// Encoder channel 4: one user at a time.
enum VencChn4Owner {
  VENC_CHN4_FREE = 0,
  VENC_CHN4_SNAPSHOT = 1,
  VENC_CHN4_UVC = 2,
};
constexpr int32_t kVencSharedChn = 4;

// Claims encoder channel 4 for owner.  A running snapshot is waited for, at
// most waitMs; a claim by the USB video source is never waited for: a
// snapshot is refused at once while the USB video source streams.  0, or -1
// when the channel stays busy.
int32_t SAMPLE_COMM_VENC_ClaimSharedChn(VencChn4Owner owner, int32_t waitMs);
// Gives the channel back (only its owner can); 0 / -1.
int32_t SAMPLE_COMM_VENC_ReleaseSharedChn(VencChn4Owner owner);
// The current owner.
VencChn4Owner SAMPLE_COMM_VENC_SharedChnOwner(void);

// Snapshots saved since the process started (names the thumbnail files).
extern uint32_t g_u32SnapCnt;

// Creates the JPEG channel of the size; 0, or the platform's error.
int32_t SAMPLE_COMM_VENC_SnapStart(int32_t chn, const MppSize* size, int32_t supportDcf);
// Takes one picture and saves it with SaveSnap.  0 when a picture was got
// and saved, -1 otherwise (no picture within 2 s included).
int32_t SAMPLE_COMM_VENC_SnapProcess(int32_t chn, int32_t saveJpg, int32_t saveThm);
// Stops reception and destroys the channel; 0 / -1.
int32_t SAMPLE_COMM_VENC_SnapStop(int32_t chn);
// Writes the picture to /var/snap.jpg (replacing it whole) and, with saveThm,
// its embedded thumbnail to "snap_thm_<n>.jpg"; counts the snapshot.  0 / -1.
int32_t SAMPLE_COMM_VENC_SaveSnap(const MppVencStream* stream, int32_t saveJpg, int32_t saveThm);
// Cuts the embedded thumbnail out of a JPEG file into another file; 0 / -1.
int32_t SAMPLE_COMM_VENC_GetThm(const char* jpegPath, const char* thmPath);

// Stream writers: every pack from its data offset to its end, flushed after
// each; 0 / -1 when a write fails.
int32_t SAMPLE_COMM_VENC_SaveH264(FILE* fp, const MppVencStream* stream);
int32_t SAMPLE_COMM_VENC_SaveH265(FILE* fp, const MppVencStream* stream);
int32_t SAMPLE_COMM_VENC_SaveMJpeg(FILE* fp, const MppVencStream* stream);
int32_t SAMPLE_COMM_VENC_SaveJPEG(FILE* fp, const MppVencStream* stream);
int32_t SAMPLE_COMM_VENC_SaveStream(FILE* fp, const MppVencStream* stream);
// The writer of the payload (96, 265, 1002); -1 for any other.
int32_t SAMPLE_COMM_VENC_SaveStreamByPayload(int32_t payload, FILE* fp, const MppVencStream* stream);
// Writes the packs of a stream whose packs may wrap around the end of the
// channel's stream buffer; 0 / -1.
int32_t SAMPLE_COMM_VENC_SaveFile(FILE* fp, const MppVencStreamBufInfo* bufInfo, const MppVencStream* stream);
