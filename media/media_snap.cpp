// JPEG snapshot channel, stream-to-file writers and the owner of encoder
// channel 4.
#include "media/media_snap.h"

#include <sys/select.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/media_comm.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

// Advanced only after SAMPLE_COMM_VENC_SaveSnap fully succeeds, so a failed snapshot's thumbnail
// name is reused by the next one.
uint32_t g_u32SnapCnt = 0;

namespace {

// Longest wait, in seconds, in SAMPLE_COMM_VENC_SnapProcess for the channel to hold a picture.
constexpr int kSnapWaitSeconds = 2;

// g_chn4Lock guards g_chn4Owner; g_chn4Freed is notified each time the owner releases channel 4.
std::mutex g_chn4Lock;
std::condition_variable g_chn4Freed;
VencChn4Owner g_chn4Owner = VENC_CHN4_FREE;

// Writes bytes offset..len of each pack, e.g. offset 4 and len 100 write 96 bytes from addr+4. An
// offset beyond len or a short write stops with -1, leaving earlier packs in the file; zero packs
// write nothing and return 0.
int32_t WritePacks(FILE* fp, const MppVencStream* stream) {
  if (fp == nullptr || stream == nullptr) return -1;
  for (uint32_t i = 0; i < stream->packCount; ++i) {
    const MppVencPack& p = stream->packs[i];
    if (p.offset > p.len) return -1;
    const size_t len = p.len - p.offset;
    if (fwrite(p.addr + p.offset, 1, len, fp) != len) return -1;
    fflush(fp);
  }
  return 0;
}

bool WriteAllTo(FILE* fp, const uint8_t* data, size_t len) { return fwrite(data, 1, len, fp) == len; }

// Start (the last start-of-image marker before it) and end (just behind
// its end-of-image marker) of the first complete picture in the bytes; both
// 0 when there is none.
void FindPicture(const std::vector<uint8_t>& b, long* start, long* end) {
  *start = 0;
  *end = 0;
  // Each start-of-image marker moves start, so the last one before the first end-of-image marker
  // wins; an end marker seen before any start marker is ignored. E.g. start markers at 0 and 200
  // and an end marker at 5000 give start 200 and end 5002.
  bool seenSoi = false;
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] != 0xFF) continue;
    if (b[i + 1] == 0xD8) {
      *start = static_cast<long>(i);
      seenSoi = true;
    } else if (b[i + 1] == 0xD9 && seenSoi) {
      *end = static_cast<long>(i + 2);
      return;
    }
  }
}

}  // namespace

// The loop rechecks the owner after every wake-up, spurious ones included. A waitMs of 0 or less
// puts the deadline at now, so a channel held by a snapshot makes the wait time out at once.
int32_t SAMPLE_COMM_VENC_ClaimSharedChn(VencChn4Owner owner, int32_t waitMs) {
  if (owner != VENC_CHN4_SNAPSHOT && owner != VENC_CHN4_UVC) return -1;
  std::unique_lock<std::mutex> lock(g_chn4Lock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  for (;;) {
    if (g_chn4Owner == VENC_CHN4_FREE) {
      g_chn4Owner = owner;
      return 0;
    }
    // The USB video source holds the channel for as long as it streams.
    if (g_chn4Owner == VENC_CHN4_UVC) return -1;
    // A timeout fails only if the channel is still taken; if it was freed right at the deadline
    // the loop goes round and claims it.
    if (g_chn4Freed.wait_until(lock, deadline) == std::cv_status::timeout && g_chn4Owner != VENC_CHN4_FREE) {
      return -1;
    }
  }
}

// notify_all wakes every waiting claim; the first to retake the lock gets the channel and the
// others wait again until their own deadline.
int32_t SAMPLE_COMM_VENC_ReleaseSharedChn(VencChn4Owner owner) {
  std::lock_guard<std::mutex> lock(g_chn4Lock);
  if (owner == VENC_CHN4_FREE || g_chn4Owner != owner) return -1;
  g_chn4Owner = VENC_CHN4_FREE;
  g_chn4Freed.notify_all();
  return 0;
}

// The value may already be stale once the lock is dropped, so it can only serve as a hint.
VencChn4Owner SAMPLE_COMM_VENC_SharedChnOwner(void) {
  std::lock_guard<std::mutex> lock(g_chn4Lock);
  return g_chn4Owner;
}

int32_t SAMPLE_COMM_VENC_SaveH264(FILE* fp, const MppVencStream* stream) { return WritePacks(fp, stream); }
int32_t SAMPLE_COMM_VENC_SaveH265(FILE* fp, const MppVencStream* stream) { return WritePacks(fp, stream); }
int32_t SAMPLE_COMM_VENC_SaveMJpeg(FILE* fp, const MppVencStream* stream) { return WritePacks(fp, stream); }
int32_t SAMPLE_COMM_VENC_SaveJPEG(FILE* fp, const MppVencStream* stream) { return WritePacks(fp, stream); }
int32_t SAMPLE_COMM_VENC_SaveStream(FILE* fp, const MppVencStream* stream) { return WritePacks(fp, stream); }

// Only H.264, H.265 and MJPEG payloads are mapped; MPP_PT_JPEG and every other payload give -1
// without writing.
int32_t SAMPLE_COMM_VENC_SaveStreamByPayload(int32_t payload, FILE* fp, const MppVencStream* stream) {
  switch (payload) {
    case MPP_PT_H264:
      return SAMPLE_COMM_VENC_SaveH264(fp, stream);
    case MPP_PT_H265:
      return SAMPLE_COMM_VENC_SaveH265(fp, stream);
    case MPP_PT_MJPEG:
      return SAMPLE_COMM_VENC_SaveMJpeg(fp, stream);
    default:
      return -1;
  }
}

// Pack positions are physical addresses inside the channel's stream buffer, and base maps its
// first byte. A pack lying before the buffer start or with an offset over its length is refused
// with -1.
int32_t SAMPLE_COMM_VENC_SaveFile(FILE* fp, const MppVencStreamBufInfo* bufInfo, const MppVencStream* stream) {
  if (fp == nullptr || bufInfo == nullptr || stream == nullptr) return -1;
  const uint8_t* base = static_cast<const uint8_t*>(bufInfo->userAddr);
  const uint64_t bufEnd = static_cast<uint64_t>(bufInfo->phyAddr) + bufInfo->bufSize;
  for (uint32_t i = 0; i < stream->packCount; ++i) {
    const MppVencPack& p = stream->packs[i];
    if (p.offset > p.len || p.phyAddr < bufInfo->phyAddr) return -1;
    const uint64_t start = static_cast<uint64_t>(p.phyAddr) + p.offset;
    const size_t len = p.len - p.offset;
    if (start >= bufEnd) {
      // The data begins past the end: it lies at the buffer's start.
      if (!WriteAllTo(fp, base + (start - bufEnd), len)) return -1;
    } else if (start + len > bufEnd) {
      // Example: a buffer at physical 0x1000 of 0x100 bytes ends at 0x1100; a pack starting at
      // 0x10F0 with 0x30 bytes writes 0x10 bytes from base+0xF0, then the remaining 0x20 from
      // base.
      const size_t first = static_cast<size_t>(bufEnd - start);
      if (!WriteAllTo(fp, base + (start - bufInfo->phyAddr), first)) return -1;
      if (!WriteAllTo(fp, base, len - first)) return -1;
    } else if (!WriteAllTo(fp, base + (start - bufInfo->phyAddr), len)) {
      return -1;
    }
    fflush(fp);
  }
  return 0;
}

// Reads the whole file into memory in 4 KB chunks, cuts out the picture FindPicture finds and
// writes it to thmPath; the three refusal messages mark no picture, a picture over
// SNAP_MAX_THM_SIZE, and a picture that is the whole file.
int32_t SAMPLE_COMM_VENC_GetThm(const char* jpegPath, const char* thmPath) {
  FILE* in = fopen(jpegPath, "rb");
  if (in == nullptr) {
    MEDIA_PRT("file %s not exist!\n", jpegPath);
    return -1;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(in);
  long start = 0, end = 0;
  FindPicture(bytes, &start, &end);
  const long size = end - start;
  if (size <= 0) {
    MEDIA_PRT("get .thm 11 fail!\n");
    return -1;
  }
  if (size > SNAP_MAX_THM_SIZE) {
    MEDIA_PRT("Thm is too large than MAX_THM_SIZE, get .thm 22 fail!\n");
    return -1;
  }
  // A JPEG without an embedded thumbnail yields only its own markers: start 0 and end equal to the
  // file size, so size equals bytes.size() and the file is refused.
  if (size >= static_cast<long>(bytes.size())) {
    MEDIA_PRT("NO DCF info, get .thm 33 fail!\n");
    return -1;
  }
  FILE* out = fopen(thmPath, "wb");
  if (out == nullptr) {
    MEDIA_PRT("file to create file %s\n", thmPath);
    return -1;
  }
  const uint8_t* p = bytes.data() + start;
  size_t left = static_cast<size_t>(size);
  // fwrite may write less than asked, so this loops until everything is out; a zero return stops
  // with -1.
  while (left > 0) {
    size_t w = fwrite(p, 1, left, out);
    if (w == 0) {
      MEDIA_PRT("fail to wirte file, rtn=%d\n", static_cast<int>(w));
      fclose(out);
      return -1;
    }
    p += w;
    left -= w;
  }
  // The result of fclose decides the return, so a failed final flush counts as a failure.
  return fclose(out) == 0 ? 0 : -1;
}

// With either flag set the JPEG is written and committed, and the thumbnail is cut from that
// committed file, so Commit has to come before GetThm. The thumbnail name has no directory part,
// so the file lands in the working directory.
int32_t SAMPLE_COMM_VENC_SaveSnap(const MppVencStream* stream, int32_t saveJpg, int32_t saveThm) {
  if (!saveJpg && !saveThm) return 0;
  // The picture replaces the file whole: a reader never sees half of it.
  const std::string path = PtzPath(SNAP_FILE_NAME);
  PtzDurableFile file(path);
  if (!file.Ok()) {
    MEDIA_PRT("open file err\n");
    return -1;
  }
  if (SAMPLE_COMM_VENC_SaveJPEG(file.File(), stream) != 0 || file.Commit() != 0) {
    MEDIA_PRT("save snap picture failed!\n");
    return -1;
  }
  if (saveThm) {
    char thmName[64];
    snprintf(thmName, sizeof thmName, "snap_thm_%u.jpg", g_u32SnapCnt);
    if (SAMPLE_COMM_VENC_GetThm(path.c_str(), thmName) != 0) {
      MEDIA_PRT("fail to get thm\n");
      MEDIA_PRT("save thm picture failed!\n");
      return -1;
    }
  }
  ++g_u32SnapCnt;
  return 0;
}

// The third value of the JPEG attributes is width*height*2, e.g. 4,147,200 for 1920x1080;
// supportDcf goes in as the last value.
int32_t SAMPLE_COMM_VENC_SnapStart(int32_t chn, const MppSize* size, int32_t supportDcf) {
  if (size == nullptr) return -1;
  MppVencChnAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.venc.payload = MPP_PT_JPEG;
  attr.venc.jpeg = {size->width, size->height, size->width * size->height * 2, 1, size->width, size->height,
                    static_cast<uint32_t>(supportDcf)};
  int32_t ret = HI_MPI_VENC_CreateChn(chn, &attr);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_CreateChn [%d] faild with %#x!\n", chn, ret);
    return ret;
  }
  return 0;
}

// Sequence: start receiving, wait up to kSnapWaitSeconds on the channel's descriptor, query the
// pack count, fetch that many packs, save them, release the stream and stop receiving.
int32_t SAMPLE_COMM_VENC_SnapProcess(int32_t chn, int32_t saveJpg, int32_t saveThm) {
  MppVencRecvPicParam recv = {1};
  int32_t ret = HI_MPI_VENC_StartRecvPicEx(chn, &recv);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_StartRecvPic faild with%#x!\n", ret);
    return -1;
  }
  const int32_t fd = HI_MPI_VENC_GetFd(chn);
  // FD_SET can hold only descriptors below FD_SETSIZE, so larger ones are refused rather than set.
  if (fd < 0 || fd >= FD_SETSIZE) {
    MEDIA_PRT("HI_MPI_VENC_GetFd faild with%#x!\n", fd);
    return -1;
  }
  fd_set readFds;
  FD_ZERO(&readFds);
  FD_SET(fd, &readFds);
  struct timeval timeout = {kSnapWaitSeconds, 0};
  ret = select(fd + 1, &readFds, nullptr, nullptr, &timeout);
  if (ret < 0) {
    MEDIA_PRT("snap select failed!\n");
    return -1;
  }
  if (ret == 0) {
    MEDIA_PRT("snap time out!\n");
    return -1;
  }
  MppVencChnStat stat;
  ret = HI_MPI_VENC_Query(chn, &stat);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_Query failed with %#x!\n", ret);
    return -1;
  }
  if (stat.curPacks == 0) {
    // No picture: nothing was saved, which is a failed snapshot.
    MEDIA_PRT("NOTE: Current  frame is NULL!\n");
    return -1;
  }
  MppVencStream stream;
  memset(&stream, 0, sizeof stream);
  // The pack array is sized from the query and freed on every path after it, a failed save
  // included.
  stream.packs = static_cast<MppVencPack*>(malloc(sizeof(MppVencPack) * stat.curPacks));
  if (stream.packs == nullptr) {
    MEDIA_PRT("malloc memory failed!\n");
    return -1;
  }
  stream.packCount = stat.curPacks;
  // A timeout of -1 blocks; select has already reported the picture as ready.
  ret = HI_MPI_VENC_GetStream(chn, &stream, -1);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_GetStream failed with %#x!\n", ret);
    free(stream.packs);
    return -1;
  }
  if (SAMPLE_COMM_VENC_SaveSnap(&stream, saveJpg, saveThm) != 0) {
    HI_MPI_VENC_ReleaseStream(chn, &stream);
    free(stream.packs);
    return -1;
  }
  ret = HI_MPI_VENC_ReleaseStream(chn, &stream);
  free(stream.packs);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_ReleaseStream failed with %#x!\n", ret);
    return -1;
  }
  ret = HI_MPI_VENC_StopRecvPic(chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_StopRecvPic failed with %#x!\n", ret);
    return -1;
  }
  return 0;
}

// If stopping reception fails, the channel is left in place and -1 is returned.
int32_t SAMPLE_COMM_VENC_SnapStop(int32_t chn) {
  int32_t ret = HI_MPI_VENC_StopRecvPic(chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_StopRecvPic vechn[%d] failed with %#x!\n", chn, ret);
    return -1;
  }
  ret = HI_MPI_VENC_DestroyChn(chn);
  if (ret != 0) {
    MEDIA_PRT("HI_MPI_VENC_DestroyChn vechn[%d] failed with %#x!\n", chn, ret);
    return -1;
  }
  return 0;
}
