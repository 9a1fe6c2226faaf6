// Audio encoder and decoder channels of the media platform stand-in.
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/mpp/mpp_graph.h"

namespace {
using Clock = std::chrono::steady_clock;

// Upper bound of the buffer size, in frames, for both encoder and decoder channels.
constexpr uint32_t kMaxBufFrames = 50;
// A decoder's buffer holds u32BufSize frames of this many samples, turned into playing time at the
// output's rate.
constexpr uint32_t kNominalFrameSamples = 320;  // a decoder's buffer frame
constexpr uint32_t kUnboundRate = 8000;          // a decoder bound to no output plays at this rate

struct Stream {
  std::vector<uint8_t> bytes;
  uint64_t pts = 0;
  uint32_t seq = 0;
};

// queue holds coded streams waiting for GetStream; held holds those handed out and not yet
// released. A list keeps each stream's bytes at one address while others come and go, as callers
// hold pointers to them.
struct AencChn {
  bool created = false;
  AENC_CHN_ATTR_S attr = {};
  // A semaphore eventfd whose count matches the queue length: Queue adds one and GetStream takes
  // one.
  int efd = -1;  // readable while a stream waits
  std::deque<Stream> queue;
  std::list<Stream> held;
  // Numbers streams from 0 since the channel was created.
  uint32_t seq = 0;
};

struct AdecChn {
  bool created = false;
  ADEC_CHN_ATTR_S attr = {};
  Clock::time_point playedUntil;  // when what was decoded so far has been played
};

// One lock for every channel; the condition variable wakes GetStream and blocked decoder senders
// after a queue, a destroy or a reset.
struct CodecState {
  std::mutex lock;
  std::condition_variable cv;
  AencChn aenc[AUDIO_MAX_AENC_CHN];
  AdecChn adec[AUDIO_MAX_ADEC_CHN];
};
CodecState& C() {
  static CodecState* c = new CodecState;
  return *c;
}

// 0 for a payload the stand-in codes, else the error to answer.
int32_t CheckPayload(int32_t mod, int32_t type) {
  switch (type) {
    case AUDIO_PT_G711A:
    case AUDIO_PT_G711U:
    case AUDIO_PT_LPCM:
      return 0;
    case AUDIO_PT_G726:
    case AUDIO_PT_ADPCMA:
      return MPP_ERR(mod, MPP_EC_NOT_SUPPORT);
    default:
      return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  }
}

// LPCM keeps two bytes per sample, G.711 one, e.g. 320 samples give 640 or 320 bytes.
std::vector<uint8_t> Encode(int32_t type, const int16_t* pcm, uint32_t n) {
  std::vector<uint8_t> out;
  if (type == AUDIO_PT_LPCM) {
    out.resize(n * 2);
    std::memcpy(out.data(), pcm, n * 2);
    return out;
  }
  out.resize(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = type == AUDIO_PT_G711A ? AudioAlawEncode(pcm[i]) : AudioUlawEncode(pcm[i]);
  return out;
}

// LPCM drops an odd trailing byte; G.711 gives one sample per byte.
std::vector<int16_t> Decode(int32_t type, const uint8_t* data, uint32_t len) {
  std::vector<int16_t> out;
  if (type == AUDIO_PT_LPCM) {
    out.resize(len / 2);
    std::memcpy(out.data(), data, out.size() * 2);
    return out;
  }
  out.resize(len);
  for (uint32_t i = 0; i < len; ++i) out[i] = type == AUDIO_PT_G711A ? AudioAlawDecode(data[i]) : AudioUlawDecode(data[i]);
  return out;
}

// Queues a coded frame on an encoder channel; called with the lock held.
// A full channel drops the frame when drop is set, else refuses it.
int32_t Queue(AencChn& c, const AUDIO_FRAME_S& frame, bool drop) {
  // Only the queue counts toward the buffer size, not streams held by the caller.
  if (c.queue.size() >= c.attr.u32BufSize) {
    if (!drop) return MPP_ERR(MPP_MOD_AENC, MPP_EC_BUF_FULL);
    // The dropped frame is lost silently, so the sender sees success.
    return 0;
  }
  Stream s;
  // The frame is coded when queued, with u32Len/2 samples.
  s.bytes = Encode(c.attr.s32Type, static_cast<const int16_t*>(frame.pVirAddr[0]), frame.u32Len / 2);
  s.pts = frame.u64TimeStamp;
  s.seq = c.seq++;
  c.queue.push_back(std::move(s));
  uint64_t one = 1;
  ssize_t ignored = write(c.efd, &one, sizeof one);
  (void)ignored;
  C().cv.notify_all();
  return 0;
}

// Both checks expect the caller to hold the lock.
int32_t CheckAenc(int32_t chn) {
  if (chn < 0 || chn >= AUDIO_MAX_AENC_CHN) return MPP_ERR(MPP_MOD_AENC, MPP_EC_INVALID_CHNID);
  if (!C().aenc[chn].created) return MPP_ERR(MPP_MOD_AENC, MPP_EC_UNEXIST);
  return 0;
}

int32_t CheckAdec(int32_t chn) {
  if (chn < 0 || chn >= AUDIO_MAX_ADEC_CHN) return MPP_ERR(MPP_MOD_ADEC, MPP_EC_INVALID_CHNID);
  if (!C().adec[chn].created) return MPP_ERR(MPP_MOD_ADEC, MPP_EC_UNEXIST);
  return 0;
}

// Resetting the whole record also frees the queued and held streams and clears created, so waiters
// see the channel gone.
void DestroyAenc(AencChn& c) {
  if (c.efd >= 0) close(c.efd);
  c = AencChn();
}
}  // namespace

// ---- G.711 -------------------------------------------------------------------------

uint8_t AudioAlawEncode(int16_t sample) {
  // Segment = how many doublings v lies above 32; the two lowest segments take the mantissa from
  // v>>1, the others from v>>seg. E.g. sample 0 gives seg 0, code 0, output 0xD5.
  int v = sample >> 3;  // 13-bit magnitude
  uint8_t mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = 0;
  while (seg < 8 && v >= (0x20 << seg)) ++seg;
  if (seg >= 8) return 0x7F ^ mask;
  uint8_t code = static_cast<uint8_t>(seg << 4);
  code |= (seg < 2 ? v >> 1 : v >> seg) & 0x0F;
  return code ^ mask;
}

int16_t AudioAlawDecode(uint8_t code) {
  code ^= 0x55;
  int seg = (code >> 4) & 7;
  // Segment 0 adds half a step; the others add the segment's base, then shift. E.g. 0xD5 becomes
  // 0x80, seg 0, giving +8, so a sample of 0 comes back as 8.
  int v = ((code & 0x0F) << 4) + (seg == 0 ? 8 : 0x108);
  if (seg > 1) v <<= seg - 1;
  return static_cast<int16_t>((code & 0x80) ? v : -v);
}

uint8_t AudioUlawEncode(int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int v = sample;
  uint8_t mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  // After the clip and bias v is at most 32767, so the segment search stops at 7.
  if (v > kClip) v = kClip;
  v += kBias;
  int seg = 0;
  while (seg < 7 && v >= (0x100 << seg)) ++seg;
  // E.g. sample 0: v = 132, seg 0, mantissa (132>>3)&15 = 0, code 0xFF.
  return static_cast<uint8_t>(((seg << 4) | ((v >> (seg + 3)) & 0x0F)) ^ mask);
}

int16_t AudioUlawDecode(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  // E.g. 0xFF inverts to 0 and gives (0+132)<<0 - 132 = 0.
  int v = (((code & 0x0F) << 3) + 0x84) << ((code >> 4) & 7);
  return static_cast<int16_t>((code & 0x80) ? 0x84 - v : v - 0x84);
}

// ---- links -----------------------------------------------------------------------------

void AudioAencTake(int32_t aeChn, const AUDIO_FRAME_S& frame) {
  // Unknown channels and null frames are ignored, and a full queue drops the frame instead of
  // failing.
  std::lock_guard<std::mutex> lock(C().lock);
  if (CheckAenc(aeChn) == 0 && frame.pVirAddr[0] != nullptr) Queue(C().aenc[aeChn], frame, true);
}

// Waiters wake and find their channel gone: GetStream and blocked decoder senders return UNEXIST.
void AudioCodecReset() {
  CodecState& c = C();
  std::lock_guard<std::mutex> lock(c.lock);
  for (AencChn& e : c.aenc) DestroyAenc(e);
  for (AdecChn& d : c.adec) d = AdecChn();
  c.cv.notify_all();
}

extern "C" {

// ---- AENC ----

int32_t HI_MPI_AENC_CreateChn(int32_t aeChn, const AENC_CHN_ATTR_S* attr) {
  MppCallTrace t("HI_MPI_AENC_CreateChn", "chn=%d type=%d ptnum=%u buf=%u", aeChn, attr ? attr->s32Type : -1,
                 attr ? attr->u32PtNumPerFrm : 0, attr ? attr->u32BufSize : 0);
  if (t.Injected()) return t.Done(t.Injected());
  if (aeChn < 0 || aeChn >= AUDIO_MAX_AENC_CHN) return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_INVALID_CHNID));
  if (attr == nullptr) return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_SYS_NOTREADY));
  if (int32_t rc = CheckPayload(MPP_MOD_AENC, attr->s32Type)) return t.Done(rc);
  // Samples per frame from 80 to AUDIO_MAX_PTNUM, buffer from 2 to kMaxBufFrames frames.
  if (attr->u32PtNumPerFrm < 80 || attr->u32PtNumPerFrm > AUDIO_MAX_PTNUM || attr->u32BufSize < 2 ||
      attr->u32BufSize > kMaxBufFrames) {
    return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(C().lock);
  AencChn& c = C().aenc[aeChn];
  if (c.created) return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_EXIST));
  // Nonblocking so a read on an empty count fails instead of blocking; semaphore so each read
  // takes one stream.
  c.efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  if (c.efd < 0) return t.Done(MPP_ERR(MPP_MOD_AENC, MPP_EC_NOMEM));
  c.attr = *attr;
  // The caller's pointer is not kept.
  c.attr.pValue = nullptr;
  c.created = true;
  return t.Done(0);
}

int32_t HI_MPI_AENC_DestroyChn(int32_t aeChn) {
  MppCallTrace t("HI_MPI_AENC_DestroyChn", "chn=%d", aeChn);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAenc(aeChn)) return t.Done(rc);
  DestroyAenc(C().aenc[aeChn]);
  C().cv.notify_all();
  // Wakes GetStream calls waiting on this channel.
  return t.Done(0);
}

int32_t HI_MPI_AENC_SendFrame(int32_t aeChn, const AUDIO_FRAME_S* frame, const AEC_FRAME_S* aec) {
  (void)aec;
  MppCallTrace t("HI_MPI_AENC_SendFrame", nullptr);
  if (t.Injected()) return t.Injected();
  if (frame == nullptr || frame->pVirAddr[0] == nullptr) return MPP_ERR(MPP_MOD_AENC, MPP_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAenc(aeChn)) return rc;
  // Checked after the channel: an unknown channel reports that first; an odd length loses its last
  // byte.
  if (frame->u32Len == 0 || frame->u32Len > AUDIO_MAX_PTNUM * sizeof(int16_t)) {
    return MPP_ERR(MPP_MOD_AENC, MPP_EC_ILLEGAL_PARAM);
  }
  return Queue(C().aenc[aeChn], *frame, false);
}

int32_t HI_MPI_AENC_GetFd(int32_t aeChn) {
  MppCallTrace t("HI_MPI_AENC_GetFd", "chn=%d", aeChn);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAenc(aeChn)) return t.Done(rc);
  // On success the answer is the descriptor, not 0.
  t.Done(0);
  return C().aenc[aeChn].efd;
}

int32_t HI_MPI_AENC_GetStream(int32_t aeChn, AUDIO_STREAM_S* stream, int32_t milliSec) {
  MppCallTrace t("HI_MPI_AENC_GetStream", nullptr);
  if (t.Injected()) return t.Injected();
  if (stream == nullptr) return MPP_ERR(MPP_MOD_AENC, MPP_EC_NULL_PTR);
  // -1 waits without end, 0 returns at once, a positive value waits up to that many milliseconds.
  if (milliSec < -1) return MPP_ERR(MPP_MOD_AENC, MPP_EC_ILLEGAL_PARAM);
  CodecState& cs = C();
  std::unique_lock<std::mutex> lock(cs.lock);
  if (int32_t rc = CheckAenc(aeChn)) return rc;
  AencChn& c = cs.aenc[aeChn];
  // Also true once the channel is destroyed, so a waiter does not sleep on a channel that is gone.
  auto ready = [&c] { return !c.created || !c.queue.empty(); };
  if (milliSec < 0) {
    cs.cv.wait(lock, ready);
  } else if (milliSec > 0) {
    cs.cv.wait_for(lock, std::chrono::milliseconds(milliSec), ready);
  }
  if (!c.created) return MPP_ERR(MPP_MOD_AENC, MPP_EC_UNEXIST);
  if (c.queue.empty()) return MPP_ERR(MPP_MOD_AENC, MPP_EC_BUF_EMPTY);
  uint64_t v;
  // Takes one count so the eventfd stays readable exactly while streams wait.
  ssize_t ignored = read(c.efd, &v, sizeof v);
  (void)ignored;
  c.held.push_back(std::move(c.queue.front()));
  c.queue.pop_front();
  Stream& s = c.held.back();
  std::memset(stream, 0, sizeof *stream);
  // The pointer stays valid until ReleaseStream or the channel's destruction.
  stream->pStream = s.bytes.data();
  stream->u32Len = static_cast<uint32_t>(s.bytes.size());
  stream->u64TimeStamp = s.pts;
  stream->u32Seq = s.seq;
  return 0;
}

int32_t HI_MPI_AENC_ReleaseStream(int32_t aeChn, const AUDIO_STREAM_S* stream) {
  MppCallTrace t("HI_MPI_AENC_ReleaseStream", nullptr);
  if (t.Injected()) return t.Injected();
  if (stream == nullptr) return MPP_ERR(MPP_MOD_AENC, MPP_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAenc(aeChn)) return rc;
  AencChn& c = C().aenc[aeChn];
  for (auto it = c.held.begin(); it != c.held.end(); ++it) {
    // Found by the byte address given out by GetStream; an unknown address is an illegal
    // parameter.
    if (it->bytes.data() == stream->pStream) {
      c.held.erase(it);
      return 0;
    }
  }
  return MPP_ERR(MPP_MOD_AENC, MPP_EC_ILLEGAL_PARAM);
}

// ---- ADEC ----

int32_t HI_MPI_ADEC_CreateChn(int32_t adChn, const ADEC_CHN_ATTR_S* attr) {
  MppCallTrace t("HI_MPI_ADEC_CreateChn", "chn=%d type=%d buf=%u mode=%d", adChn, attr ? attr->s32Type : -1,
                 attr ? attr->u32BufSize : 0, attr ? attr->s32Mode : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (adChn < 0 || adChn >= AUDIO_MAX_ADEC_CHN) return t.Done(MPP_ERR(MPP_MOD_ADEC, MPP_EC_INVALID_CHNID));
  if (attr == nullptr) return t.Done(MPP_ERR(MPP_MOD_ADEC, MPP_EC_NULL_PTR));
  if (!MppSystemReady()) return t.Done(MPP_ERR(MPP_MOD_ADEC, MPP_EC_SYS_NOTREADY));
  if (int32_t rc = CheckPayload(MPP_MOD_ADEC, attr->s32Type)) return t.Done(rc);
  // Buffer from 2 to kMaxBufFrames frames; mode 0 or 1.
  if (attr->u32BufSize < 2 || attr->u32BufSize > kMaxBufFrames || attr->s32Mode < 0 || attr->s32Mode > 1) {
    return t.Done(MPP_ERR(MPP_MOD_ADEC, MPP_EC_ILLEGAL_PARAM));
  }
  std::lock_guard<std::mutex> lock(C().lock);
  AdecChn& c = C().adec[adChn];
  if (c.created) return t.Done(MPP_ERR(MPP_MOD_ADEC, MPP_EC_EXIST));
  c.attr = *attr;
  c.attr.pValue = nullptr;
  c.created = true;
  // Starts with nothing buffered.
  c.playedUntil = Clock::now();
  return t.Done(0);
}

int32_t HI_MPI_ADEC_DestroyChn(int32_t adChn) {
  MppCallTrace t("HI_MPI_ADEC_DestroyChn", "chn=%d", adChn);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAdec(adChn)) return t.Done(rc);
  C().adec[adChn] = AdecChn();
  C().cv.notify_all();
  return t.Done(0);
}

// Decodes the stream at once and plays it on the bound output; the
// channel's buffer is what is decoded but not yet played at the output's
// rate, so a sender is held back to the pace of playback.
int32_t HI_MPI_ADEC_SendStream(int32_t adChn, const AUDIO_STREAM_S* stream, int32_t block) {
  MppCallTrace t("HI_MPI_ADEC_SendStream", nullptr);
  if (t.Injected()) return t.Injected();
  if (stream == nullptr || (stream->pStream == nullptr && stream->u32Len != 0)) {
    return MPP_ERR(MPP_MOD_ADEC, MPP_EC_NULL_PTR);
  }
  // Bindings and the output's rate are looked up before the codec lock is taken; with several
  // bound outputs the last one's rate counts.
  std::vector<MppChn> outs = MppBoundDestinations(MppChn{MPP_MOD_ADEC, 0, adChn});
  uint32_t rate = kUnboundRate;
  for (const MppChn& o : outs) {
    AIO_ATTR_S a;
    if (o.modId == MPP_MOD_AO && HI_MPI_AO_GetPubAttr(o.devId, &a) == 0) rate = a.u32SampleRate;
  }
  CodecState& cs = C();
  std::unique_lock<std::mutex> lock(cs.lock);
  if (int32_t rc = CheckAdec(adChn)) return rc;
  AdecChn& c = cs.adec[adChn];
  const int32_t type = c.attr.s32Type;
  auto room = [&c, rate] {
    auto buffered = c.playedUntil - Clock::now();
    // Capacity in playing time, e.g. 10 frames at 8000 Hz give 1000000*10*320/8000 = 400 ms.
    return buffered < std::chrono::microseconds(1000000ull * c.attr.u32BufSize * kNominalFrameSamples / rate);
  };
  while (!room()) {
    if (!block) return MPP_ERR(MPP_MOD_ADEC, MPP_EC_BUF_FULL);
    // Sleeps until everything decoded so far has played, or the channel is destroyed, then checks
    // again.
    cs.cv.wait_until(lock, c.playedUntil, [&c] { return !c.created; });
    if (!c.created) return MPP_ERR(MPP_MOD_ADEC, MPP_EC_UNEXIST);
  }
  std::vector<int16_t> pcm = Decode(type, stream->pStream, stream->u32Len);
  // After an idle spell playback restarts from now, not the past; e.g. 320 samples at 8000 Hz add
  // 40 ms.
  c.playedUntil = std::max(c.playedUntil, Clock::now()) + std::chrono::microseconds(1000000ull * pcm.size() / rate);
  // Released so playing on the outputs happens without the codec lock.
  lock.unlock();
  for (const MppChn& o : outs) {
    // Each bound output gets the same samples; an empty stream plays nothing.
    if (o.modId == MPP_MOD_AO && !pcm.empty()) {
      AudioAoPlay(o.devId, o.chnId, pcm.data(), nullptr, static_cast<uint32_t>(pcm.size()));
    }
  }
  return 0;
}

int32_t HI_MPI_ADEC_SendEndOfStream(int32_t adChn, int32_t instant) {
  MppCallTrace t("HI_MPI_ADEC_SendEndOfStream", "chn=%d instant=%d", adChn, instant);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(C().lock);
  if (int32_t rc = CheckAdec(adChn)) return t.Done(rc);
  // instant marks the buffer as played at once, so the next send finds room; otherwise the playing
  // time stays.
  if (instant) C().adec[adChn].playedUntil = Clock::now();
  return t.Done(0);
}

}  // extern "C"
