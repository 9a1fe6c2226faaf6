// Audio input and output of the media platform stand-in (see mpp_audio.h).
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_sim.h"
#include "platform/audio/mpp_audio.h"
#include "platform/host/ptz_clock.h"
#include "platform/host/ptz_root.h"

// The media system's clock, when the media platform core is loaded: audio
// frames then carry time stamps on the same base as video frames.
extern "C" int32_t HI_MPI_SYS_GetCurPts(uint64_t* pts) __attribute__((weak));

namespace {
using Clock = std::chrono::steady_clock;

const uint32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 96000};

struct Frame {
  std::vector<int16_t> ch[2];
  uint64_t pts = 0;
  uint32_t seq = 0;
};

struct AiChn {
  bool enabled = false;
  bool stop = false;
  int efd = -1;  // readable while a frame waits (a semaphore counter)
  std::thread producer;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Frame>> queue;
  std::list<std::unique_ptr<Frame>> held;
  uint32_t depth = 0;
  uint64_t sampleIndex = 0;
  uint32_t seq = 0;
  bool resample = false;
  bool vqeSet = false;
  bool vqe = false;
  PtzAudioAiCounts counts = {};
};

struct AiDev {
  bool attrSet = false;
  bool enabled = false;
  AIO_ATTR_S attr = {};
  uint64_t ptsBase = 0;
  Clock::time_point mono0;
  AiChn chn[AUDIO_MAX_CHN];
};

struct AoChn {
  bool enabled = false;
  bool resample = false;
  bool vqeSet = false;
  bool vqe = false;
  uint64_t frames = 0;
};

struct AoDev {
  bool attrSet = false;
  bool enabled = false;
  AIO_ATTR_S attr = {};
  int32_t volume = 0;
  bool mute = false;
  int wavFd = -1;
  uint32_t wavBytes = 0;
  AoChn chn[AUDIO_MAX_CHN];
};

struct Failure {
  std::string call;
  int32_t err;
  int count;
};

struct State {
  std::mutex lock;
  AiDev ai[AUDIO_MAX_DEV];
  AoDev ao[AUDIO_MAX_DEV];
  std::mutex failLock;
  std::vector<Failure> failures;
  std::atomic<bool> stall{false};
};

State& S() {
  static State* s = new State;  // outlives every static destructor
  return *s;
}

void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (n > static_cast<int>(sizeof line) - 2) n = sizeof line - 2;
  line[n++] = '\n';
  std::string path = PtzSimDir() + "/audio.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, n);
  (void)ignored;
  close(fd);
}

// The error an injected failure gives this call, 0 for none.
int32_t TakeFailure(const char* call) {
  State& s = S();
  {
    std::lock_guard<std::mutex> lock(s.failLock);
    for (auto it = s.failures.begin(); it != s.failures.end(); ++it) {
      if (it->call != call) continue;
      int32_t err = it->err;
      if (it->count > 0 && --it->count == 0) s.failures.erase(it);
      return err;
    }
  }
  std::string file = PtzRootDir() + "/sim/inject/audio";
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return 0;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string want, err;
    if (words >> want >> err && want == call) return static_cast<int32_t>(strtoul(err.c_str(), nullptr, 0));
  }
  return 0;
}

#define INJECTED(call)                                  \
  do {                                                  \
    if (int32_t injected_ = TakeFailure(call)) {        \
      Trace("%s -> %#x (injected)", call, injected_);   \
      return injected_;                                 \
    }                                                   \
  } while (0)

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
int32_t CheckAttr(int mod, const AIO_ATTR_S* a) {
  if (a == nullptr) return AUDIO_ERR(mod, AUDIO_EC_NULL_PTR);
  if (!RateSupported(a->u32SampleRate)) return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  if (a->u32BitWidth != AUDIO_BIT_WIDTH_16) return AUDIO_ERR(mod, AUDIO_EC_NOT_SUPPORT);
  if (a->u32SoundMode > AUDIO_SOUND_MODE_STEREO) return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  if (a->u32PtNumPerFrm < 80 || a->u32PtNumPerFrm > AUDIO_MAX_PTNUM) return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  if (a->u32ChnCnt == 0 || a->u32ChnCnt > AUDIO_MAX_CHN) return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  if (a->u32SoundMode == AUDIO_SOUND_MODE_STEREO && a->u32ChnCnt % 2 != 0) {
    return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  }
  if (a->u32FrmNum < 2 || a->u32FrmNum > 50) return AUDIO_ERR(mod, AUDIO_EC_ILLEGAL_PARAM);
  return 0;
}

// Channels an application sees: a stereo pair of interface channels is one.
uint32_t UsableChannels(const AIO_ATTR_S& a) { return a.u32ChnCnt >> a.u32SoundMode; }

uint64_t NowPtsSource() {
  uint64_t pts = 0;
  if (HI_MPI_SYS_GetCurPts != nullptr && HI_MPI_SYS_GetCurPts(&pts) == 0) return pts;
  return static_cast<uint64_t>(PtzWallMicros());
}

// ---------------------------------------------------------------- input ---

void Produce(AiDev& dev, AiChn& c) {
  const AIO_ATTR_S& a = dev.attr;
  auto f = std::make_unique<Frame>();
  int channels = a.u32SoundMode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
  for (int k = 0; k < channels; ++k) {
    uint32_t hz = k == 0 ? PTZ_AUDIO_TONE_HZ : PTZ_AUDIO_TONE_RIGHT_HZ;
    f->ch[k].resize(a.u32PtNumPerFrm);
    for (uint32_t i = 0; i < a.u32PtNumPerFrm; ++i) {
      f->ch[k][i] = PtzAudioToneSample(hz, a.u32SampleRate, c.sampleIndex + i);
    }
  }
  c.sampleIndex += a.u32PtNumPerFrm;
  f->seq = c.seq++;
  f->pts = dev.ptsBase +
           std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - dev.mono0).count();
  c.counts.produced++;
  if (c.depth == 0) {
    c.counts.dropped++;
    return;
  }
  c.queue.push_back(std::move(f));
  if (c.queue.size() > c.depth) {
    c.queue.pop_front();  // the waiting count stays as it was
    c.counts.dropped++;
  } else {
    uint64_t one = 1;
    ssize_t ignored = write(c.efd, &one, sizeof one);
    (void)ignored;
  }
  c.cv.notify_all();
}

void ProducerLoop(AiDev* dev, AiChn* c) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.lock);
  const uint64_t ptNum = dev->attr.u32PtNumPerFrm;
  const uint64_t rate = dev->attr.u32SampleRate;
  Clock::time_point t0 = Clock::now();
  uint64_t n = 0;
  while (!c->stop) {
    auto deadline = t0 + std::chrono::nanoseconds((n + 1) * ptNum * 1000000000ull / rate);
    c->cv.wait_until(lock, deadline, [&] { return c->stop; });
    if (c->stop) break;
    if (Clock::now() < deadline) continue;
    if (Stalled()) {
      t0 = Clock::now();  // resume on a fresh schedule, without a burst
      n = 0;
      continue;
    }
    ++n;
    Produce(*dev, *c);
  }
}

// Stops a channel; called with the lock held, which it drops while joining.
void StopAiChn(std::unique_lock<std::mutex>& lock, AiChn& c) {
  if (!c.enabled) return;
  c.stop = true;
  c.cv.notify_all();
  std::thread t = std::move(c.producer);
  lock.unlock();
  if (t.joinable()) t.join();
  lock.lock();
  if (c.efd >= 0) close(c.efd);
  c.efd = -1;
  c.queue.clear();
  c.held.clear();
  c.enabled = false;
  c.resample = false;
  c.vqe = false;
}

int32_t CheckAiChn(int32_t aiDev, int32_t aiChn) {
  if (aiDev < 0 || aiDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_DEVID);
  if (aiChn < 0 || aiChn >= AUDIO_MAX_CHN) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_CHNID);
  return 0;
}

// ---------------------------------------------------------------- output ---

void WavHeader(int fd, const AIO_ATTR_S& a, uint32_t dataBytes) {
  uint16_t channels = a.u32SoundMode == AUDIO_SOUND_MODE_STEREO ? 2 : 1;
  uint8_t h[44];
  auto put16 = [&h](int off, uint16_t v) { h[off] = v & 0xff; h[off + 1] = v >> 8; };
  auto put32 = [&h](int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[off + i] = (v >> (8 * i)) & 0xff;
  };
  std::memcpy(h, "RIFF", 4);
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
  ssize_t ignored = pwrite(fd, h, sizeof h, 0);
  (void)ignored;
}

int32_t CheckAoChn(int32_t aoDev, int32_t aoChn) {
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  if (aoChn < 0 || aoChn >= AUDIO_MAX_CHN) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_CHNID);
  return 0;
}

void StopAoDev(AoDev& d) {
  for (AoChn& c : d.chn) c = AoChn();
  if (d.wavFd >= 0) close(d.wavFd);
  d.wavFd = -1;
  d.enabled = false;
}
}  // namespace

extern "C" {

int16_t PtzAudioToneSample(uint32_t frequency, uint32_t sampleRate, uint64_t index) {
  if (sampleRate == 0) return 0;
  // Reduce the phase to one period first so long runs keep full precision.
  uint64_t phase = (index * frequency) % sampleRate;
  double v = PTZ_AUDIO_TONE_AMPLITUDE * std::sin(2.0 * M_PI * static_cast<double>(phase) / sampleRate);
  return static_cast<int16_t>(std::lround(v));
}

void PtzAudioSetStall(int on) { S().stall.store(on != 0); }

int PtzAudioGetAiCounts(int32_t aiDev, int32_t aiChn, PtzAudioAiCounts* counts) {
  if (CheckAiChn(aiDev, aiChn) != 0 || counts == nullptr) return -1;
  std::lock_guard<std::mutex> lock(S().lock);
  *counts = S().ai[aiDev].chn[aiChn].counts;
  return 0;
}

uint64_t PtzAudioGetAoFrames(int32_t aoDev, int32_t aoChn) {
  if (CheckAoChn(aoDev, aoChn) != 0) return 0;
  std::lock_guard<std::mutex> lock(S().lock);
  return S().ao[aoDev].chn[aoChn].frames;
}

void PtzAudioInjectFailure(const char* call, int32_t err, int count) {
  if (call == nullptr) return;
  std::lock_guard<std::mutex> lock(S().failLock);
  S().failures.push_back({call, err, count});
}

void PtzAudioClearFailures(void) {
  std::lock_guard<std::mutex> lock(S().failLock);
  S().failures.clear();
}

void PtzAudioReset(void) {
  State& s = S();
  std::unique_lock<std::mutex> lock(s.lock);
  for (AiDev& d : s.ai) {
    for (AiChn& c : d.chn) {
      StopAiChn(lock, c);
      c.counts = {};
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
  lock.unlock();
  PtzAudioClearFailures();
  PtzAudioSetStall(0);
}

// ---------------------------------------------------------------- AI ---

int32_t HI_MPI_AI_SetPubAttr(int32_t aiDev, const AIO_ATTR_S* attr) {
  INJECTED("HI_MPI_AI_SetPubAttr");
  if (aiDev < 0 || aiDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_DEVID);
  int32_t rc = CheckAttr(AUDIO_MOD_AI, attr);
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  if (rc == 0 && d.enabled) rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_PERM);
  if (attr != nullptr) {
    Trace("AI_SetPubAttr dev=%d rate=%u width=%u mode=%u sound=%u ext=%u frm=%u ptnum=%u chn=%u clk=%u -> %#x",
          aiDev, attr->u32SampleRate, attr->u32BitWidth, attr->u32WorkMode, attr->u32SoundMode,
          attr->u32ExtFlag, attr->u32FrmNum, attr->u32PtNumPerFrm, attr->u32ChnCnt, attr->u32ClkSel, rc);
  }
  if (rc == 0) {
    d.attr = *attr;
    d.attrSet = true;
  }
  return rc;
}

int32_t HI_MPI_AI_GetPubAttr(int32_t aiDev, AIO_ATTR_S* attr) {
  if (aiDev < 0 || aiDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_DEVID);
  if (attr == nullptr) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  if (!d.attrSet) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_CONFIG);
  *attr = d.attr;
  return 0;
}

int32_t HI_MPI_AI_Enable(int32_t aiDev) {
  INJECTED("HI_MPI_AI_Enable");
  if (aiDev < 0 || aiDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_DEVID);
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  int32_t rc = 0;
  if (!d.attrSet) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_CONFIG);
  } else if (!d.enabled) {
    d.enabled = true;
    d.ptsBase = NowPtsSource();
    d.mono0 = Clock::now();
  }
  Trace("AI_Enable dev=%d -> %#x", aiDev, rc);
  return rc;
}

int32_t HI_MPI_AI_Disable(int32_t aiDev) {
  INJECTED("HI_MPI_AI_Disable");
  if (aiDev < 0 || aiDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_DEVID);
  std::unique_lock<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  for (AiChn& c : d.chn) StopAiChn(lock, c);
  d.enabled = false;
  Trace("AI_Disable dev=%d -> 0", aiDev);
  return 0;
}

int32_t HI_MPI_AI_EnableChn(int32_t aiDev, int32_t aiChn) {
  INJECTED("HI_MPI_AI_EnableChn");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  AiChn& c = d.chn[aiChn];
  int32_t rc = 0;
  if (!d.enabled) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  } else if (static_cast<uint32_t>(aiChn) >= UsableChannels(d.attr)) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_INVALID_CHNID);
  } else if (!c.enabled) {
    c.efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (c.efd < 0) {
      rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOMEM);
    } else {
      c.enabled = true;
      c.stop = false;
      c.sampleIndex = 0;
      c.seq = 0;
      c.counts = {};
      c.producer = std::thread(ProducerLoop, &d, &c);
    }
  }
  Trace("AI_EnableChn dev=%d chn=%d -> %#x", aiDev, aiChn, rc);
  return rc;
}

int32_t HI_MPI_AI_DisableChn(int32_t aiDev, int32_t aiChn) {
  INJECTED("HI_MPI_AI_DisableChn");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::unique_lock<std::mutex> lock(S().lock);
  StopAiChn(lock, S().ai[aiDev].chn[aiChn]);
  Trace("AI_DisableChn dev=%d chn=%d -> 0", aiDev, aiChn);
  return 0;
}

int32_t HI_MPI_AI_GetChnParam(int32_t aiDev, int32_t aiChn, AI_CHN_PARAM_S* param) {
  INJECTED("HI_MPI_AI_GetChnParam");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  if (param == nullptr) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  if (!c.enabled) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  param->u32UsrFrmDepth = c.depth;
  return 0;
}

int32_t HI_MPI_AI_SetChnParam(int32_t aiDev, int32_t aiChn, const AI_CHN_PARAM_S* param) {
  INJECTED("HI_MPI_AI_SetChnParam");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  if (param == nullptr) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  int32_t rc = 0;
  if (!c.enabled) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  } else if (param->u32UsrFrmDepth > AUDIO_MAX_USR_FRM_DEPTH) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_ILLEGAL_PARAM);
  } else {
    c.depth = param->u32UsrFrmDepth;
    while (c.queue.size() > c.depth) {
      c.queue.pop_front();
      uint64_t v;
      ssize_t ignored = read(c.efd, &v, sizeof v);
      (void)ignored;
      c.counts.dropped++;
    }
  }
  Trace("AI_SetChnParam dev=%d chn=%d depth=%u -> %#x", aiDev, aiChn, param->u32UsrFrmDepth, rc);
  return rc;
}

int32_t HI_MPI_AI_GetFd(int32_t aiDev, int32_t aiChn) {
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  int32_t rc = c.enabled ? c.efd : AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  Trace("AI_GetFd dev=%d chn=%d -> %s", aiDev, aiChn, c.enabled ? "fd" : "not enabled");
  return rc;
}

int32_t HI_MPI_AI_GetFrame(int32_t aiDev, int32_t aiChn, AUDIO_FRAME_S* frame, AEC_FRAME_S* aec,
                           int32_t milliSec) {
  INJECTED("HI_MPI_AI_GetFrame");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  if (frame == nullptr) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  if (milliSec < -1) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_ILLEGAL_PARAM);
  std::unique_lock<std::mutex> lock(S().lock);
  AiDev& d = S().ai[aiDev];
  AiChn& c = d.chn[aiChn];
  if (!c.enabled) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  if (c.depth == 0) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_PERM);
  auto ready = [&c] { return !c.queue.empty() || !c.enabled || c.stop; };
  if (milliSec < 0) {
    c.cv.wait(lock, ready);
  } else if (milliSec > 0) {
    c.cv.wait_for(lock, std::chrono::milliseconds(milliSec), ready);
  }
  if (!c.enabled || c.stop) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  if (c.queue.empty()) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_BUF_EMPTY);
  uint64_t v;
  ssize_t ignored = read(c.efd, &v, sizeof v);
  (void)ignored;
  c.held.push_back(std::move(c.queue.front()));
  c.queue.pop_front();
  Frame& f = *c.held.back();
  std::memset(frame, 0, sizeof *frame);
  frame->u32BitWidth = d.attr.u32BitWidth;
  frame->u32SoundMode = d.attr.u32SoundMode;
  frame->pVirAddr[0] = f.ch[0].data();
  frame->pVirAddr[1] = f.ch[1].empty() ? nullptr : f.ch[1].data();
  frame->u64TimeStamp = f.pts;
  frame->u32Seq = f.seq;
  frame->u32Len = static_cast<uint32_t>(f.ch[0].size() * sizeof(int16_t));
  if (aec != nullptr) std::memset(aec, 0, sizeof *aec);
  c.counts.taken++;
  return 0;
}

int32_t HI_MPI_AI_ReleaseFrame(int32_t aiDev, int32_t aiChn, const AUDIO_FRAME_S* frame,
                               const AEC_FRAME_S* aec) {
  (void)aec;
  INJECTED("HI_MPI_AI_ReleaseFrame");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  if (frame == nullptr) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  if (!c.enabled) return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  for (auto it = c.held.begin(); it != c.held.end(); ++it) {
    if ((*it)->ch[0].data() == frame->pVirAddr[0]) {
      c.held.erase(it);
      c.counts.released++;
      return 0;
    }
  }
  return AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_ILLEGAL_PARAM);
}

int32_t HI_MPI_AI_EnableReSmp(int32_t aiDev, int32_t aiChn, uint32_t outSampleRate) {
  INJECTED("HI_MPI_AI_EnableReSmp");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  int32_t rc = 0;
  if (!c.enabled) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_ENABLED);
  } else if (!RateSupported(outSampleRate)) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_ILLEGAL_PARAM);
  } else {
    c.resample = true;  // the stand-in keeps delivering at the interface rate
  }
  Trace("AI_EnableReSmp dev=%d chn=%d rate=%u -> %#x", aiDev, aiChn, outSampleRate, rc);
  return rc;
}

int32_t HI_MPI_AI_DisableReSmp(int32_t aiDev, int32_t aiChn) {
  INJECTED("HI_MPI_AI_DisableReSmp");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  S().ai[aiDev].chn[aiChn].resample = false;
  Trace("AI_DisableReSmp dev=%d chn=%d -> 0", aiDev, aiChn);
  return 0;
}

int32_t HI_MPI_AI_SetVqeAttr(int32_t aiDev, int32_t aiChn, int32_t aoDev, int32_t aoChn, int32_t type,
                             const void* attr) {
  INJECTED("HI_MPI_AI_SetVqeAttr");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  int32_t rc = 0;
  if (attr == nullptr) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NULL_PTR);
  } else if (type < 1 || type > 3) {
    rc = AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_ILLEGAL_PARAM);
  } else {
    std::lock_guard<std::mutex> lock(S().lock);
    S().ai[aiDev].chn[aiChn].vqeSet = true;
  }
  Trace("AI_SetVqeAttr dev=%d chn=%d ao=%d,%d type=%d -> %#x", aiDev, aiChn, aoDev, aoChn, type, rc);
  return rc;
}

int32_t HI_MPI_AI_EnableVqe(int32_t aiDev, int32_t aiChn) {
  INJECTED("HI_MPI_AI_EnableVqe");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AiChn& c = S().ai[aiDev].chn[aiChn];
  int32_t rc = c.vqeSet ? 0 : AUDIO_ERR(AUDIO_MOD_AI, AUDIO_EC_NOT_CONFIG);
  if (rc == 0) c.vqe = true;
  Trace("AI_EnableVqe dev=%d chn=%d -> %#x", aiDev, aiChn, rc);
  return rc;
}

int32_t HI_MPI_AI_DisableVqe(int32_t aiDev, int32_t aiChn) {
  INJECTED("HI_MPI_AI_DisableVqe");
  if (int32_t rc = CheckAiChn(aiDev, aiChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  S().ai[aiDev].chn[aiChn].vqe = false;
  Trace("AI_DisableVqe dev=%d chn=%d -> 0", aiDev, aiChn);
  return 0;
}

// ---------------------------------------------------------------- AO ---

int32_t HI_MPI_AO_SetPubAttr(int32_t aoDev, const AIO_ATTR_S* attr) {
  INJECTED("HI_MPI_AO_SetPubAttr");
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  int32_t rc = CheckAttr(AUDIO_MOD_AO, attr);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (rc == 0 && d.enabled) rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_PERM);
  if (attr != nullptr) {
    Trace("AO_SetPubAttr dev=%d rate=%u width=%u mode=%u sound=%u ext=%u frm=%u ptnum=%u chn=%u clk=%u -> %#x",
          aoDev, attr->u32SampleRate, attr->u32BitWidth, attr->u32WorkMode, attr->u32SoundMode,
          attr->u32ExtFlag, attr->u32FrmNum, attr->u32PtNumPerFrm, attr->u32ChnCnt, attr->u32ClkSel, rc);
  }
  if (rc == 0) {
    d.attr = *attr;
    d.attrSet = true;
  }
  return rc;
}

int32_t HI_MPI_AO_GetPubAttr(int32_t aoDev, AIO_ATTR_S* attr) {
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  if (attr == nullptr) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (!d.attrSet) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_CONFIG);
  *attr = d.attr;
  return 0;
}

int32_t HI_MPI_AO_Enable(int32_t aoDev) {
  INJECTED("HI_MPI_AO_Enable");
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  int32_t rc = 0;
  if (!d.attrSet) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_CONFIG);
  } else if (!d.enabled) {
    d.enabled = true;
    std::string wav = PtzRootDir() + "/sim/ao" + std::to_string(aoDev) + ".wav";
    struct stat st;
    if (stat(wav.c_str(), &st) == 0) {
      d.wavFd = open(wav.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
      d.wavBytes = 0;
      if (d.wavFd >= 0) WavHeader(d.wavFd, d.attr, 0);
    }
  }
  Trace("AO_Enable dev=%d -> %#x", aoDev, rc);
  return rc;
}

int32_t HI_MPI_AO_Disable(int32_t aoDev) {
  INJECTED("HI_MPI_AO_Disable");
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  std::lock_guard<std::mutex> lock(S().lock);
  StopAoDev(S().ao[aoDev]);
  Trace("AO_Disable dev=%d -> 0", aoDev);
  return 0;
}

int32_t HI_MPI_AO_EnableChn(int32_t aoDev, int32_t aoChn) {
  INJECTED("HI_MPI_AO_EnableChn");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  int32_t rc = 0;
  if (!d.enabled) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_ENABLED);
  } else if (static_cast<uint32_t>(aoChn) >= UsableChannels(d.attr)) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_CHNID);
  } else if (!d.chn[aoChn].enabled) {
    d.chn[aoChn] = AoChn();
    d.chn[aoChn].enabled = true;
  }
  Trace("AO_EnableChn dev=%d chn=%d -> %#x", aoDev, aoChn, rc);
  return rc;
}

int32_t HI_MPI_AO_DisableChn(int32_t aoDev, int32_t aoChn) {
  INJECTED("HI_MPI_AO_DisableChn");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AoChn& c = S().ao[aoDev].chn[aoChn];
  c.enabled = false;
  c.resample = false;
  c.vqe = false;
  Trace("AO_DisableChn dev=%d chn=%d -> 0", aoDev, aoChn);
  return 0;
}

int32_t HI_MPI_AO_SendFrame(int32_t aoDev, int32_t aoChn, const AUDIO_FRAME_S* frame, int32_t milliSec) {
  INJECTED("HI_MPI_AO_SendFrame");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  if (frame == nullptr || frame->pVirAddr[0] == nullptr) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NULL_PTR);
  if (milliSec < -1) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_ILLEGAL_PARAM);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  AoChn& c = d.chn[aoChn];
  if (!d.enabled || !c.enabled) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_ENABLED);
  if (frame->u32BitWidth != d.attr.u32BitWidth || frame->u32Len == 0 || frame->u32Len % 2 != 0 ||
      frame->u32Len > AUDIO_MAX_PTNUM * sizeof(int16_t)) {
    return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_ILLEGAL_PARAM);
  }
  c.frames++;
  if (d.wavFd >= 0) {
    size_t n = frame->u32Len / sizeof(int16_t);
    const int16_t* left = static_cast<const int16_t*>(frame->pVirAddr[0]);
    std::vector<int16_t> pcm;
    if (d.attr.u32SoundMode == AUDIO_SOUND_MODE_STEREO) {
      const int16_t* right = frame->pVirAddr[1] ? static_cast<const int16_t*>(frame->pVirAddr[1]) : left;
      pcm.resize(2 * n);
      for (size_t i = 0; i < n; ++i) {
        pcm[2 * i] = left[i];
        pcm[2 * i + 1] = right[i];
      }
    } else {
      pcm.assign(left, left + n);
    }
    uint32_t bytes = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
    if (pwrite(d.wavFd, pcm.data(), bytes, 44 + d.wavBytes) == static_cast<ssize_t>(bytes)) {
      d.wavBytes += bytes;
      WavHeader(d.wavFd, d.attr, d.wavBytes);
    }
  }
  return 0;
}

int32_t HI_MPI_AO_EnableReSmp(int32_t aoDev, int32_t aoChn, uint32_t inSampleRate) {
  INJECTED("HI_MPI_AO_EnableReSmp");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AoChn& c = S().ao[aoDev].chn[aoChn];
  int32_t rc = 0;
  if (!c.enabled) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_ENABLED);
  } else if (!RateSupported(inSampleRate)) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_ILLEGAL_PARAM);
  } else {
    c.resample = true;
  }
  Trace("AO_EnableReSmp dev=%d chn=%d rate=%u -> %#x", aoDev, aoChn, inSampleRate, rc);
  return rc;
}

int32_t HI_MPI_AO_DisableReSmp(int32_t aoDev, int32_t aoChn) {
  INJECTED("HI_MPI_AO_DisableReSmp");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  S().ao[aoDev].chn[aoChn].resample = false;
  Trace("AO_DisableReSmp dev=%d chn=%d -> 0", aoDev, aoChn);
  return 0;
}

int32_t HI_MPI_AO_SetVqeAttr(int32_t aoDev, int32_t aoChn, int32_t type, const void* attr) {
  INJECTED("HI_MPI_AO_SetVqeAttr");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  int32_t rc = 0;
  if (attr == nullptr) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NULL_PTR);
  } else if (type != 1) {
    rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_ILLEGAL_PARAM);
  } else {
    std::lock_guard<std::mutex> lock(S().lock);
    S().ao[aoDev].chn[aoChn].vqeSet = true;
  }
  Trace("AO_SetVqeAttr dev=%d chn=%d type=%d -> %#x", aoDev, aoChn, type, rc);
  return rc;
}

int32_t HI_MPI_AO_EnableVqe(int32_t aoDev, int32_t aoChn) {
  INJECTED("HI_MPI_AO_EnableVqe");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  AoChn& c = S().ao[aoDev].chn[aoChn];
  int32_t rc = c.vqeSet ? 0 : AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_CONFIG);
  if (rc == 0) c.vqe = true;
  Trace("AO_EnableVqe dev=%d chn=%d -> %#x", aoDev, aoChn, rc);
  return rc;
}

int32_t HI_MPI_AO_DisableVqe(int32_t aoDev, int32_t aoChn) {
  INJECTED("HI_MPI_AO_DisableVqe");
  if (int32_t rc = CheckAoChn(aoDev, aoChn)) return rc;
  std::lock_guard<std::mutex> lock(S().lock);
  S().ao[aoDev].chn[aoChn].vqe = false;
  Trace("AO_DisableVqe dev=%d chn=%d -> 0", aoDev, aoChn);
  return 0;
}

int32_t HI_MPI_AO_SetVolume(int32_t aoDev, int32_t volumeDb) {
  INJECTED("HI_MPI_AO_SetVolume");
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  int32_t rc = (volumeDb < -121 || volumeDb > 6) ? AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_ILLEGAL_PARAM) : 0;
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  if (rc == 0 && !d.enabled) rc = AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_ENABLED);
  if (rc == 0) d.volume = volumeDb;
  Trace("AO_SetVolume dev=%d db=%d -> %#x", aoDev, volumeDb, rc);
  return rc;
}

int32_t HI_MPI_AO_GetVolume(int32_t aoDev, int32_t* volumeDb) {
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  if (volumeDb == nullptr) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NULL_PTR);
  std::lock_guard<std::mutex> lock(S().lock);
  *volumeDb = S().ao[aoDev].volume;
  return 0;
}

int32_t HI_MPI_AO_SetMute(int32_t aoDev, int32_t enable, int32_t fade, int32_t fadeInRate, int32_t fadeOutRate) {
  INJECTED("HI_MPI_AO_SetMute");
  if (aoDev < 0 || aoDev >= AUDIO_MAX_DEV) return AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_INVALID_DEVID);
  std::lock_guard<std::mutex> lock(S().lock);
  AoDev& d = S().ao[aoDev];
  int32_t rc = d.enabled ? 0 : AUDIO_ERR(AUDIO_MOD_AO, AUDIO_EC_NOT_ENABLED);
  if (rc == 0) d.mute = enable != 0;
  Trace("AO_SetMute dev=%d enable=%d fade=%d in=%d out=%d -> %#x", aoDev, enable, fade, fadeInRate,
        fadeOutRate, rc);
  return rc;
}

}  // extern "C"
