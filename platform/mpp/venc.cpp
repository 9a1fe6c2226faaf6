// Video encoder of the media platform stand-in.
//
// Each channel number has a slot that lives for the whole process: its lock,
// its descriptor (an eventfd, readable while frames wait), its knobs and
// counters, and the channel itself while it exists.  A channel has a stream
// buffer of the attributes' size in which encoded frames lie whole and in
// order, at most kMaxQueued of them waiting, and an encoder thread that
// encodes the latest picture the bind graph delivered.
//
// A slow reader loses frames, never the stream's consistency: when a new
// frame finds no room, the oldest waiting frame is dropped together with the
// frames that depend on it (up to the next key frame), and the next picture
// is encoded as a key frame.
#include "platform/mpp/venc.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codec/ptz_codec.h"
#include "platform/mpp/mpp_graph.h"
#include "platform/mpp/venc_knobs.h"

namespace {

constexpr size_t kMaxQueued = 8;     // frames waiting for the reader
constexpr size_t kMaxEntries = 32;   // waiting plus held frames
constexpr uint32_t kPhysBase = 0x7C000000u;  // simulated addresses of the stream buffers
constexpr uint32_t kPhysStride = 0x00800000u;

int32_t Err(int code) { return MPP_ERR(MPP_MOD_VENC, code); }

// One encoded frame inside the stream buffer.
struct Entry {
  enum State { kFree, kQueued, kHeld };
  State state = kFree;
  uint32_t start = 0;  // in the stream buffer
  uint32_t size = 0;
  uint32_t seq = 0;
  uint64_t pts = 0;
  bool key = false;
  uint32_t payloadBytes = 0;
  std::vector<ptzcodec::Pack> packs;  // starts relative to the entry
};

struct Channel {
  int32_t chn = 0;
  MppVencChnAttr attr{};
  ptzcodec::EncoderConfig config;
  std::unique_ptr<ptzcodec::Encoder> encoder;  // used by the encoder thread only
  std::vector<uint8_t> buffer;                 // the stream buffer
  uint32_t phyAddr = 0;
  Entry entries[kMaxEntries];
  std::deque<int> order;   // live entries (queued or held) in buffer order
  std::deque<int> queued;  // waiting entries, oldest first
  uint32_t seq = 0;

  bool receiving = false;
  int32_t recvLeft = -1;
  MppFramePtr pending;  // picture waiting for the encoder thread
  bool encoding = false;
  bool idrRequested = false;
  bool stop = false;
  std::thread worker;
};

struct Slot {
  std::mutex lock;
  std::condition_variable streamCv;  // readers: a frame came or the channel went
  std::condition_variable workCv;    // encoder thread: a picture came or stop
  std::condition_variable idleCv;    // the encoder thread finished a picture
  int fd = -1;
  bool signalled = false;
  std::shared_ptr<Channel> chn;
  std::vector<std::shared_ptr<Channel>> retired;  // destroyed while frames were held
  uint32_t dataOffset = 0;
  uint32_t inflate = 0;
  PtzVencCounters counters{};
};

Slot* Slots() {
  static Slot* slots = new Slot[MPP_VENC_MAX_CHN];  // outlives static destructors
  return slots;
}

Slot* SlotOf(int32_t chn) {
  if (chn < 0 || chn >= MPP_VENC_MAX_CHN) return nullptr;
  return &Slots()[chn];
}

// Descriptor level: readable exactly while frames wait.  Slot lock held.
void UpdateSignal(Slot& s) {
  const bool want = s.chn && !s.chn->queued.empty();
  if (s.fd < 0 || want == s.signalled) return;
  if (want) {
    uint64_t one = 1;
    ssize_t n = write(s.fd, &one, sizeof one);
    (void)n;
  } else {
    uint64_t v;
    ssize_t n = read(s.fd, &v, sizeof v);
    (void)n;
  }
  s.signalled = want;
}

// Frees entries from the front of the buffer that are no longer live.
void Reclaim(Channel& c) {
  while (!c.order.empty() && c.entries[c.order.front()].state == Entry::kFree) c.order.pop_front();
}

// Start offset for `size` bytes in the stream buffer, or -1 when it is full.
int64_t Place(const Channel& c, uint32_t size) {
  const uint32_t cap = static_cast<uint32_t>(c.buffer.size());
  if (size > cap) return -1;
  if (c.order.empty()) return 0;
  const Entry& head = c.entries[c.order.front()];
  const Entry& tail = c.entries[c.order.back()];
  const uint32_t end = tail.start + tail.size;
  if (end > head.start) {  // live data in one run [head, end)
    if (cap - end >= size) return end;
    if (head.start >= size) return 0;
    return -1;
  }
  if (head.start - end >= size) return end;  // wrapped: gap between tail and head
  return -1;
}

int FreeEntry(const Channel& c) {
  for (size_t i = 0; i < kMaxEntries; ++i) {
    if (c.entries[i].state == Entry::kFree &&
        std::find(c.order.begin(), c.order.end(), static_cast<int>(i)) == c.order.end()) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Drops the oldest waiting frame and the frames that depend on it, up to
// the next waiting key frame.  Slot lock held.
void DropOldest(Slot& s, Channel& c) {
  bool first = true;
  while (!c.queued.empty()) {
    Entry& e = c.entries[c.queued.front()];
    if (!first && e.key) break;
    e.state = Entry::kFree;
    c.queued.pop_front();
    ++s.counters.dropped;
    first = false;
  }
  Reclaim(c);
}

// Copies an encoded frame into the stream buffer and queues it.  Returns
// false (and asks for a key frame) when the frame cannot be kept.  Slot lock
// held.
bool QueueFrame(Slot& s, Channel& c, const ptzcodec::EncodedFrame& f) {
  const uint32_t size = static_cast<uint32_t>(f.bytes.size());
  if (size == 0 || f.packs.empty()) return false;
  bool dropped = false;
  int64_t at = -1;
  int idx = -1;
  for (;;) {
    Reclaim(c);
    at = c.queued.size() < kMaxQueued ? Place(c, size) : -1;
    idx = FreeEntry(c);
    if (at >= 0 && idx >= 0) break;
    if (c.queued.empty()) break;
    DropOldest(s, c);
    dropped = true;
  }
  if (at < 0 || idx < 0) {
    // No room even with nothing waiting (held frames fill the buffer, or the
    // frame is larger than the buffer): the frame is lost.
    MppTraceEvent("VENC chn=%d frame of %u bytes dropped: stream buffer full", c.chn, size);
    ++s.counters.dropped;
    c.idrRequested = true;
    ++s.counters.idrForced;
    UpdateSignal(s);  // the drops may have emptied the queue
    return false;
  }
  if (dropped) MppTraceEvent("VENC chn=%d reader too slow: waiting frames dropped up to a key frame", c.chn);
  if (dropped && c.queued.empty() && !f.keyFrame) {
    // Every frame this one refers to was dropped: leave it out too and
    // restart the stream at a key frame.
    ++s.counters.dropped;
    c.idrRequested = true;
    ++s.counters.idrForced;
    UpdateSignal(s);  // the drops emptied the queue
    return false;
  }
  Entry& e = c.entries[idx];
  e.state = Entry::kQueued;
  e.start = static_cast<uint32_t>(at);
  e.size = size;
  e.seq = c.seq++;
  e.pts = f.ptsUs;
  e.key = f.keyFrame;
  e.payloadBytes = static_cast<uint32_t>(f.PayloadBytes());
  e.packs.assign(f.packs.begin(), f.packs.end());
  memcpy(c.buffer.data() + at, f.bytes.data(), size);
  c.order.push_back(idx);
  c.queued.push_back(idx);
  ++s.counters.encoded;
  UpdateSignal(s);
  s.streamCv.notify_all();
  return true;
}

ptzcodec::Picture PictureOf(const MppVideoFrame& f) {
  ptzcodec::Picture p;
  p.y = static_cast<const uint8_t*>(f.virAddr[0]);
  p.yStride = static_cast<int>(f.stride[0]);
  p.vu = static_cast<const uint8_t*>(f.virAddr[1]);
  p.vuStride = static_cast<int>(f.stride[1]);
  p.width = static_cast<int>(f.width);
  p.height = static_cast<int>(f.height);
  p.ptsUs = f.pts;
  return p;
}

void EncoderThread(Slot* s, std::shared_ptr<Channel> c) {
  char name[16];
  snprintf(name, sizeof name, "venc%d", c->chn);
  pthread_setname_np(pthread_self(), name);
  ptzcodec::EncodedFrame out;
  std::unique_lock<std::mutex> lock(s->lock);
  for (;;) {
    s->workCv.wait(lock, [&] { return c->stop || c->pending; });
    if (c->stop) break;
    MppFramePtr pic = std::move(c->pending);
    c->pending.reset();
    c->encoding = true;
    const bool key = c->idrRequested;
    c->idrRequested = false;
    c->encoder->SetDataOffset(s->dataOffset);
    if (s->inflate != 0) {
      c->encoder->InflateNextFrame(s->inflate);
      s->inflate = 0;
    }
    const MppVideoFrame& v = pic->info.frame;
    if (static_cast<int>(v.width) != c->config.width || static_cast<int>(v.height) != c->config.height) {
      ++s->counters.scaled;
    }
    lock.unlock();
    if (key) c->encoder->RequestKeyFrame();
    bool ok = pic->info.frame.pixelFormat == MPP_PIXEL_YUV_SP420 && c->encoder->Encode(PictureOf(pic->info.frame), &out);
    pic.reset();  // the picture's buffer goes back to its pool
    lock.lock();
    if (ok && !out.packs.empty()) QueueFrame(*s, *c, out);
    if (!ok) c->idrRequested = key;
    c->encoding = false;
    s->idleCv.notify_all();
  }
}

// Ends the channel of a slot: its encoder thread stops, waiting frames go,
// frames held by readers stay valid until released.  False when none.
bool DestroyChannel(Slot& slot) {
  Slot* s = &slot;
  std::shared_ptr<Channel> c;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    if (!s->chn) return false;
    c = std::move(s->chn);
    s->chn.reset();
    c->stop = true;
    c->receiving = false;
    c->pending.reset();
    for (int i : c->queued) c->entries[i].state = Entry::kFree;
    c->queued.clear();
    Reclaim(*c);
    if (!c->order.empty()) s->retired.push_back(c);
    UpdateSignal(*s);
    s->workCv.notify_all();
    s->streamCv.notify_all();
  }
  if (c->worker.joinable()) c->worker.join();
  std::lock_guard<std::mutex> lock(s->lock);
  c->encoder.reset();
  s->idleCv.notify_all();
  return true;
}

// Binding destination: pictures from the video processing channels.
class VencModule : public MppModule {
 public:
  void OnFrame(const MppChn& dst, const MppFramePtr& frame) override {
    Slot* s = SlotOf(dst.chnId);
    if (s == nullptr) return;
    std::lock_guard<std::mutex> lock(s->lock);
    Channel* c = s->chn.get();
    if (c == nullptr || !c->receiving || c->recvLeft == 0) return;
    if (!c->encoder->TakePicture()) return;  // frame-rate control
    if (c->recvLeft > 0 && --c->recvLeft == 0) c->receiving = false;
    c->pending = frame;  // a picture not yet encoded is replaced by the newer one
    ++s->counters.pictures;
    s->workCv.notify_all();
  }

  void OnSystemExit() override {
    for (int32_t i = 0; i < MPP_VENC_MAX_CHN; ++i) DestroyChannel(Slots()[i]);
  }

  // A channel that takes the next picture asks for its own size: the
  // sender then scales once for every channel of that size, and the
  // encoder gets a picture it reads as it is.
  bool PictureSize(const MppChn& dst, MppSize* size) override {
    Slot* s = SlotOf(dst.chnId);
    if (s == nullptr) return false;
    std::lock_guard<std::mutex> lock(s->lock);
    const Channel* c = s->chn.get();
    if (c == nullptr || !c->receiving || c->recvLeft == 0 || !c->encoder->WouldTakePicture()) return false;
    size->width = static_cast<uint32_t>(c->config.width);
    size->height = static_cast<uint32_t>(c->config.height);
    return true;
  }
};

VencModule& Module() {
  static VencModule* m = [] {
    auto* mod = new VencModule;
    MppRegisterModule(MPP_MOD_VENC, mod);
    return mod;
  }();
  return *m;
}

// Registers the module when the library loads.
struct Registrar {
  Registrar() { Module(); }
} registrar;

// Attributes to an encoder configuration; 0 or the error code.
// Reads the attributes into c: every field it reads is in c, also when the
// attributes are refused.
int32_t ParseConfig(const MppVencChnAttr& a, ptzcodec::EncoderConfig& c) {
  c.payload = a.venc.payload;
  const MppVencRcAttr& rc = a.rc;
  auto rates = [&](uint32_t gop, uint32_t src, uint32_t dst) {
    c.gop = static_cast<int>(gop);
    c.srcFrameRate = static_cast<int>(src);
    c.dstFrameRate = static_cast<int>(dst);
    return gop > 0 && src > 0 && dst > 0 && gop <= 65536 && src <= 240;
  };
  switch (a.venc.payload) {
    case MPP_PT_H264:
    case MPP_PT_H265: {
      const bool hevc = a.venc.payload == MPP_PT_H265;
      const MppVencAttrH26x& v = hevc ? a.venc.h265 : a.venc.h264;
      c.width = static_cast<int>(v.picWidth);
      c.height = static_cast<int>(v.picHeight);
      c.profile = static_cast<int>(v.profile);  // checked by ConfigOf
      const int base = hevc ? MPP_VENC_RC_H265CBR - MPP_VENC_RC_H264CBR : 0;
      switch (rc.rcMode - base) {
        case MPP_VENC_RC_H264CBR:
          c.rc = ptzcodec::RateControl::kConstantBitRate;
          c.bitRateKbps = static_cast<int>(rc.h264Cbr.bitRate);
          if (!rates(rc.h264Cbr.gop, rc.h264Cbr.srcFrameRate, rc.h264Cbr.dstFrameRate)) break;
          return rc.h264Cbr.bitRate > 0 ? 0 : Err(MPP_EC_ILLEGAL_PARAM);
        case MPP_VENC_RC_H264VBR:
          c.rc = ptzcodec::RateControl::kCappedQuality;
          c.bitRateKbps = static_cast<int>(rc.h264Vbr.maxBitRate);
          if (!rates(rc.h264Vbr.gop, rc.h264Vbr.srcFrameRate, rc.h264Vbr.dstFrameRate)) break;
          c.minQp = static_cast<int>(std::min(rc.h264Vbr.minQp, 51u));
          c.maxQp = static_cast<int>(std::min(rc.h264Vbr.maxQp, 51u));
          if (c.minQp > c.maxQp || rc.h264Vbr.maxBitRate == 0) break;
                    return 0;
        case MPP_VENC_RC_H264AVBR:
          c.rc = ptzcodec::RateControl::kCappedQuality;
          c.bitRateKbps = static_cast<int>(rc.h264Avbr.maxBitRate);
          if (!rates(rc.h264Avbr.gop, rc.h264Avbr.srcFrameRate, rc.h264Avbr.dstFrameRate)) break;
          if (rc.h264Avbr.maxBitRate == 0) break;
                    return 0;
        case MPP_VENC_RC_H264FIXQP:
          if (!rates(rc.h264FixQp.gop, rc.h264FixQp.srcFrameRate, rc.h264FixQp.dstFrameRate)) break;
          if (rc.h264FixQp.pQp > 51) break;
          c.rc = ptzcodec::RateControl::kFixedQuantiser;
          c.qp = static_cast<int>(rc.h264FixQp.pQp);
                    return 0;
        default:
          return Err(MPP_EC_NOT_SUPPORT);
      }
      return Err(MPP_EC_ILLEGAL_PARAM);
    }
    case MPP_PT_MJPEG:
      c.width = static_cast<int>(a.venc.mjpeg.picWidth);
      c.height = static_cast<int>(a.venc.mjpeg.picHeight);
      switch (rc.rcMode) {
        case MPP_VENC_RC_MJPEGCBR:
          c.rc = ptzcodec::RateControl::kConstantBitRate;
          c.bitRateKbps = static_cast<int>(rc.mjpegCbr.bitRate);
          if (!rates(1, rc.mjpegCbr.srcFrameRate, rc.mjpegCbr.dstFrameRate) || rc.mjpegCbr.bitRate == 0) break;
                    return 0;
        case MPP_VENC_RC_MJPEGVBR:
          c.rc = ptzcodec::RateControl::kCappedQuality;
          c.bitRateKbps = static_cast<int>(rc.mjpegVbr.maxBitRate);
          if (!rates(1, rc.mjpegVbr.srcFrameRate, rc.mjpegVbr.dstFrameRate) || rc.mjpegVbr.maxBitRate == 0) break;
          if (rc.mjpegVbr.minQfactor > rc.mjpegVbr.maxQfactor || rc.mjpegVbr.maxQfactor > 99) break;
          c.maxQuality = c.quality = static_cast<int>(rc.mjpegVbr.maxQfactor);
          c.minQuality = static_cast<int>(rc.mjpegVbr.minQfactor);
                    return 0;
        case MPP_VENC_RC_MJPEGFIXQP:
          if (!rates(1, rc.mjpegFixQp.srcFrameRate, rc.mjpegFixQp.dstFrameRate)) break;
          if (rc.mjpegFixQp.qfactor == 0 || rc.mjpegFixQp.qfactor > 99) break;
          c.rc = ptzcodec::RateControl::kFixedQuantiser;
          c.quality = static_cast<int>(rc.mjpegFixQp.qfactor);
                    return 0;
        default:
          return Err(MPP_EC_NOT_SUPPORT);
      }
      return Err(MPP_EC_ILLEGAL_PARAM);
    case MPP_PT_JPEG:
      c.width = static_cast<int>(a.venc.jpeg.picWidth);
      c.height = static_cast<int>(a.venc.jpeg.picHeight);
      c.thumbnail = a.venc.jpeg.supportDcf != 0;
      c.rc = ptzcodec::RateControl::kFixedQuantiser;
      c.quality = 90;
      c.gop = 1;
            return 0;
    default:
      return Err(MPP_EC_NOT_SUPPORT);
  }
}

// The encoder configuration of the attributes; cfg holds the fields read
// also when the result is an error (the creation's trace shows them).
int32_t ConfigOf(const MppVencChnAttr& a, ptzcodec::EncoderConfig* cfg) {
  ptzcodec::EncoderConfig c;
  int32_t rc = ParseConfig(a, c);
  const bool h26x = c.payload == MPP_PT_H264 || c.payload == MPP_PT_H265;
  if (h26x && (c.profile < 0 || c.profile > (c.payload == MPP_PT_H265 ? 0 : 2))) rc = Err(MPP_EC_ILLEGAL_PARAM);
  *cfg = c;
  return rc;
}

uint32_t BufSizeOf(const MppVencAttr& a) {
  switch (a.payload) {
    case MPP_PT_H264:
      return a.h264.bufSize;
    case MPP_PT_H265:
      return a.h265.bufSize;
    case MPP_PT_MJPEG:
      return a.mjpeg.bufSize;
    default:
      return a.jpeg.bufSize;
  }
}

// Runs fn on the existing channel under the slot lock.
template <class Fn>
int32_t WithChannel(int32_t chn, Fn fn) {
  Slot* s = SlotOf(chn);
  if (s == nullptr) return Err(MPP_EC_INVALID_CHNID);
  std::unique_lock<std::mutex> lock(s->lock);
  if (!s->chn) return Err(MPP_EC_UNEXIST);
  return fn(*s, *s->chn, lock);
}

}  // namespace

extern "C" {

int32_t HI_MPI_VENC_CreateChn(int32_t chn, const MppVencChnAttr* attr) {
  Module();
  MppCallTrace t("HI_MPI_VENC_CreateChn", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  Slot* s = SlotOf(chn);
  if (s == nullptr) return t.Done(Err(MPP_EC_INVALID_CHNID));
  if (attr == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(Err(MPP_EC_SYS_NOTREADY));
  ptzcodec::EncoderConfig cfg;
  int32_t rc = ConfigOf(*attr, &cfg);
  t.Add(" payload=%d w=%d h=%d rc=%d gop=%d src=%d dst=%d br=%d prof=%d", attr->venc.payload, cfg.width, cfg.height,
        attr->rc.rcMode, cfg.gop, cfg.srcFrameRate, cfg.dstFrameRate, cfg.bitRateKbps, cfg.profile);
  if (rc != 0) return t.Done(rc);
  const uint32_t bufSize = BufSizeOf(attr->venc);
  if (bufSize < 4096 || bufSize > 64u << 20) return t.Done(Err(MPP_EC_ILLEGAL_PARAM));
  {
    std::lock_guard<std::mutex> lock(s->lock);
    if (s->chn) return t.Done(Err(MPP_EC_EXIST));
  }
  std::string why;
  auto enc = ptzcodec::Encoder::Create(cfg, &why);
  if (!enc) {
    t.Add(" (%s)", why.c_str());
    return t.Done(Err(MPP_EC_ILLEGAL_PARAM));
  }
  auto c = std::make_shared<Channel>();
  c->chn = chn;
  c->attr = *attr;
  c->config = cfg;
  c->encoder = std::move(enc);
  c->buffer.resize(bufSize);
  c->phyAddr = kPhysBase + static_cast<uint32_t>(chn) * kPhysStride;
  std::lock_guard<std::mutex> lock(s->lock);
  if (s->chn) return t.Done(Err(MPP_EC_EXIST));  // created meanwhile by another thread
  s->chn = c;
  c->worker = std::thread(EncoderThread, s, c);
  return t.Done(0);
}

int32_t HI_MPI_VENC_DestroyChn(int32_t chn) {
  MppCallTrace t("HI_MPI_VENC_DestroyChn", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  Slot* s = SlotOf(chn);
  if (s == nullptr) return t.Done(Err(MPP_EC_INVALID_CHNID));
  return t.Done(DestroyChannel(*s) ? 0 : Err(MPP_EC_UNEXIST));
}

int32_t HI_MPI_VENC_GetChnAttr(int32_t chn, MppVencChnAttr* attr) {
  MppCallTrace t("HI_MPI_VENC_GetChnAttr", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (attr == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    *attr = c.attr;
    return 0;
  }));
}

int32_t HI_MPI_VENC_StartRecvPicEx(int32_t chn, const MppVencRecvPicParam* param) {
  MppCallTrace t("HI_MPI_VENC_StartRecvPicEx", "chn=%d num=%d", chn, param ? param->recvPicNum : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (param == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  if (param->recvPicNum == 0 || param->recvPicNum < -1) return t.Done(Err(MPP_EC_ILLEGAL_PARAM));
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    c.receiving = true;
    c.recvLeft = param->recvPicNum;
    return 0;
  }));
}

int32_t HI_MPI_VENC_StartRecvPic(int32_t chn) {
  MppCallTrace t("HI_MPI_VENC_StartRecvPic", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    c.receiving = true;
    c.recvLeft = -1;
    return 0;
  }));
}

int32_t HI_MPI_VENC_StopRecvPic(int32_t chn) {
  MppCallTrace t("HI_MPI_VENC_StopRecvPic", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    c.receiving = false;
    c.pending.reset();
    return 0;
  }));
}

int32_t HI_MPI_VENC_GetFd(int32_t chn) {
  MppCallTrace t("HI_MPI_VENC_GetFd", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  Slot* s = SlotOf(chn);
  if (s == nullptr) return t.Done(Err(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(s->lock);
  if (s->fd < 0) {
    s->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->fd < 0) return t.Done(Err(MPP_EC_NOMEM));
    s->signalled = false;
    UpdateSignal(*s);
  }
  return t.Done(s->fd);
}

int32_t HI_MPI_VENC_Query(int32_t chn, MppVencChnStat* stat) {
  MppCallTrace t("HI_MPI_VENC_Query", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (stat == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    MppVencChnStat st{};
    st.leftPics = c.pending ? 1 : 0;
    st.leftStreamFrames = static_cast<uint32_t>(c.queued.size());
    for (int i : c.queued) st.leftStreamBytes += c.entries[i].size;
    st.curPacks = c.queued.empty() ? 0 : static_cast<uint32_t>(c.entries[c.queued.front()].packs.size());
    st.leftRecvPics = c.receiving ? c.recvLeft : 0;
    st.leftEncPics = st.leftPics + (c.encoding ? 1 : 0);
    *stat = st;
    return 0;
  }));
}

int32_t HI_MPI_VENC_GetStream(int32_t chn, MppVencStream* stream, int32_t milliSec) {
  MppCallTrace t("HI_MPI_VENC_GetStream", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (stream == nullptr || stream->packs == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  if (milliSec < -1) return t.Done(Err(MPP_EC_ILLEGAL_PARAM));
  return t.Done(WithChannel(chn, [&](Slot& s, Channel&, std::unique_lock<std::mutex>& lock) -> int32_t {
    std::shared_ptr<Channel> self = s.chn;  // kept alive across the wait
    auto ready = [&] { return s.chn != self || !self->queued.empty(); };
    if (milliSec < 0) {
      s.streamCv.wait(lock, ready);
    } else if (milliSec > 0) {
      s.streamCv.wait_for(lock, std::chrono::milliseconds(milliSec), ready);
    }
    if (s.chn != self) return Err(MPP_EC_UNEXIST);  // destroyed meanwhile
    Channel& c = *self;
    if (c.queued.empty()) return Err(MPP_EC_BUF_EMPTY);
    Entry& e = c.entries[c.queued.front()];
    if (stream->packCount < e.packs.size()) return Err(MPP_EC_ILLEGAL_PARAM);
    c.queued.pop_front();
    e.state = Entry::kHeld;
    uint8_t* base = c.buffer.data() + e.start;
    for (size_t i = 0; i < e.packs.size(); ++i) {
      MppVencPack& p = stream->packs[i];
      p.phyAddr = c.phyAddr + e.start + e.packs[i].start;
      p.addr = base + e.packs[i].start;
      p.len = e.packs[i].length;
      p.pts = e.pts;
      p.frameEnd = i + 1 == e.packs.size();
      p.dataType = e.packs[i].type;
      p.offset = e.packs[i].dataOffset;
    }
    stream->packCount = static_cast<uint32_t>(e.packs.size());
    stream->seq = e.seq;
    stream->picBytes = e.payloadBytes;
    stream->refType = 0;
    stream->keyFrame = e.key ? 1 : 0;
    UpdateSignal(s);
    return 0;
  }));
}

int32_t HI_MPI_VENC_ReleaseStream(int32_t chn, MppVencStream* stream) {
  MppCallTrace t("HI_MPI_VENC_ReleaseStream", nullptr);
  if (t.Injected()) return t.Done(t.Injected());
  if (stream == nullptr || stream->packs == nullptr || stream->packCount == 0) return t.Done(Err(MPP_EC_NULL_PTR));
  Slot* s = SlotOf(chn);
  if (s == nullptr) return t.Done(Err(MPP_EC_INVALID_CHNID));
  std::lock_guard<std::mutex> lock(s->lock);
  auto release = [&](Channel& c) {
    for (Entry& e : c.entries) {
      if (e.state == Entry::kHeld && e.seq == stream->seq && c.buffer.data() + e.start <= stream->packs[0].addr &&
          stream->packs[0].addr < c.buffer.data() + e.start + e.size) {
        e.state = Entry::kFree;
        Reclaim(c);
        return true;
      }
    }
    return false;
  };
  if (s->chn && release(*s->chn)) return t.Done(0);
  // A frame got before its channel was destroyed: free it, report the channel gone.
  for (auto it = s->retired.begin(); it != s->retired.end(); ++it) {
    if (release(**it)) {
      if ((*it)->order.empty()) s->retired.erase(it);
      return t.Done(Err(MPP_EC_UNEXIST));
    }
  }
  return t.Done(s->chn ? Err(MPP_EC_ILLEGAL_PARAM) : Err(MPP_EC_UNEXIST));
}

int32_t HI_MPI_VENC_RequestIDR(int32_t chn, int32_t instant) {
  MppCallTrace t("HI_MPI_VENC_RequestIDR", "chn=%d instant=%d", chn, instant);
  if (t.Injected()) return t.Done(t.Injected());
  return t.Done(WithChannel(chn, [&](Slot& s, Channel& c, std::unique_lock<std::mutex>&) {
    c.idrRequested = true;
    ++s.counters.idrForced;
    return 0;
  }));
}

int32_t HI_MPI_VENC_GetStreamBufInfo(int32_t chn, MppVencStreamBufInfo* info) {
  MppCallTrace t("HI_MPI_VENC_GetStreamBufInfo", "chn=%d", chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (info == nullptr) return t.Done(Err(MPP_EC_NULL_PTR));
  return t.Done(WithChannel(chn, [&](Slot&, Channel& c, std::unique_lock<std::mutex>&) {
    info->phyAddr = c.phyAddr;
    info->userAddr = c.buffer.data();
    info->bufSize = static_cast<uint32_t>(c.buffer.size());
    return 0;
  }));
}

}  // extern "C"

void PtzVencSetDataOffset(int32_t chn, uint32_t bytes) {
  if (Slot* s = SlotOf(chn)) {
    std::lock_guard<std::mutex> lock(s->lock);
    s->dataOffset = bytes;
  }
}

void PtzVencInflateNextFrame(int32_t chn, uint32_t bytes) {
  if (Slot* s = SlotOf(chn)) {
    std::lock_guard<std::mutex> lock(s->lock);
    s->inflate = bytes;
  }
}

int32_t PtzVencPutFrame(int32_t chn, const ptzcodec::EncodedFrame& frame) {
  return WithChannel(chn, [&](Slot& s, Channel& c, std::unique_lock<std::mutex>&) {
    return QueueFrame(s, c, frame) ? 0 : Err(MPP_EC_BUF_FULL);
  });
}

PtzVencCounters PtzVencGetCounters(int32_t chn) {
  Slot* s = SlotOf(chn);
  if (s == nullptr) return PtzVencCounters{};
  std::lock_guard<std::mutex> lock(s->lock);
  return s->counters;
}

bool PtzVencWaitIdle(int32_t chn, int32_t milliSec) {
  Slot* s = SlotOf(chn);
  if (s == nullptr) return false;
  std::unique_lock<std::mutex> lock(s->lock);
  return s->idleCv.wait_for(lock, std::chrono::milliseconds(milliSec), [&] {
    return !s->chn || (!s->chn->pending && !s->chn->encoding);
  });
}
