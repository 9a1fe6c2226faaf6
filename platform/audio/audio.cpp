// Audio input and output of the media platform stand-in (see mpp_audio.h).
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/audio/audio_sim.h"
#include "platform/audio/mpp_audio.h"
#include "platform/host/ptz_root.h"
#include "platform/mpp/mpp_graph.h"

namespace {
using Clock = std::chrono::steady_clock;

// Sample rates accepted by CheckAttr and EnableReSmp; any other rate is rejected as an illegal
// parameter.
const uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 96000};

// One captured frame: ch[0] holds the left or only channel, and ch[1] is filled only in stereo.
// Frames are shared so one frame can sit in the queue or in held and be delivered to bound
// channels at once; its sample pointers stay valid while any owner keeps it.
struct Frame {
  std::vector<int16_t> ch[2];
  uint64_t pts = 0;
  uint32_t seq = 0;
};
using FramePtr = std::shared_ptr<Frame>;

// What input and output devices and channels have in common.
struct AioDev {
  // attrSet turns true once SetPubAttr accepts attributes; Enable requires it, and attributes
  // can't change while enabled.
  bool attrSet = false;
  bool enabled = false;
  AIO_ATTR_S attr = {};
};
// resample and vqe are only recorded; nothing in this file alters samples because of them. vqeSet
// comes from SetVqeAttr and gates enabling voice quality.
struct AioChn {
  bool enabled = false;
  bool resample = false;
  bool vqeSet = false;
  bool vqe = false;
};

struct AiChn : AioChn {
  // Set under the lock by StopAiChn; the producer and waiting GetFrame callers re-check it after
  // each wake.
  bool stop = false;
  int efd = -1;  // readable while a frame waits (a semaphore counter)
  std::thread producer;
  std::condition_variable cv;
  // Frames not yet taken, oldest first, never more than depth; the eventfd counter is kept equal
  // to its size.
  std::deque<FramePtr> queue;
  // Frames handed out by GetFrame and not yet released; keeps their buffers alive until
  // ReleaseFrame matches pVirAddr[0].
  std::list<FramePtr> held;
  // User frame depth from SetChnParam. At 0, frames are still captured and delivered but not
  // queued, and GetFrame refuses. It survives DisableChn and is cleared only by ResetAll.
  uint32_t depth = 0;
  // Running sample index fed to the tone generator so the waveform continues across frames; reset
  // by EnableChn.
  uint64_t sampleIndex = 0;
  uint32_t seq = 0;
  // Cleared by EnableChn and PtzAudioReset, but not by ResetAll.
  PtzAudioAiCounts counts = {};
};
struct AiDev : AioDev {
  AiChn chn[AUDIO_MAX_CHN];
};

struct AoChn : AioChn {
  uint64_t frames = 0;
};
struct AoDev : AioDev {
  // volume and mute are only stored and reported; PlayLocked writes samples unchanged.
  int32_t volume = 0;
  bool mute = false;
  // Open only when a dump file existed at Enable, else -1; wavBytes counts sample bytes written
  // after the 44-byte header.
  int wavFd = -1;
  uint32_t wavBytes = 0;
  AoChn chn[AUDIO_MAX_CHN];
};

// Everything here is guarded by lock except stall, which is atomic so PtzAudioSetStall needs no
// lock.
struct State {
  std::mutex lock;
  AiDev ai[AUDIO_MAX_DEV];
  AoDev ao[AUDIO_MAX_DEV];
  std::atomic<bool> stall{false};
};

State& S() {
  static State* s = new State;  // outlives every static destructor
  return *s;
}

// A stall is on while set through PtzAudioSetStall or while a file named ai_stall exists under the
// root's sim/inject directory; producers check it once per due frame.
bool Stalled() {
  if (S().stall.load()) return true;
  struct stat st;
  return stat((PtzRootDir() + "/sim/inject/ai_stall").c_str(), &st) == 0;
}

bool RateSupported(uint32_t rate) {
  for (uint32_t r : kRates) {
    if (r == rate) return true;
  }
  return false;
}

// Checks the attributes of an input or output interface; 0 or the error.
int32_t CheckAttr(int32_t mod, const AIO_ATTR_S* a) {
  if (a == nullptr) return MPP_ERR(mod, MPP_EC_NULL_PTR);
  if (!RateSupported(a->u32SampleRate)) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  if (a->u32BitWidth != AUDIO_BIT_WIDTH_16) return MPP_ERR(mod, MPP_EC_NOT_SUPPORT);
  if (a->u32SoundMode > AUDIO_SOUND_MODE_STEREO) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  // Frame length must be 80 to AUDIO_MAX_PTNUM points.
  if (a->u32PtNumPerFrm < 80 || a->u32PtNumPerFrm > AUDIO_MAX_PTNUM) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  if (a->u32ChnCnt == 0 || a->u32ChnCnt > AUDIO_MAX_CHN) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  // Stereo pairs interface channels, so the count must be even.
  if (a->u32SoundMode == AUDIO_SOUND_MODE_STEREO && a->u32ChnCnt % 2 != 0) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  if (a->u32FrmNum < 2 || a->u32FrmNum > 50) return MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM);
  return 0;
}

// Channels an application sees: a stereo pair of interface channels is one.
uint32_t UsableChannels(const AIO_ATTR_S& a) { return a.u32ChnCnt >> a.u32SoundMode; }

// Bounds only, checked before any array indexing; device-level calls pass channel 0 so only the
// device is tested.
int32_t CheckIds(int32_t mod, int32_t dev, int32_t chn) {
  if (dev < 0 || dev >= AUDIO_MAX_DEV) return MPP_ERR(mod, MPP_EC_INVALID_DEVID);
  if (chn < 0 || chn >= AUDIO_MAX_CHN) return MPP_ERR(mod, MPP_EC_INVALID_CHNID);
  return 0;
}

// Any module other than AI selects output; callers must have validated the ids first.
AioDev& Dev(int32_t mod, int32_t dev) {
  if (mod == MPP_MOD_AI) return S().ai[dev];
  return S().ao[dev];
}
AioChn& Chn(int32_t mod, int32_t dev, int32_t chn) {
  if (mod == MPP_MOD_AI) return S().ai[dev].chn[chn];
  return S().ao[dev].chn[chn];
}

// ---- calls that input and output share ----------------------------------------

int32_t SetPubAttr(int32_t mod, const char* call, int32_t dev, const AIO_ATTR_S* a) {
  MppCallTrace t(call, "dev=%d", dev);
  if (a != nullptr) {
    t.Add(" rate=%u width=%u mode=%u sound=%u ext=%u frm=%u ptnum=%u chn=%u clk=%u", a->u32SampleRate, a->u32BitWidth,
          a->u32WorkMode, a->u32SoundMode, a->u32ExtFlag, a->u32FrmNum, a->u32PtNumPerFrm, a->u32ChnCnt, a->u32ClkSel);
  }
  // A nonzero injected code is returned before any check runs.
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(mod, dev, 0)) return t.Done(rc);
  if (int32_t rc = CheckAttr(mod, a)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AioDev& d = Dev(mod, dev);
  // Attributes may change only while the device is disabled.
  if (d.enabled) return t.Done(MPP_ERR(mod, MPP_EC_NOT_PERM));
  d.attr = *a;
  d.attrSet = true;
  return t.Done(0);
}

int32_t GetPubAttr(int32_t mod, int32_t dev, AIO_ATTR_S* a) {
  if (int32_t rc = CheckIds(mod, dev, 0)) return rc;
  if (a == nullptr) return MPP_ERR(mod, MPP_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AioDev& d = Dev(mod, dev);
  // NOT_CONFIG until SetPubAttr succeeds; ResetAll clears attrSet again.
  if (!d.attrSet) return MPP_ERR(mod, MPP_EC_NOT_CONFIG);
  *a = d.attr;
  return 0;
}

// The checks of a channel call; 0 when the device and channel are enabled.
int32_t ChnReady(int32_t mod, int32_t dev, int32_t chn) {
  // Reads the enabled flag, so callers hold the lock.
  if (int32_t rc = CheckIds(mod, dev, chn)) return rc;
  if (!Chn(mod, dev, chn).enabled) return MPP_ERR(mod, MPP_EC_UNEXIST);
  return 0;
}

// Validates the rate and sets a flag only; frames keep the interface sample rate.
int32_t EnableReSmp(int32_t mod, const char* call, int32_t dev, int32_t chn, uint32_t rate) {
  MppCallTrace t(call, "dev=%d chn=%d rate=%u", dev, chn, rate);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(mod, dev, chn)) return t.Done(rc);
  if (!RateSupported(rate)) return t.Done(MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM));
  Chn(mod, dev, chn).resample = true;  // the stand-in keeps the interface rate
  return t.Done(0);
}

// Sets one flag of a channel (resampling or voice quality off, voice quality
// on); enabling voice quality needs its attributes first.
enum class ChnFlag { kResampleOff, kVqeOff, kVqeOn };
// Unlike EnableReSmp, only the ids are checked; the channel need not be enabled.
int32_t SetChnFlag(int32_t mod, const char* call, int32_t dev, int32_t chn, ChnFlag flag) {
  MppCallTrace t(call, "dev=%d chn=%d", dev, chn);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(mod, dev, chn)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AioChn& c = Chn(mod, dev, chn);
  switch (flag) {
    case ChnFlag::kResampleOff: c.resample = false; break;
    case ChnFlag::kVqeOff: c.vqe = false; break;
    case ChnFlag::kVqeOn:
      // vqeSet survives disabling a channel; for input only ResetAll clears it, for output
      // StopAoDev and EnableChn reset it.
      if (!c.vqeSet) return t.Done(MPP_ERR(mod, MPP_EC_NOT_CONFIG));
      c.vqe = true;
      break;
  }
  return t.Done(0);
}

// The caller builds the trace so it can log its own arguments. Only attr's presence is checked,
// never its contents; type must be 1 to maxType.
int32_t SetVqeAttr(int32_t mod, MppCallTrace& t, int32_t dev, int32_t chn, int32_t type, const void* attr,
                   int32_t maxType) {
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(mod, dev, chn)) return t.Done(rc);
  if (attr == nullptr) return t.Done(MPP_ERR(mod, MPP_EC_NULL_PTR));
  if (type < 1 || type > maxType) return t.Done(MPP_ERR(mod, MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(S().lock);
  Chn(mod, dev, chn).vqeSet = true;
  return t.Done(0);
}

// ---- input -------------------------------------------------------------------------

// Captures one frame of the channel, stamped pts; called with the lock held.
FramePtr Capture(AiDev& dev, AiChn& c, uint64_t pts) {
  const AIO_ATTR_S& a = dev.attr;
  auto f = std::make_shared<Frame>();
  // Stereo generates two tones, PTZ_AUDIO_TONE_HZ left and PTZ_AUDIO_TONE_RIGHT_HZ right.
  int channels = a.u32SoundMode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
  for (int k = 0; k < channels; ++k) {
    uint32_t hz = k == 0 ? PTZ_AUDIO_TONE_HZ : PTZ_AUDIO_TONE_RIGHT_HZ;
    f->ch[k].resize(a.u32PtNumPerFrm);
    for (uint32_t i = 0; i < a.u32PtNumPerFrm; ++i) {
      // Continuing from sampleIndex keeps the waveform seamless: with 320 points, the second frame
      // starts at index 320.
      f->ch[k][i] = PtzAudioToneSample(hz, a.u32SampleRate, c.sampleIndex + i);
    }
  }
  c.sampleIndex += a.u32PtNumPerFrm;
  // seq advances for dropped frames too, so gaps in seq reveal drops.
  f->seq = c.seq++;
  f->pts = pts;
  c.counts.produced++;
  // Depth 0 counts the frame as dropped but still returns it, so Deliver passes it on.
  if (c.depth == 0) {
    c.counts.dropped++;
    return f;
  }
  c.queue.push_back(f);
  // Overflow drops the oldest frame; the counter already covers that slot, so nothing is written.
  // Example: depth 2 with 2 queued, a third push gives size 3, the front is popped, and the
  // counter stays 2.
  if (c.queue.size() > c.depth) {
    c.queue.pop_front();  // the waiting count stays as it was
    c.counts.dropped++;
  } else {
    uint64_t one = 1;
    // Each write adds one unit to the semaphore counter, making the fd readable for poll.
    ssize_t ignored = write(c.efd, &one, sizeof one);
    (void)ignored;
  }
  // Wakes GetFrame waiters; the producer waiting on the same variable leaves its wait only on stop
  // or its deadline.
  c.cv.notify_all();
  return f;
}

// Points into the frame's buffers without copying, so the result is valid only while the frame
// lives. u32Len is bytes per channel: 320 samples give 640.
void FillFrame(const AIO_ATTR_S& a, const Frame& f, AUDIO_FRAME_S* out) {
  std::memset(out, 0, sizeof *out);
  out->u32BitWidth = a.u32BitWidth;
  out->u32SoundMode = a.u32SoundMode;
  out->pVirAddr[0] = const_cast<int16_t*>(f.ch[0].data());
  out->pVirAddr[1] = f.ch[1].empty() ? nullptr : const_cast<int16_t*>(f.ch[1].data());
  out->u64TimeStamp = f.pts;
  out->u32Seq = f.seq;
  out->u32Len = static_cast<uint32_t>(f.ch[0].size() * sizeof(int16_t));
}

// Hands a captured frame to the output or encoder channels bound to the
// input channel.
void Deliver(int32_t dev, int32_t chn, const AIO_ATTR_S& a, const FramePtr& f) {
  // Runs without the lock, because AudioAoPlay takes the same non-recursive mutex itself.
  for (const MppChn& dst : MppBoundDestinations(MppChn{MPP_MOD_AI, dev, chn})) {
    if (dst.modId == MPP_MOD_AO) {
      AudioAoPlay(dst.devId, dst.chnId, f->ch[0].data(), f->ch[1].empty() ? nullptr : f->ch[1].data(),
                  static_cast<uint32_t>(f->ch[0].size()));
    } else if (dst.modId == MPP_MOD_AENC) {
      AUDIO_FRAME_S frame;
      FillFrame(a, *f, &frame);
      AudioAencTake(dst.chnId, frame);
    }
  }
}

// One thread per enabled input channel; it holds the lock except while waiting and delivering.
void ProducerLoop(int32_t devId, int32_t chnId) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.lock);
  AiDev& dev = s.ai[devId];
  AiChn& c = dev.chn[chnId];
  const AIO_ATTR_S attr = dev.attr;
  const uint64_t ptNum = attr.u32PtNumPerFrm;
  const uint64_t rate = attr.u32SampleRate;
  // Frames are stamped on the schedule, as a device's sample clock stamps
  // them: a producer that runs late catches up without squeezing the
  // stamps of the frames it owes.
  Clock::time_point t0 = Clock::now();
  uint64_t pts0 = MppNowPts();
  uint64_t n = 0;
  while (!c.stop) {
    // Deadline of frame n+1, computed from t0 so rounding never accumulates. Example: 320 points
    // at 16000 Hz is a 20 ms period, so the frame after n=2 is due at t0+60 ms.
    auto deadline = t0 + std::chrono::nanoseconds((n + 1) * ptNum * 1000000000ull / rate);
    // Releases the lock while waiting; returns on stop, on the deadline, or on a spurious or
    // foreign notify.
    c.cv.wait_until(lock, deadline, [&] { return c.stop; });
    if (c.stop) break;
    // An early wake waits again for the same deadline.
    if (Clock::now() < deadline) continue;
    // While stalled, no frame is captured; restarting the schedule stops missed frames from being
    // produced as a burst afterwards.
    if (Stalled()) {
      t0 = Clock::now();  // resume on a fresh schedule, without a burst
      pts0 = MppNowPts();
      n = 0;
      continue;
    }
    ++n;
    // Stamp of frame n is pts0 plus n periods in microseconds, 20000 per frame in the example
    // above.
    FramePtr f = Capture(dev, c, pts0 + n * ptNum * 1000000ull / rate);
    // dev and c stay valid after relocking because they live in fixed arrays of a State that is
    // never freed.
    lock.unlock();
    Deliver(devId, chnId, attr, f);
    lock.lock();
  }
}

// Stops an input channel; called with the lock held, which it drops while
// joining the channel's producer.
void StopAiChn(std::unique_lock<std::mutex>& lock, AiChn& c) {
  // A disabled channel has no producer and nothing to stop.
  if (!c.enabled) return;
  c.stop = true;
  c.cv.notify_all();
  // Moving the thread out leaves producer empty for a later EnableChn. The lock must be dropped
  // while joining, since the producer needs it to see stop and exit.
  std::thread t = std::move(c.producer);
  lock.unlock();
  if (t.joinable()) t.join();
  lock.lock();
  // Closing only after the join means the producer never writes to a closed fd. depth, counts and
  // vqeSet are kept.
  if (c.efd >= 0) close(c.efd);
  c.efd = -1;
  c.queue.clear();
  c.held.clear();
  c.enabled = false;
  c.resample = false;
  c.vqe = false;
}

// ---- output ---------------------------------------------------------------------------

void WavHeader(int fd, const AIO_ATTR_S& a, uint32_t dataBytes) {
  // Builds a 44-byte RIFF header for 16-bit PCM in little-endian order. Example: mono 16000 Hz
  // gives a byte rate of 32000 and a block align of 2.
  uint16_t channels = a.u32SoundMode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
  uint8_t h[44];
  auto put16 = [&h](int off, uint16_t v) {
    h[off] = v & 0xff;
    h[off + 1] = v >> 8;
  };
  auto put32 = [&h](int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[off + i] = (v >> (8 * i)) & 0xff;
  };
  std::memcpy(h, "RIFF", 4);
  // The RIFF size is the file size minus 8: 36 header bytes plus the data.
  put32(4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, channels);
  put32(24, a.u32SampleRate);
  put32(28, a.u32SampleRate * channels * 2);
  put16(32, channels * 2);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, dataBytes);
  // pwrite at offset 0 rewrites the header without moving the data writes.
  ssize_t ignored = pwrite(fd, h, sizeof h, 0);
  (void)ignored;
}

// Plays samples on an enabled output channel; called with the lock held.
void PlayLocked(AoDev& d, AoChn& c, const int16_t* left, const int16_t* right, uint32_t n) {
  // Counted before the dump check, so frames grows even without a dump file.
  c.frames++;
  if (d.wavFd < 0) return;
  std::vector<int16_t> pcm;
  if (d.attr.u32SoundMode == AUDIO_SOUND_MODE_STEREO) {
    // A mono source on a stereo device is duplicated into both channels.
    if (right == nullptr) right = left;
    pcm.resize(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      pcm[2 * i] = left[i];
      pcm[2 * i + 1] = right[i];
    }
  } else {
    // Mono devices ignore right.
    pcm.assign(left, left + n);
  }
  uint32_t bytes = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
  // Data goes at 44 + wavBytes, and the header is rewritten after each full write so the file
  // stays valid at any point. After a short write, wavBytes stays put and the next write lands at
  // the same spot.
  if (pwrite(d.wavFd, pcm.data(), bytes, 44 + d.wavBytes) == static_cast<ssize_t>(bytes)) {
    d.wavBytes += bytes;
    WavHeader(d.wavFd, d.attr, d.wavBytes);
  }
}

// Resets each channel, including frames and vqeSet; attributes, volume and mute stay, and ResetAll
// clears them.
void StopAoDev(AoDev& d) {
  for (AoChn& c : d.chn) c = AoChn();
  if (d.wavFd >= 0) close(d.wavFd);
  d.wavFd = -1;
  d.enabled = false;
}

// Disables every device and channel; keeps the counts for inspection.
void ResetAll() {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.lock);
  for (AiDev& d : s.ai) {
    for (AiChn& c : d.chn) {
      // StopAiChn drops the lock while joining, so other calls may run between channels.
      StopAiChn(lock, c);
      // Cleared here but not by StopAiChn, so DisableChn keeps them.
      c.depth = 0;
      c.vqeSet = false;
    }
    d.enabled = false;
    d.attrSet = false;
  }
  for (AoDev& d : s.ao) {
    StopAoDev(d);
    d.attrSet = false;
    d.volume = 0;
    d.mute = false;
  }
}

// The media system's exit stops audio as well.
struct AudioModule : MppModule {
  // Counts survive this, as in ResetAll.
  void OnSystemExit() override {
    ResetAll();
    AudioCodecReset();
  }
};
AudioModule g_audioModule;
// Its constructor registers the module during static initialization, once, under the AI id for
// input and output alike.
struct RegisterAudio {
  RegisterAudio() { MppRegisterModule(MPP_MOD_AI, &g_audioModule); }
} g_registerAudio;
}  // namespace

// Entry for bound sources: invalid ids, a null left pointer or a disabled device or channel make
// it return without effect.
void AudioAoPlay(int32_t aoDev, int32_t aoChn, const int16_t* left, const int16_t* right, uint32_t samples) {
  if (CheckIds(MPP_MOD_AO, aoDev, aoChn) != 0 || left == nullptr) return;
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (d.enabled && d.chn[aoChn].enabled) PlayLocked(d, d.chn[aoChn], left, right, samples);
}

extern "C" {

// index*frequency mod sampleRate is the position within one period. Example: 1000 Hz at 8000 Hz,
// index 10: 10000 % 8000 = 2000, angle 2π·2000/8000 = π/2, giving full amplitude. A zero rate
// yields silence.
int16_t PtzAudioToneSample(uint32_t frequency, uint32_t sampleRate, uint64_t index) {
  if (sampleRate == 0) return 0;
  // Reduce the phase to one period first so long runs keep full precision.
  uint64_t phase = (index * frequency) % sampleRate;
  double v = PTZ_AUDIO_TONE_AMPLITUDE * std::sin(2.0 * M_PI * static_cast<double>(phase) / sampleRate);
  return static_cast<int16_t>(std::lround(v));
}

// Any nonzero value turns the stall on.
void PtzAudioSetStall(int on) { S().stall.store(on != 0); }

// Returns -1 for bad ids or a null pointer; counts are readable whether or not the channel is
// enabled.
int PtzAudioGetAiCounts(int32_t aiDev, int32_t aiChn, PtzAudioAiCounts* counts) {
  if (CheckIds(MPP_MOD_AI, aiDev, aiChn) != 0 || counts == nullptr) return -1;
  std::lock_guard<std::mutex> lock(S().lock);
  *counts = S().ai[aiDev].chn[aiChn].counts;
  return 0;
}

// Bad ids return 0, the same as no frames played.
uint64_t PtzAudioGetAoFrames(int32_t aoDev, int32_t aoChn) {
  if (CheckIds(MPP_MOD_AO, aoDev, aoChn) != 0) return 0;
  std::lock_guard<std::mutex> lock(S().lock);
  return S().ao[aoDev].chn[aoChn].frames;
}

// Also clears counts and the flag stall; an existing ai_stall file still stalls producers.
void PtzAudioReset(void) {
  ResetAll();
  AudioCodecReset();
  {
    std::lock_guard<std::mutex> lock(S().lock);
    for (AiDev& d : S().ai) {
      for (AiChn& c : d.chn) c.counts = {};
    }
  }
  PtzAudioSetStall(0);
}

// ---- AI ----

int32_t HI_MPI_AI_SetPubAttr(int32_t aiDev, const AIO_ATTR_S* attr) {
  return SetPubAttr(MPP_MOD_AI, "HI_MPI_AI_SetPubAttr", aiDev, attr);
}

int32_t HI_MPI_AI_GetPubAttr(int32_t aiDev, AIO_ATTR_S* attr) { return GetPubAttr(MPP_MOD_AI, aiDev, attr); }

// Starts no threads, since each channel starts its own; enabling again returns 0.
int32_t HI_MPI_AI_Enable(int32_t aiDev) {
  MppCallTrace t("HI_MPI_AI_Enable", "dev=%d", aiDev);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AI, aiDev, 0)) return t.Done(rc);
  if (!MppSystemReady()) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_SYS_NOTREADY));
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  if (!d.attrSet) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_CONFIG));
  d.enabled = true;
  return t.Done(0);
}

// Joins every channel's producer; attributes stay set.
int32_t HI_MPI_AI_Disable(int32_t aiDev) {
  MppCallTrace t("HI_MPI_AI_Disable", "dev=%d", aiDev);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AI, aiDev, 0)) return t.Done(rc);
  std::unique_lock<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  for (AiChn& c : d.chn) StopAiChn(lock, c);
  d.enabled = false;
  return t.Done(0);
}

int32_t HI_MPI_AI_EnableChn(int32_t aiDev, int32_t aiChn) {
  MppCallTrace t("HI_MPI_AI_EnableChn", "dev=%d chn=%d", aiDev, aiChn);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AI, aiDev, aiChn)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  AiChn& c = d.chn[aiChn];
  if (!d.enabled) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_UNEXIST));
  // Example: stereo with u32ChnCnt 2 has one usable channel, so only channel 0 passes.
  if (static_cast<uint32_t>(aiChn) >= UsableChannels(d.attr)) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_INVALID_CHNID));
  // An already enabled channel returns 0 without restarting.
  if (c.enabled) return t.Done(0);
  // A non-blocking semaphore eventfd gives up one unit per read. GetFrame reads only after seeing
  // the queue non-empty, so a read never meets an empty counter.
  c.efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  if (c.efd < 0) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_NOMEM));
  c.enabled = true;
  c.stop = false;
  // depth and vqeSet are kept from before.
  c.sampleIndex = 0;
  c.seq = 0;
  c.counts = {};
  // Started under the lock, the producer blocks on it until this call returns.
  c.producer = std::thread(ProducerLoop, aiDev, aiChn);
  return t.Done(0);
}

// Succeeds even when the channel was not enabled.
int32_t HI_MPI_AI_DisableChn(int32_t aiDev, int32_t aiChn) {
  MppCallTrace t("HI_MPI_AI_DisableChn", "dev=%d chn=%d", aiDev, aiChn);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AI, aiDev, aiChn)) return t.Done(rc);
  std::unique_lock<std::mutex> lock(S().lock);
  StopAiChn(lock, S().ai[aiDev].chn[aiChn]);
  return t.Done(0);
}

int32_t HI_MPI_AI_GetChnParam(int32_t aiDev, int32_t aiChn, AI_CHN_PARAM_S* param) {
  MppCallTrace t("HI_MPI_AI_GetChnParam", "dev=%d chn=%d", aiDev, aiChn);
  if (t.Injected()) return t.Done(t.Injected());
  if (param == nullptr) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AI, aiDev, aiChn)) return t.Done(rc);
  param->u32UsrFrmDepth = S().ai[aiDev].chn[aiChn].depth;
  return t.Done(0);
}

int32_t HI_MPI_AI_SetChnParam(int32_t aiDev, int32_t aiChn, const AI_CHN_PARAM_S* param) {
  MppCallTrace t("HI_MPI_AI_SetChnParam", "dev=%d chn=%d depth=%d", aiDev, aiChn,
                 param ? static_cast<int>(param->u32UsrFrmDepth) : -1);
  if (t.Injected()) return t.Done(t.Injected());
  if (param == nullptr) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_NULL_PTR));
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AI, aiDev, aiChn)) return t.Done(rc);
  // Depth may be 0 to AUDIO_MAX_USR_FRM_DEPTH.
  if (param->u32UsrFrmDepth > AUDIO_MAX_USR_FRM_DEPTH) return t.Done(MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM));
  AiChn& c = S().ai[aiDev].chn[aiChn];
  c.depth = param->u32UsrFrmDepth;
  // Shrinking trims the oldest frames, taking one counter unit each and counting them as dropped:
  // 4 queued with depth set to 1 drops 3.
  while (c.queue.size() > c.depth) {
    c.queue.pop_front();
    uint64_t v;
    ssize_t ignored = read(c.efd, &v, sizeof v);
    (void)ignored;
    c.counts.dropped++;
  }
  return t.Done(0);
}

int32_t HI_MPI_AI_GetFd(int32_t aiDev, int32_t aiChn) {
  MppCallTrace t("HI_MPI_AI_GetFd", "dev=%d chn=%d", aiDev, aiChn);
  if (t.Injected()) return t.Done(t.Injected());
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AI, aiDev, aiChn)) return t.Done(rc);
  // Returns the channel's eventfd rather than a status; StopAiChn closes it.
  t.Done(0);
  return S().ai[aiDev].chn[aiChn].efd;
}

int32_t HI_MPI_AI_GetFrame(int32_t aiDev, int32_t aiChn, AUDIO_FRAME_S* frame, AEC_FRAME_S* aec,
                           int32_t milliSec) {
  MppCallTrace t("HI_MPI_AI_GetFrame", nullptr);
  if (t.Injected()) return t.Injected();
  if (frame == nullptr) return MPP_ERR(MPP_MOD_AI, MPP_EC_NULL_PTR);
  // -1 waits without limit, 0 polls, and a positive value waits up to that many milliseconds.
  if (milliSec < -1) return MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM);
  std::unique_lock<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AI, aiDev, aiChn)) return rc;
  AiDev& d = S().ai[aiDev];
  AiChn& c = d.chn[aiChn];
  // Without a depth nothing is queued, so taking is refused.
  if (c.depth == 0) return MPP_ERR(MPP_MOD_AI, MPP_EC_NOT_PERM);
  // Disabling also wakes waiters, because StopAiChn notifies this variable.
  auto ready = [&c] { return !c.queue.empty() || !c.enabled || c.stop; };
  if (milliSec < 0) {
    c.cv.wait(lock, ready);
  } else if (milliSec > 0) {
    c.cv.wait_for(lock, std::chrono::milliseconds(milliSec), ready);
  }
  // Disable is checked first; an empty queue after that means the timeout passed.
  if (!c.enabled || c.stop) return MPP_ERR(MPP_MOD_AI, MPP_EC_UNEXIST);
  if (c.queue.empty()) return MPP_ERR(MPP_MOD_AI, MPP_EC_BUF_EMPTY);
  uint64_t v;
  // Takes one unit to keep the counter equal to the queue size.
  ssize_t ignored = read(c.efd, &v, sizeof v);
  (void)ignored;
  // Moving the frame into held keeps its buffers alive until release.
  c.held.push_back(c.queue.front());
  c.queue.pop_front();
  FillFrame(d.attr, *c.held.back(), frame);
  if (aec != nullptr) std::memset(aec, 0, sizeof *aec);
  c.counts.taken++;
  return 0;
}

// Matches on the left-channel pointer by linear search of held; an unknown pointer or a second
// release gives ILLEGAL_PARAM.
int32_t HI_MPI_AI_ReleaseFrame(int32_t aiDev, int32_t aiChn, const AUDIO_FRAME_S* frame, const AEC_FRAME_S* aec) {
  (void)aec;
  MppCallTrace t("HI_MPI_AI_ReleaseFrame", nullptr);
  if (t.Injected()) return t.Injected();
  if (frame == nullptr) return MPP_ERR(MPP_MOD_AI, MPP_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AI, aiDev, aiChn)) return rc;
  AiChn& c = S().ai[aiDev].chn[aiChn];
  for (auto it = c.held.begin(); it != c.held.end(); ++it) {
    if ((*it)->ch[0].data() == frame->pVirAddr[0]) {
      c.held.erase(it);
      c.counts.released++;
      return 0;
    }
  }
  return MPP_ERR(MPP_MOD_AI, MPP_EC_ILLEGAL_PARAM);
}

int32_t HI_MPI_AI_EnableReSmp(int32_t aiDev, int32_t aiChn, uint32_t outSampleRate) {
  return EnableReSmp(MPP_MOD_AI, "HI_MPI_AI_EnableReSmp", aiDev, aiChn, outSampleRate);
}

int32_t HI_MPI_AI_DisableReSmp(int32_t aiDev, int32_t aiChn) {
  return SetChnFlag(MPP_MOD_AI, "HI_MPI_AI_DisableReSmp", aiDev, aiChn, ChnFlag::kResampleOff);
}

int32_t HI_MPI_AI_SetVqeAttr(int32_t aiDev, int32_t aiChn, int32_t aoDev, int32_t aoChn, int32_t type,
                             const void* attr) {
  MppCallTrace t("HI_MPI_AI_SetVqeAttr", "dev=%d chn=%d ao=(%d,%d) type=%d", aiDev, aiChn, aoDev, aoChn, type);
  // Input accepts types 1 to 3; the output ids are only traced.
  return SetVqeAttr(MPP_MOD_AI, t, aiDev, aiChn, type, attr, 3);
}

int32_t HI_MPI_AI_EnableVqe(int32_t aiDev, int32_t aiChn) {
  return SetChnFlag(MPP_MOD_AI, "HI_MPI_AI_EnableVqe", aiDev, aiChn, ChnFlag::kVqeOn);
}

int32_t HI_MPI_AI_DisableVqe(int32_t aiDev, int32_t aiChn) {
  return SetChnFlag(MPP_MOD_AI, "HI_MPI_AI_DisableVqe", aiDev, aiChn, ChnFlag::kVqeOff);
}

// ---- AO ----

int32_t HI_MPI_AO_SetPubAttr(int32_t aoDev, const AIO_ATTR_S* attr) {
  return SetPubAttr(MPP_MOD_AO, "HI_MPI_AO_SetPubAttr", aoDev, attr);
}

int32_t HI_MPI_AO_GetPubAttr(int32_t aoDev, AIO_ATTR_S* attr) { return GetPubAttr(MPP_MOD_AO, aoDev, attr); }

int32_t HI_MPI_AO_Enable(int32_t aoDev) {
  MppCallTrace t("HI_MPI_AO_Enable", "dev=%d", aoDev);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, 0)) return t.Done(rc);
  if (!MppSystemReady()) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_SYS_NOTREADY));
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (!d.attrSet) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_NOT_CONFIG));
  if (d.enabled) return t.Done(0);
  d.enabled = true;
  // Dump what the output plays when asked for by an existing file.
  std::string wav = PtzRootDir() + "/sim/ao" + std::to_string(aoDev) + ".wav";
  struct stat st;
  // Dumps only if the file already exists; it is truncated and given an empty header. If open
  // fails, wavFd stays -1 and Enable still succeeds.
  if (stat(wav.c_str(), &st) == 0) {
    d.wavFd = open(wav.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    d.wavBytes = 0;
    if (d.wavFd >= 0) WavHeader(d.wavFd, d.attr, 0);
  }
  return t.Done(0);
}

int32_t HI_MPI_AO_Disable(int32_t aoDev) {
  MppCallTrace t("HI_MPI_AO_Disable", "dev=%d", aoDev);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, 0)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  StopAoDev(S().ao[aoDev]);
  return t.Done(0);
}

// A fresh AoChn clears frames and vqeSet, but only when the channel was not already enabled.
int32_t HI_MPI_AO_EnableChn(int32_t aoDev, int32_t aoChn) {
  MppCallTrace t("HI_MPI_AO_EnableChn", "dev=%d chn=%d", aoDev, aoChn);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, aoChn)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (!d.enabled) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_UNEXIST));
  if (static_cast<uint32_t>(aoChn) >= UsableChannels(d.attr)) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_INVALID_CHNID));
  if (!d.chn[aoChn].enabled) {
    d.chn[aoChn] = AoChn();
    d.chn[aoChn].enabled = true;
  }
  return t.Done(0);
}

int32_t HI_MPI_AO_DisableChn(int32_t aoDev, int32_t aoChn) {
  MppCallTrace t("HI_MPI_AO_DisableChn", "dev=%d chn=%d", aoDev, aoChn);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, aoChn)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AoChn& c = S().ao[aoDev].chn[aoChn];
  // frames and vqeSet are kept.
  c.enabled = false;
  c.resample = false;
  c.vqe = false;
  return t.Done(0);
}

// milliSec is validated but never waited on; samples play at once.
int32_t HI_MPI_AO_SendFrame(int32_t aoDev, int32_t aoChn, const AUDIO_FRAME_S* frame, int32_t milliSec) {
  MppCallTrace t("HI_MPI_AO_SendFrame", nullptr);
  if (t.Injected()) return t.Injected();
  if (frame == nullptr || frame->pVirAddr[0] == nullptr) return MPP_ERR(MPP_MOD_AO, MPP_EC_NULL_PTR);
  if (milliSec < -1) return MPP_ERR(MPP_MOD_AO, MPP_EC_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(S().lock);
  if (int32_t rc = ChnReady(MPP_MOD_AO, aoDev, aoChn)) return rc;
  AoDev& d = S().ao[aoDev];
  if (!d.enabled) return MPP_ERR(MPP_MOD_AO, MPP_EC_UNEXIST);
  // u32Len is bytes per channel and must be even, nonzero and at most AUDIO_MAX_PTNUM samples: 640
  // bytes gives 320 samples.
  if (frame->u32BitWidth != d.attr.u32BitWidth || frame->u32Len == 0 || frame->u32Len % 2 != 0 ||
      frame->u32Len > AUDIO_MAX_PTNUM * sizeof(int16_t)) {
    return MPP_ERR(MPP_MOD_AO, MPP_EC_ILLEGAL_PARAM);
  }
  // A null pVirAddr[1] leads PlayLocked to copy the left samples on stereo devices.
  PlayLocked(d, d.chn[aoChn], static_cast<const int16_t*>(frame->pVirAddr[0]),
             static_cast<const int16_t*>(frame->pVirAddr[1]), frame->u32Len / sizeof(int16_t));
  return 0;
}

int32_t HI_MPI_AO_EnableReSmp(int32_t aoDev, int32_t aoChn, uint32_t inSampleRate) {
  return EnableReSmp(MPP_MOD_AO, "HI_MPI_AO_EnableReSmp", aoDev, aoChn, inSampleRate);
}

int32_t HI_MPI_AO_DisableReSmp(int32_t aoDev, int32_t aoChn) {
  return SetChnFlag(MPP_MOD_AO, "HI_MPI_AO_DisableReSmp", aoDev, aoChn, ChnFlag::kResampleOff);
}

int32_t HI_MPI_AO_SetVqeAttr(int32_t aoDev, int32_t aoChn, int32_t type, const void* attr) {
  MppCallTrace t("HI_MPI_AO_SetVqeAttr", "dev=%d chn=%d type=%d", aoDev, aoChn, type);
  return SetVqeAttr(MPP_MOD_AO, t, aoDev, aoChn, type, attr, 1);
}

int32_t HI_MPI_AO_EnableVqe(int32_t aoDev, int32_t aoChn) {
  return SetChnFlag(MPP_MOD_AO, "HI_MPI_AO_EnableVqe", aoDev, aoChn, ChnFlag::kVqeOn);
}

int32_t HI_MPI_AO_DisableVqe(int32_t aoDev, int32_t aoChn) {
  return SetChnFlag(MPP_MOD_AO, "HI_MPI_AO_DisableVqe", aoDev, aoChn, ChnFlag::kVqeOff);
}

int32_t HI_MPI_AO_SetVolume(int32_t aoDev, int32_t volumeDb) {
  MppCallTrace t("HI_MPI_AO_SetVolume", "dev=%d db=%d", aoDev, volumeDb);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, 0)) return t.Done(rc);
  // -121 to 6 dB, only stored.
  if (volumeDb < -121 || volumeDb > 6) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_ILLEGAL_PARAM));
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (!d.enabled) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_UNEXIST));
  d.volume = volumeDb;
  return t.Done(0);
}

// Works on a disabled device, returning the stored value.
int32_t HI_MPI_AO_GetVolume(int32_t aoDev, int32_t* volumeDb) {
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, 0)) return rc;
  if (volumeDb == nullptr) return MPP_ERR(MPP_MOD_AO, MPP_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  *volumeDb = S().ao[aoDev].volume;
  return 0;
}

int32_t HI_MPI_AO_SetMute(int32_t aoDev, int32_t enable, int32_t fade, int32_t fadeInRate, int32_t fadeOutRate) {
  MppCallTrace t("HI_MPI_AO_SetMute", "dev=%d enable=%d fade=%d in=%d out=%d", aoDev, enable, fade, fadeInRate,
                 fadeOutRate);
  if (t.Injected()) return t.Done(t.Injected());
  if (int32_t rc = CheckIds(MPP_MOD_AO, aoDev, 0)) return t.Done(rc);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (!d.enabled) return t.Done(MPP_ERR(MPP_MOD_AO, MPP_EC_UNEXIST));
  // fade and its rates are only traced.
  d.mute = enable != 0;
  return t.Done(0);
}

}  // extern "C"
