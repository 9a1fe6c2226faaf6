// The UVC video source.  A frame travels: sensor -> VI -> VPSS group 0
// channel 1 -> extended channel 5 at the committed size, then
//   MJPEG/H.264: -> encoder channel 4 -> stream thread
//                -> uvc_put_enc_frame -> a node of uvc_cache (one copy);
//   YUYV:        -> the capture thread's GetChnFrame -> uvc_yuv_to_yuyv
//                -> a node of uvc_cache (packed straight from the frame);
// and the UVC device lends the filled node to the host.  The tracking
// link's frames enter at uvc_put_ext_frame.
#include "uvc/uvc_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "media/media_snap.h"
#include "media/media_venc.h"
#include "media/media_vpss_vo.h"
#include "platform/mpp/mpp_sys.h"
#include "platform/mpp/mpp_vgs.h"
#include "platform/mpp/mpp_vpss.h"
#include "uvc/frame_cache.h"

std::atomic<int> uvc_ext_src_req{0};
std::atomic<int> uvc_ext_src_cur{0};

namespace {

constexpr int32_t kVencChn = kVencSharedChn;  // 4
constexpr int32_t kVpssGrp = 0;
constexpr int32_t kVpssChn = 5;
constexpr int32_t kVpssSrcChn = 1;
constexpr int32_t kNorm = 0;
constexpr int kSelectMs = 2000;
constexpr int kVpssWaitMs = 200;
// The VPSS's answer when no frame came within the wait.
constexpr int32_t kVpssNoFrame = MPP_ERR(MPP_MOD_VPSS, MPP_EC_BUF_EMPTY);
constexpr useconds_t kNoFramePauseUs = 20000;
// A snapshot holding encoder channel 4 is waited for this long (it takes at
// most about 2 s); then the start gives up.
constexpr int32_t kChn4ClaimWaitMs = 3000;
// A block of the copy pool is asked for this many times, 10 ms apart.
constexpr int kBlockAttempts = 50;
constexpr useconds_t kBlockPauseUs = 10000;
constexpr uint32_t kFccYuyv = V4L2_PIX_FMT_YUYV;
constexpr uint32_t kFccH264 = V4L2_PIX_FMT_H264;

// The media layer's message prefix, with the function and line the source
// has always printed.
#define SRC_PRT(func, line, fmt, ...) printf("[%s]-%d: " fmt, func, line, ##__VA_ARGS__)
const char kSetup[] = "__SAMPLE_VENC_NORMALP_CLASSIC";
const char kStreamProc[] = "__SAMPLE_COMM_VENC_GetVencStreamProc";

// A producer thread with its run flag; the wake descriptor cuts a stream
// thread's wait short when it is stopped.
struct Producer {
  std::atomic<int> running{0};
  std::thread thread;
  int wakeFd = -1;

  void Stop() {
    if (running.exchange(0) == 1 && wakeFd >= 0) {
      uint64_t one = 1;
      ssize_t ignored = write(wakeFd, &one, sizeof one);
      (void)ignored;
    }
    if (thread.joinable()) thread.join();
    if (wakeFd >= 0) {
      close(wakeFd);
      wakeFd = -1;
    }
  }
};

// What the last start made, so that stop undoes exactly that (a failed
// start has undone its own steps already).
struct SourceState {
  std::mutex lock;  // start and stop (the UVC device's event thread; tests)
  uvc_stream_format format{};
  bool started = false;
  bool shutDown = false;  // ptzd is exiting: no start any more
  bool yuyv = false;
  bool vpssEnabled = false;
  bool chn4Claimed = false;
  bool vencStarted = false;
  bool bound = false;
  Producer encoder;
  Producer capture;
};
SourceState& State() {
  static SourceState* s = new SourceState;  // outlives the threads of a process that exits
  return *s;
}

// ---- one node of uvc_cache --------------------------------------------------

// A free node of uvc_cache with used 0; null (and no cache) when none.
frame_node_t* TakeNode(std::shared_ptr<frame_cache>* cache) {
  *cache = uvc_cache_get();
  if (!*cache) return nullptr;
  frame_node_t* node = nullptr;
  if (frame_queue_get((*cache)->free_queue, &node) != 0) return nullptr;
  uvc_cache_fit(node);  // the committed format's largest frame fits
  node->used = 0;
  return node;
}

// Whether a frame of bytes fits the node.  One that does not is dropped
// whole, the node back to the free queue: cut, it would reach the host as
// if it were whole (a corrupt JPEG, a picture with garbage rows).  The drop
// is said once a stream, with the sizes.
std::atomic<bool> g_dropSaid{false};
bool Fits(const std::shared_ptr<frame_cache>& cache, frame_node_t* node, uint64_t bytes) {
  if (bytes <= node->size) return true;
  if (!g_dropSaid.exchange(true)) {
    printf("uvc frame of %llu bytes dropped: a node holds %u\n", static_cast<unsigned long long>(bytes), node->size);
  }
  node->used = 0;
  frame_queue_put(cache->free_queue, node);
  return false;
}

// Appends bytes that fit (Fits said so).
void Append(frame_node_t* node, const uint8_t* data, uint32_t len) {
  memcpy(static_cast<uint8_t*>(node->mem) + node->used, data, len);
  node->used += len;
}

// ---- source switching ----------------------------------------------------------

// Whether a frame of the own encoder may go out, switching back from an
// external source at a key frame once the request went back to 0.
bool TakeOwnFrame(bool key) {
  if (uvc_ext_src_cur.load() == 0) return true;
  if (uvc_ext_src_req.load() == 0 && key) {
    uvc_ext_src_cur.store(0);
    return true;
  }
  return false;
}

// The same for a frame of an external stream.
bool TakeExtFrame(int channel, bool key) {
  if (channel == uvc_ext_src_cur.load()) return true;
  if (channel == uvc_ext_src_req.load() && key) {
    uvc_ext_src_cur.store(channel);
    return true;
  }
  return false;
}

// ---- encoder stream thread ---------------------------------------------------------

void StreamProc(Producer* self, int32_t chn) {
  if (chn >= MPP_VENC_MAX_CHN) {
    SRC_PRT(kStreamProc, 270, "input count invaild\n");
    return;
  }
  MppVencChnAttr attr;
  int32_t ret = HI_MPI_VENC_GetChnAttr(chn, &attr);
  if (ret != 0) {
    SRC_PRT(kStreamProc, 278, "HI_MPI_VENC_GetChnAttr chn[%d] failed with %#x!\n", chn, ret);
    return;
  }
  const int32_t payload = attr.venc.payload;
  const int32_t fd = HI_MPI_VENC_GetFd(chn);
  if (fd < 0) {
    SRC_PRT(kStreamProc, 289, "HI_MPI_VENC_GetFd failed with %#x!\n", fd);
    return;
  }
  MppVencStreamBufInfo bufInfo;
  ret = HI_MPI_VENC_GetStreamBufInfo(chn, &bufInfo);
  if (ret != 0) {
    SRC_PRT(kStreamProc, 296, "HI_MPI_VENC_GetStreamBufInfo failed with %#x!\n", ret);
    return;
  }
  while (self->running.load() == 1) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {self->wakeFd, POLLIN, 0}};
    const int n = poll(fds, 2, kSelectMs);
    if (n < 0) {
      SRC_PRT(kStreamProc, 313, "select failed!\n");
      return;
    }
    if (n == 0 || !(fds[0].revents & POLLIN)) continue;  // time-out, or the stop
    MppVencChnStat stat;
    ret = HI_MPI_VENC_Query(chn, &stat);
    if (ret != 0) {
      SRC_PRT(kStreamProc, 332, "HI_MPI_VENC_Query chn[%d] failed with %#x!\n", chn, ret);
      return;
    }
    if (stat.curPacks == 0) {
      SRC_PRT(kStreamProc, 344, "NOTE: Current  frame is NULL!\n");
      continue;
    }
    // The descriptors live for this frame only and go on every path.
    std::unique_ptr<MppVencPack[]> packs(new (std::nothrow) MppVencPack[stat.curPacks]);
    if (!packs) {
      SRC_PRT(kStreamProc, 354, "malloc stream pack failed!\n");
      return;
    }
    MppVencStream stream;
    memset(&stream, 0, sizeof stream);
    stream.packs = packs.get();
    stream.packCount = stat.curPacks;
    ret = HI_MPI_VENC_GetStream(chn, &stream, -1);
    if (ret != 0) {
      SRC_PRT(kStreamProc, 368, "HI_MPI_VENC_GetStream failed with %#x!\n", ret);
      return;
    }
    if (payload == MPP_PT_H264 || payload == MPP_PT_H265 || payload == MPP_PT_MJPEG) {
      uvc_put_enc_frame(payload, &stream);
    }
    if (HI_MPI_VENC_ReleaseStream(chn, &stream) != 0) return;
  }
}

// ---- YUYV capture thread -------------------------------------------------------

// Bytes of a frame's planes by pixel format; 0 for a format without a size.
uint32_t FrameBytes(const MppVideoFrame& f) {
  switch (f.pixelFormat) {
    case MPP_PIXEL_YUV_SP420: return f.stride[0] * f.height * 3 / 2;
    case MPP_PIXEL_YUV_SP422: return f.stride[0] * f.height * 2;
    case MPP_PIXEL_YUV_400: return f.stride[0] * f.height;
    default: return 0;
  }
}

// What a linear copy of a compressed or tiled frame holds while it is made
// and converted; the destructor gives back whatever is still held.
struct LinearCopy {
  MppVbPool pool = MPP_VB_INVALID_POOLID;
  MppVbBlk block = MPP_VB_INVALID_HANDLE;
  void* mapped = nullptr;
  uint32_t size = 0;
  bool jobOpen = false;
  VgsHandle job = -1;

  ~LinearCopy() {
    if (jobOpen) HI_MPI_VGS_CancelJob(job);
    if (mapped != nullptr) HI_MPI_SYS_Munmap(mapped, size);
    if (block != MPP_VB_INVALID_HANDLE) HI_MPI_VB_ReleaseBlock(block);
    if (pool != MPP_VB_INVALID_POOLID) HI_MPI_VB_DestroyPool(pool);
  }
};

// Makes a linear copy of the frame with the scaling engine and converts it;
// false when a step failed (after its message).
bool ConvertThroughCopy(const MppVideoFrameInfo& in, const std::atomic<int>& running) {
  const MppVideoFrame& f = in.frame;
  const uint32_t size = FrameBytes(f);
  if (size == 0) {
    printf("Unsupported pixelformat %d\n", f.pixelFormat);
    return false;
  }
  LinearCopy copy;
  copy.size = size;
  copy.pool = HI_MPI_VB_CreatePool(size, 1, nullptr);
  if (copy.pool == MPP_VB_INVALID_POOLID) {
    printf("HI_MPI_VB_CreatePool failed! \n");
    return false;
  }
  for (int i = 0; i < kBlockAttempts && running.load() == 1; ++i) {
    copy.block = HI_MPI_VB_GetBlock(copy.pool, size, nullptr);
    if (copy.block != MPP_VB_INVALID_HANDLE) break;
    usleep(kBlockPauseUs);
  }
  if (copy.block == MPP_VB_INVALID_HANDLE) {
    printf("HI_MPI_VB_GetBlock failed, gave up after %d tries\n", kBlockAttempts);
    return false;
  }
  const uint32_t phy = HI_MPI_VB_Handle2PhysAddr(copy.block);
  copy.mapped = phy != 0 ? HI_MPI_SYS_Mmap(phy, size) : nullptr;
  if (copy.mapped == nullptr) {
    printf("Mem dev may not open\n");
    return false;
  }
  MppVideoFrameInfo out;
  memset(&out, 0, sizeof out);
  out.poolId = copy.pool;
  MppVideoFrame& o = out.frame;
  o.width = f.width;
  o.height = f.height;
  o.pixelFormat = f.pixelFormat;
  o.videoFormat = 0;
  o.compressMode = 0;
  o.stride[0] = f.stride[0];
  o.stride[1] = f.stride[1];
  o.stride[2] = f.stride[2];
  const uint32_t lumaSize = f.stride[0] * f.height;
  const uint32_t chromaSize = f.pixelFormat == MPP_PIXEL_YUV_SP422   ? lumaSize
                              : f.pixelFormat == MPP_PIXEL_YUV_SP420 ? lumaSize / 2
                                                                     : 0;
  o.phyAddr[0] = phy;
  o.phyAddr[1] = phy + lumaSize;
  o.phyAddr[2] = o.phyAddr[1] + chromaSize;
  uint8_t* base = static_cast<uint8_t*>(copy.mapped);
  o.virAddr[0] = base;
  o.virAddr[1] = base + lumaSize;
  o.virAddr[2] = base + lumaSize + chromaSize;
  o.pts = f.pts;
  o.timeRef = f.timeRef;
  if (HI_MPI_VGS_BeginJob(&copy.job) != 0) {
    printf("HI_MPI_VGS_BeginJob failed\n");
    return false;
  }
  copy.jobOpen = true;
  VgsTaskAttr task;
  task.imgIn = in;
  task.imgOut = out;
  if (HI_MPI_VGS_AddScaleTask(copy.job, &task) != 0) {
    printf("HI_MPI_VGS_AddScaleTask failed\n");
    return false;
  }
  copy.jobOpen = false;  // ended, whatever the result
  if (HI_MPI_VGS_EndJob(copy.job) != 0) {
    printf("HI_MPI_VGS_EndJob failed\n");
    return false;
  }
  uvc_yuv_to_yuyv(&o);
  return true;
}

void CaptureThread(Producer* self, int32_t grp, int32_t chn) {
  while (self->running.load() == 1) {
    MppVideoFrameInfo frame;
    // No frame within 200 ms is no frame yet: the stream goes on, and waits
    // again.  Any other failure ends the thread until the next start.
    const auto asked = std::chrono::steady_clock::now();
    const int32_t rc = HI_MPI_VPSS_GetChnFrame(grp, chn, &frame, kVpssWaitMs);
    if (rc == kVpssNoFrame) {
      // A time-out that came back early does not make the wait a busy loop.
      if (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(kVpssWaitMs / 2)) {
        usleep(kNoFramePauseUs);
      }
      continue;
    }
    if (rc != 0) return;
    bool ok = true;
    if (frame.frame.compressMode != 0 || frame.frame.videoFormat != 0) {
      ok = ConvertThroughCopy(frame, self->running);
    } else {
      uvc_yuv_to_yuyv(&frame.frame);
    }
    if (HI_MPI_VPSS_ReleaseChnFrame(grp, chn, &frame) != 0) {
      printf(ok ? "HI_MPI_VPSS_ReleaseChnFrame failed\n" : "HI_MPI_VPSS_ReleaseChnFrame failed!\n");
      return;
    }
    if (!ok) return;
  }
}

// ---- set-up and its undo ------------------------------------------------------------

bool StartProducer(Producer* p, bool withWake, void (*body)(Producer*, int32_t, int32_t), int32_t a, int32_t b) {
  p->wakeFd = withWake ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
  if (withWake && p->wakeFd < 0) return false;
  p->running = 1;
  try {
    p->thread = std::thread(body, p, a, b);
  } catch (...) {
    p->running = 0;
    if (p->wakeFd >= 0) close(p->wakeFd);
    p->wakeFd = -1;
    return false;
  }
  return true;
}

void StreamBody(Producer* p, int32_t chn, int32_t) { StreamProc(p, chn); }
void CaptureBody(Producer* p, int32_t grp, int32_t chn) { CaptureThread(p, grp, chn); }

// Undoes what the state says is made: the producers first, then the encoder
// channel and its binding, then the VPSS channel.  The result of the VPSS
// disable (0 when it was not enabled).
int32_t Undo(SourceState& s) {
  s.capture.Stop();
  s.encoder.Stop();
  if (s.bound) {
    SAMPLE_COMM_VENC_UnBindVpss(kVencChn, kVpssGrp, kVpssChn);
    s.bound = false;
  }
  if (s.vencStarted) {
    SAMPLE_COMM_VENC_Stop(kVencChn);
    s.vencStarted = false;
  }
  if (s.chn4Claimed) {
    SAMPLE_COMM_VENC_ReleaseSharedChn(VENC_CHN4_UVC);
    s.chn4Claimed = false;
  }
  int32_t ret = 0;
  if (s.vpssEnabled) {
    ret = SAMPLE_COMM_VPSS_DisableChn(kVpssGrp, kVpssChn);
    s.vpssEnabled = false;
  }
  return ret;
}

int32_t Setup(SourceState& s) {
  uvc_source_mapping m;
  uvc_source_map(&s.format, &m);
  s.yuyv = s.format.fcc == kFccYuyv;
  VpssExtChnAttr ext;
  memset(&ext, 0, sizeof ext);
  ext.srcChn = kVpssSrcChn;
  ext.width = m.size.width;
  ext.height = m.size.height;
  ext.srcFrameRate = -1;
  ext.dstFrameRate = -1;
  ext.pixFormat = m.pixelFormat;
  ext.compressMode = 0;
  VpssChnAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.srcFrameRate = -1;
  attr.dstFrameRate = -1;
  VpssChnMode mode = {VPSS_CHN_MODE_USER, m.size.width, m.size.height, 0, m.pixelFormat, 0};
  int32_t ret = SAMPLE_COMM_VPSS_EnableChn(kVpssGrp, kVpssChn, &attr, &mode, &ext);
  if (ret != 0) {
    SRC_PRT(kSetup, 265, "Enable vpss chn failed!\n");
    return ret;
  }
  s.vpssEnabled = true;
  if (s.yuyv) {
    if (HI_MPI_VPSS_SetDepth(kVpssGrp, kVpssChn, 1) != 0) {
      printf("set depth error!!!\n");
      Undo(s);
      return -1;
    }
    if (!StartProducer(&s.capture, false, CaptureBody, kVpssGrp, kVpssChn)) {
      SRC_PRT(kSetup, 323, "Start get YUV failed!\n");
      Undo(s);
      return -1;
    }
    return 0;
  }
  MppVencGopAttr gop;
  ret = SAMPLE_COMM_VENC_GetGopAttr(0, &gop, kNorm);
  if (ret != 0) {
    SRC_PRT(kSetup, 281, "Get GopAttr failed!\n");
    Undo(s);
    return ret;
  }
  // Channel 4 is the snapshot's too: a snapshot in progress is waited for.
  if (SAMPLE_COMM_VENC_ClaimSharedChn(VENC_CHN4_UVC, kChn4ClaimWaitMs) != 0) {
    SRC_PRT(kSetup, 285, "venc chn %d busy with a snapshot!\n", kVencChn);
    Undo(s);
    return -1;
  }
  s.chn4Claimed = true;
  ret = SAMPLE_COMM_VENC_StartUVCSize(kVencChn, m.payload, kNorm, m.picSize, &m.size, m.rcMode, 0, &gop,
                                      m.frameRate);
  if (ret != 0) {
    SRC_PRT(kSetup, 289, "Start Venc failed!\n");
    // A channel created but not receiving is destroyed too.
    s.vencStarted = true;
    Undo(s);
    return ret;
  }
  s.vencStarted = true;
  ret = SAMPLE_COMM_VENC_BindVpss(kVencChn, kVpssGrp, kVpssChn);
  if (ret != 0) {
    SRC_PRT(kSetup, 297, "Start Venc failed!\n");
    Undo(s);
    return ret;
  }
  s.bound = true;
  if (!StartProducer(&s.encoder, true, StreamBody, kVencChn, 0)) {
    SRC_PRT(kSetup, 307, "Start Venc failed!\n");
    Undo(s);
    return -1;
  }
  return 0;
}

// ---- YUYV packing --------------------------------------------------------------

// 16 bytes as one vector; the compiler turns the shuffles below into the
// machine's byte interleave (SSE2 unpack, NEON zip).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Words8 __attribute__((vector_size(16)));
#if defined(__clang__)
#define UVC_SHUFFLE(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define UVC_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, Bytes16{__VA_ARGS__})
#endif

// n pixel pairs of one row: luma Y0 Y1 and chroma V U make Y0 U Y1 V.
void PackRow(const uint8_t* y, const uint8_t* c, uint8_t* o, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {  // 8 pairs: 16 luma and 16 chroma bytes in, 32 out
    Bytes16 yy, uv;
    Words8 vu;
    memcpy(&yy, y + 2 * i, 16);
    memcpy(&vu, c + 2 * i, 16);
    const Words8 swapped = (vu >> 8) | (vu << 8);  // V U -> U V, whatever the byte order
    memcpy(&uv, &swapped, 16);
    const Bytes16 lo = UVC_SHUFFLE(yy, uv, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const Bytes16 hi = UVC_SHUFFLE(yy, uv, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    memcpy(o + 4 * i, &lo, 16);
    memcpy(o + 4 * i + 16, &hi, 16);
  }
  for (; i < n; ++i) {
    o[4 * i + 0] = y[2 * i];
    o[4 * i + 1] = c[2 * i + 1];
    o[4 * i + 2] = y[2 * i + 1];
    o[4 * i + 3] = c[2 * i];
  }
}
#undef UVC_SHUFFLE

}  // namespace

void uvc_source_map(const uvc_stream_format* format, uvc_source_mapping* out) {
  out->payload = format->fcc == kFccH264 ? MPP_PT_H264 : MPP_PT_MJPEG;
  switch (format->width) {
    case 176: out->picSize = 0; break;
    case 320: out->picSize = 6; break;
    case 352: out->picSize = 1; break;
    case 640: out->picSize = 7; break;
    case 1920: out->picSize = 17; break;
    default: out->picSize = 16; break;
  }
  out->pixelFormat = format->fcc == kFccYuyv ? MPP_PIXEL_YUV_SP422 : MPP_PIXEL_YUV_SP420;
  out->rcMode = format->fcc == kFccH264 ? 2 : 0;
  out->frameRate = format->fps;
  // The host reads frames of the size it committed: 640x480 has no
  // picture-size code of its own (code 7 is 640x360), so the size made is
  // the committed one, not the code's.
  out->size = MppSize{format->width, format->height};
}

int uvc_source_set_format(const uvc_stream_format* format) {
  if (format == nullptr) return 0;
  SourceState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.format = *format;
  return 0;
}

int uvc_source_start() {
  SourceState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.shutDown) return -1;
  if (s.started) Undo(s);  // a start without the stop before it
  s.started = true;
  g_dropSaid = false;  // a new stream says its first drop again
  const int32_t ret = Setup(s);
  // The YUYV case has no channel 4 (or the snapshot's): the request is not
  // looked at.
  HI_MPI_VENC_RequestIDR(kVencChn, 1);
  return ret;
}

int uvc_source_stop() {
  SourceState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.started) return 0;
  const int32_t ret = Undo(s);
  s.started = false;
  return ret;
}

int uvc_source_shutdown() {
  SourceState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.shutDown = true;
  }
  uvc_source_stop();
  return 0;
}

int uvc_select_ext_source(int channel) {
  uvc_ext_src_req.store(channel);
  return 0;
}

int uvc_put_ext_frame(int channel, const uint8_t* data, int length, int key) {
  if (!TakeExtFrame(channel, key != 0)) return 0;
  std::shared_ptr<frame_cache> cache;
  frame_node_t* node = TakeNode(&cache);
  if (node == nullptr) return 0;
  const uint32_t bytes = data != nullptr && length > 0 ? static_cast<uint32_t>(length) : 0;
  if (!Fits(cache, node, bytes)) return 0;
  if (bytes > 0) Append(node, data, bytes);
  frame_queue_put(cache->ok_queue, node);
  return 0;
}

int uvc_put_enc_frame(int32_t payload, const MppVencStream* stream) {
  if (stream == nullptr || stream->packCount == 0) return 0;
  const bool key = payload == MPP_PT_MJPEG || stream->packs[0].dataType == 7;
  if (!TakeOwnFrame(key)) return 0;
  std::shared_ptr<frame_cache> cache;
  frame_node_t* node = TakeNode(&cache);
  if (node == nullptr) return 0;
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < stream->packCount; ++i) {
    const MppVencPack& p = stream->packs[i];
    if (p.offset < p.len) bytes += p.len - p.offset;
  }
  if (!Fits(cache, node, bytes)) return 0;
  for (uint32_t i = 0; i < stream->packCount; ++i) {
    const MppVencPack& p = stream->packs[i];
    if (p.offset < p.len) Append(node, p.addr + p.offset, p.len - p.offset);
  }
  frame_queue_put(cache->ok_queue, node);
  return 0;
}

uint32_t uvc_pack_yuyv(const uint8_t* luma, uint32_t lumaStride, const uint8_t* chroma, uint32_t chromaStride,
                       uint32_t width, uint32_t height, uint8_t* out, uint32_t outSize) {
  const uint32_t pairs = width / 2;
  uint32_t used = 0;
  for (uint32_t r = 0; r < height && used + 4 <= outSize; ++r) {
    const uint32_t room = (outSize - used) / 4;
    PackRow(luma + static_cast<size_t>(r) * lumaStride, chroma + static_cast<size_t>(r) * chromaStride, out + used,
            pairs < room ? pairs : room);
    used += (pairs < room ? pairs : room) * 4;
  }
  return used;
}

void uvc_yuv_to_yuyv(const MppVideoFrame* frame) {
  if (frame == nullptr) return;
  const MppVideoFrame& f = *frame;
  const bool sp422 = f.pixelFormat == MPP_PIXEL_YUV_SP422;
  if (FrameBytes(f) == 0) return;
  // Each plane is mapped from its own address: the chroma plane need not
  // follow the luma plane.
  const uint32_t lumaSize = f.stride[0] * f.height;
  const uint32_t chromaSize = sp422 ? f.stride[1] * f.height : 0;
  void* luma = HI_MPI_SYS_Mmap(f.phyAddr[0], lumaSize);
  if (luma == nullptr) return;
  void* chroma = nullptr;
  if (sp422) {
    chroma = HI_MPI_SYS_Mmap(f.phyAddr[1], chromaSize);
    if (chroma == nullptr) {
      HI_MPI_SYS_Munmap(luma, lumaSize);
      return;
    }
  }
  std::shared_ptr<frame_cache> cache;
  frame_node_t* node = TakeNode(&cache);
  const uint64_t bytes = sp422 ? uint64_t{f.width & ~1u} * f.height * 2 : 0;
  if (node != nullptr && Fits(cache, node, bytes)) {
    if (sp422) {
      node->used = uvc_pack_yuyv(static_cast<const uint8_t*>(luma), f.stride[0], static_cast<const uint8_t*>(chroma),
                                 f.stride[1], f.width & ~1u, f.height, static_cast<uint8_t*>(node->mem), node->size);
    }
    frame_queue_put(cache->ok_queue, node);
  }
  if (chroma != nullptr) HI_MPI_SYS_Munmap(chroma, chromaSize);
  HI_MPI_SYS_Munmap(luma, lumaSize);
}
