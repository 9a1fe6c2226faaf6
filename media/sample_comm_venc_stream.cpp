// Encoder stream thread, frame packets and the media callback registry.
//
// The stream thread waits on the descriptors of the started encoder
// channels, collects every pack of a frame behind the 12-byte packet header
// in one buffer and hands the packet to the registered stream sink.
#include "media/sample_comm_venc_stream.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include "media/media_comm.h"
#include "media/retry_episode.h"
#include "platform/mpp/venc.h"


MEDIA_CALLBACK_S g_stMediaCallback = {nullptr, nullptr, nullptr};
std::atomic<int32_t> g_abVencChnStarted[VENC_MAX_CHN_NUM];
VencStreamTrdCtrl g_stVencStreamTrd;
pthread_t g_VencStreamPid;

namespace {

constexpr int kSelectSeconds = 2;

// Wakes the thread's select when it is halted, so that a halt does not wait
// for the end of the 2 s cycle.
int g_haltFd = -1;

// The packet buffer lives as long as the process; a thread started again
// takes the same one.
unsigned char* g_pu8FrameBuf = nullptr;

void SleepMs(unsigned ms) { usleep(ms * 1000u); }

// The halt descriptor, made once; -1 when the system has none to give.
int HaltFd() {
  static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void DrainHalt() {
  uint64_t v;
  if (g_haltFd >= 0) {
    ssize_t n = read(g_haltFd, &v, sizeof v);
    (void)n;
  }
}

// Copies the packs of one frame behind the header, each from its data
// offset.  Returns the packet length, or 0 when the frame does not fit the
// packet buffer.
int AssembleFrame(const MppVencStream& stream, unsigned char* buf, uint32_t* keyFrame) {
  uint32_t pos = ENC_FRAME_HEADER_LEN;
  uint32_t key = 0;
  for (uint32_t i = 0; i < stream.packCount; ++i) {
    const MppVencPack& pack = stream.packs[i];
    if (pack.offset > pack.len) return 0;
    const uint32_t len = pack.len - pack.offset;
    if (static_cast<uint64_t>(pos) + len > ENC_FRAME_MAX_LEN) return 0;
    memcpy(buf + pos, pack.addr + pack.offset, len);
    pos += len;
    if (pack.dataType == 7 || pack.dataType == 33) key = 1;  // H.264 / H.265 sequence parameter set
  }
  *keyFrame = key;
  return static_cast<int>(pos);
}

}  // namespace

bool VencPackArray::Reserve(uint32_t n) {
  if (n <= capacity) return true;
  void* p = realloc(packs, sizeof(MppVencPack) * n);
  if (p == nullptr) return false;
  packs = static_cast<MppVencPack*>(p);
  capacity = n;
  return true;
}

VencPackArray::~VencPackArray() { free(packs); }

namespace {

// Failure runs of HI_MPI_VENC_GetStream, per channel (stream thread only).
RetryEpisode g_astGetStreamFailures[VENC_MAX_CHN_NUM];

// Gets the next frame of a channel that has curPacks packs pending; false
// (after the message) ends the cycle.  A failing call pauses the thread
// before the next try and is reported once per run of failures.
bool GetFrame(int chn, uint32_t curPacks, VencPackArray* packs, MppVencStream* stream) {
  if (!packs->Reserve(curPacks)) {
    MEDIA_PRT("malloc stream pack failed!\n");
    return false;
  }
  memset(stream, 0, sizeof *stream);
  stream->packs = packs->packs;
  stream->packCount = curPacks;
  RetryEpisode& failures = g_astGetStreamFailures[chn];
  int32_t ret = HI_MPI_VENC_GetStream(chn, stream, 1);
  if (ret != 0) {
    if (failures.Fail()) MEDIA_PRT("HI_MPI_VENC_GetStream failed with %#x!\n", ret);
    SleepMs(kRetryPauseMs);
    return false;
  }
  if (uint32_t n = failures.Succeed()) MEDIA_PRT("chn %d HI_MPI_VENC_GetStream works again after %u failures\n", chn, n);
  return true;
}

}  // namespace

bool SAMPLE_COMM_VENC_ServeStream(int chn, unsigned char* buf, VencPackArray* packs) {
  MppVencChnStat stat;
  if (HI_MPI_VENC_Query(chn, &stat) != 0) {
    SleepMs(10);
    return true;
  }
  if (stat.curPacks == 0) {
    MEDIA_PRT("NOTE: Current  frame is NULL!\n");
    return true;
  }
  MppVencStream stream;
  if (!GetFrame(chn, stat.curPacks, packs, &stream)) return false;
  uint32_t key = 0;
  int len = AssembleFrame(stream, buf, &key);
  if (len == 0) {
    // Handing on the part that fits would pass a broken picture to every
    // consumer as a whole one: drop the frame and restart the stream at a
    // key frame instead.
    MEDIA_PRT("chn %d frame larger than %d bytes dropped, IDR requested\n", chn, ENC_FRAME_MAX_LEN);
    HI_MPI_VENC_RequestIDR(chn, 1);
  } else {
    ENC_H26x_FRAME_INFO* pkt = reinterpret_cast<ENC_H26x_FRAME_INFO*>(buf);
    pkt->u8KeyFrame = static_cast<uint8_t>(key);
    pkt->u8Reserved = 0;
    EncFrameSetPts(pkt, stream.packs[0].pts);
    SAMPLE_COMM_CallStreamCallback(chn, pkt, len);
  }
  return HI_MPI_VENC_ReleaseStream(chn, &stream) == 0;
}

namespace {

// Waits up to 2 s for the descriptors of the channels (only the started
// ones when asked) and for a halt; select's result, the ready ones in *ready.
int WaitChannels(const int* fds, int count, bool onlyStarted, fd_set* ready) {
  FD_ZERO(ready);
  int maxFd = -1;
  auto add = [&](int fd) {
    FD_SET(fd, ready);
    if (fd > maxFd) maxFd = fd;
  };
  for (int i = 0; i < count; ++i) {
    if (fds[i] >= 0 && (!onlyStarted || g_abVencChnStarted[i].load() != 0)) add(fds[i]);
  }
  if (g_haltFd >= 0 && g_haltFd < FD_SETSIZE) add(g_haltFd);
  struct timeval timeout = {kSelectSeconds, 0};
  int ret = select(maxFd + 1, ready, nullptr, nullptr, &timeout);
  // A halt, or a channel that started: the caller looks at its channels
  // again at once.
  if (ret > 0 && g_haltFd >= 0 && g_haltFd < FD_SETSIZE && FD_ISSET(g_haltFd, ready)) DrainHalt();
  return ret;
}

// Descriptors of the channels, taken again each cycle until the platform
// gives one: a failure at start must not end the thread for good.
bool TakeFds(int count, int* fds) {
  bool all = true;
  for (int i = 0; i < count; ++i) {
    if (fds[i] >= 0) continue;
    int32_t fd = HI_MPI_VENC_GetFd(i);
    if (fd < 0 || fd >= FD_SETSIZE) {
      MEDIA_PRT("HI_MPI_VENC_GetFd failed with %#x!\n", fd);
      all = false;
      continue;
    }
    fds[i] = fd;
  }
  return all;
}

void* GetVencStreamProc(void* arg) {
  VencStreamTrdCtrl* ctrl = static_cast<VencStreamTrdCtrl*>(arg);
  pthread_setname_np(pthread_self(), "hi_getsteam");
  while (g_pu8FrameBuf == nullptr) {
    g_pu8FrameBuf = static_cast<unsigned char*>(calloc(1, ENC_FRAME_MAX_LEN));
    if (g_pu8FrameBuf != nullptr) break;
    MEDIA_PRT("malloc 512 failed!\n");
    if (ctrl->bThreadStart.load() != 1) return nullptr;
    sleep(1);  // try again: without the buffer no video reaches anyone
  }
  const int count = ctrl->s32Cnt;
  if (count >= VENC_MAX_CHN_NUM || count < 0) {
    MEDIA_PRT("input count invaild\n");
    return nullptr;
  }
  int fds[VENC_MAX_CHN_NUM];
  for (int& fd : fds) fd = -1;
  VencPackArray packs;
  while (ctrl->bThreadStart.load() == 1) {
    TakeFds(count, fds);
    fd_set readFds;
    int ret = WaitChannels(fds, count, true, &readFds);
    if (ctrl->bThreadStart.load() != 1) break;
    if (ret < 0) {
      MEDIA_PRT("select failed!\n");
      sleep(1);
      continue;
    }
    if (ret == 0) {
      // Normal while every channel is stopped for reconfiguration.
      MEDIA_PRT("get venc stream time out, exit thread\n");
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i] < 0 || !FD_ISSET(fds[i], &readFds)) continue;
      if (!SAMPLE_COMM_VENC_ServeStream(i, g_pu8FrameBuf, &packs)) break;
    }
  }
  return nullptr;
}

// ---- temporal-layer variant -------------------------------------------------

int GetFilePostfix(int32_t payload, const char** postfix) {
  switch (payload) {
    case MPP_PT_JPEG:
      *postfix = ".jpg";
      return 0;
    case MPP_PT_H264:
      *postfix = ".h264";
      return 0;
    case 230:
      *postfix = ".mp4";
      return 0;
    case MPP_PT_H265:
      *postfix = ".h265";
      return 0;
    case MPP_PT_MJPEG:
      *postfix = ".mjp";
      return 0;
    default:
      MEDIA_PRT("payload type err!\n");
      return -1;
  }
}

// Writes every pack from its data offset to its end.
int SaveStreamPacks(FILE* fp, const MppVencStream& stream) {
  for (uint32_t i = 0; i < stream.packCount; ++i) {
    const MppVencPack& p = stream.packs[i];
    if (p.offset > p.len) return -1;
    if (fwrite(p.addr + p.offset, p.len - p.offset, 1, fp) != 1 && p.len != p.offset) return -1;
    fflush(fp);
  }
  return 0;
}

void* GetVencSvcStreamProc(void* arg) {
  VencStreamTrdCtrl* ctrl = static_cast<VencStreamTrdCtrl*>(arg);
  pthread_setname_np(pthread_self(), "hi_getstream");
  const int count = ctrl->s32Cnt;
  if (count >= VENC_MAX_CHN_NUM || count < 0) {
    MEDIA_PRT("input count invaild\n");
    return nullptr;
  }
  FILE* files[VENC_MAX_CHN_NUM][3] = {};
  int fds[VENC_MAX_CHN_NUM];
  for (int& fd : fds) fd = -1;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    MppVencChnAttr attr;
    int32_t ret = HI_MPI_VENC_GetChnAttr(i, &attr);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VENC_GetChnAttr chn[%d] failed with %#x!\n", i, ret);
      ok = false;
      break;
    }
    const char* postfix = nullptr;
    if (GetFilePostfix(attr.venc.payload, &postfix) != 0) {
      MEDIA_PRT("SAMPLE_COMM_VENC_GetFilePostfix [%d] failed with %#x!\n", attr.venc.payload, -1);
      ok = false;
      break;
    }
    for (int layer = 0; layer < 3; ++layer) {
      char name[64];
      snprintf(name, sizeof name, "Tid%d%s", i + layer, postfix);
      files[i][layer] = fopen(name, "wb");
      if (files[i][layer] == nullptr) {
        MEDIA_PRT("open file[%s] failed!\n", name);
        ok = false;
        break;
      }
    }
    if (!ok) break;
    fds[i] = HI_MPI_VENC_GetFd(i);
    if (fds[i] < 0 || fds[i] >= FD_SETSIZE) {
      MEDIA_PRT("HI_MPI_VENC_GetFd failed with %#x!\n", fds[i]);
      ok = false;
      break;
    }
    MppVencStreamBufInfo bufInfo;
    ret = HI_MPI_VENC_GetStreamBufInfo(i, &bufInfo);
    if (ret != 0) {
      MEDIA_PRT("HI_MPI_VENC_GetStreamBufInfo failed with %#x!\n", ret);
      ok = false;
      break;
    }
  }
  VencPackArray packs;
  while (ok && ctrl->bThreadStart.load() == 1) {
    fd_set readFds;
    int ret = WaitChannels(fds, count, false, &readFds);
    if (ctrl->bThreadStart.load() != 1) break;
    if (ret < 0) {
      MEDIA_PRT("select failed!\n");
      break;
    }
    if (ret == 0) {
      MEDIA_PRT("get venc stream time out, exit thread\n");
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (!FD_ISSET(fds[i], &readFds)) continue;
      MppVencChnStat stat;
      int32_t r = HI_MPI_VENC_Query(i, &stat);
      if (r != 0) {
        MEDIA_PRT("HI_MPI_VENC_Query chn[%d] failed with %#x!\n", i, r);
        break;
      }
      if (stat.curPacks == 0) {
        MEDIA_PRT("NOTE: Current  frame is NULL!\n");
        continue;
      }
      MppVencStream stream;
      if (!GetFrame(i, stat.curPacks, &packs, &stream)) break;
      const int32_t layer = stream.refType;
      bool saved = SaveStreamPacks(files[i][2], stream) == 0;
      if (saved && (layer == 0 || layer == 2 || layer == 3)) saved = SaveStreamPacks(files[i][1], stream) == 0;
      if (saved && (layer == 0 || layer == 2)) saved = SaveStreamPacks(files[i][0], stream) == 0;
      const bool released = HI_MPI_VENC_ReleaseStream(i, &stream) == 0;
      if (!saved) {
        MEDIA_PRT("save stream failed!\n");
        break;
      }
      if (!released) break;
    }
  }
  for (int i = 0; i < count; ++i) {
    for (FILE*& f : files[i]) {
      if (f != nullptr) fclose(f);
    }
  }
  return nullptr;
}

int Launch(int s32Cnt, void* (*proc)(void*)) {
  if (g_stVencStreamTrd.bThreadStart.load() == 1) return -1;  // one stream thread at a time
  g_haltFd = HaltFd();
  DrainHalt();
  g_stVencStreamTrd.s32Cnt = s32Cnt;
  g_stVencStreamTrd.bThreadStart.store(1);
  int ret = pthread_create(&g_VencStreamPid, nullptr, proc, &g_stVencStreamTrd);
  if (ret != 0) g_stVencStreamTrd.bThreadStart.store(0);
  return ret;
}

}  // namespace

void SAMPLE_COMM_SetMediaCallback(MEDIA_STREAM_CALLBACK pfnStream, MEDIA_PCM_FETCH_CALLBACK pfnPcmFetch,
                                  MEDIA_PTZ_REQUEST_CALLBACK pfnPtzRequest) {
  g_stMediaCallback.pfnStreamCallback = pfnStream;
  g_stMediaCallback.pfnPcmFetchCallback = pfnPcmFetch;
  g_stMediaCallback.pfnPtzRequestCallback = pfnPtzRequest;
}

int SAMPLE_COMM_CallStreamCallback(int s32Chn, ENC_H26x_FRAME_INFO* pstFrame, int s32Len) {
  if (g_stMediaCallback.pfnStreamCallback != nullptr) g_stMediaCallback.pfnStreamCallback(s32Chn, pstFrame, s32Len);
  return 0;
}

int SAMPLE_COMM_CallPcmFetchCallback(unsigned char** ppData) {
  if (g_stMediaCallback.pfnPcmFetchCallback == nullptr) return 0;
  return g_stMediaCallback.pfnPcmFetchCallback(ppData);
}

int SAMPLE_COMM_CallPtzRequestCallback(int s32Cmd, void* pCmd, void* pReply) {
  if (g_stMediaCallback.pfnPtzRequestCallback != nullptr) g_stMediaCallback.pfnPtzRequestCallback(s32Cmd, pCmd, pReply);
  return 0;
}

int SAMPLE_COMM_VENC_LaunchStreamTrd(int s32Cnt) { return Launch(s32Cnt, GetVencStreamProc); }

int SAMPLE_COMM_VENC_LaunchSvcStreamTrd(int s32Cnt) { return Launch(s32Cnt, GetVencSvcStreamProc); }

void SAMPLE_COMM_VENC_SetChnStarted(int chn, int started) {
  if (chn < 0 || chn >= VENC_MAX_CHN_NUM) return;
  g_abVencChnStarted[chn].store(started != 0 ? 1 : 0);
  // A started channel is waited for from now on, not from the end of the
  // thread's current wait: its first frames (the key frame) are not lost.
  if (started != 0 && HaltFd() >= 0) {
    uint64_t one = 1;
    ssize_t n = write(HaltFd(), &one, sizeof one);
    (void)n;
  }
}

int SAMPLE_COMM_VENC_HaltStreamTrd(void) {
  if (g_stVencStreamTrd.bThreadStart.load() == 1) {
    g_stVencStreamTrd.bThreadStart.store(0);
    if (g_haltFd >= 0) {
      uint64_t one = 1;
      ssize_t n = write(g_haltFd, &one, sizeof one);
      (void)n;
    }
    pthread_join(g_VencStreamPid, nullptr);
    DrainHalt();
  }
  return 0;
}
