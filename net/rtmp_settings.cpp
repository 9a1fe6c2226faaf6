// RTMP channel settings: the SDK link's RTMP commands (channel pairs, long
// URLs), the audio parameters the audio set-up hands down, and the platform
// URL and video information tables.  Every change sets the channel's restart
// request, so its worker reconnects with the new values, and is saved to the
// channel files at once.
#include <cstdio>
#include <cstring>

#include "net/rtmp_push.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"

namespace {
// The widest URL a pair block carries: bytes 2..126 (A) or 130..254 (B), so
// it never reaches the source byte that follows.
constexpr int kPairUrlMax = 125;
constexpr int kPairBlockSize = 256;
// A B length above this leaves B alone without an error.
constexpr int kPairLengthLimit = 126;

// One channel's half of a pair block (bytes 0..127 or 128..255); true when
// the channel changed.
bool SetPairChannel(int ch, const uint8_t* b, int defaultSource, bool evaluateMarker) {
  RtmpModule& m = RtmpState();
  RtmpChannelParam& p = m.param[ch];
  int len = b[1];
  char url[kRtmpUrlField] = {};
  memcpy(url, b + 2, static_cast<size_t>(len));
  uint8_t source = b[127] != 0 ? b[127] : static_cast<uint8_t>(defaultSource);
  std::lock_guard<std::mutex> lock(m.urlLock);
  if (p.s32Enable.load() == b[0] && strcmp(p.szUrl, url) == 0 && p.u8Source == source) return false;
  p.s32Enable = b[0];
  memcpy(p.szUrl, url, sizeof url);
  p.s32Restart = 1;
  p.u8Source = source;
  if (evaluateMarker) p.u8Platform = strncmp(url, "pemdax", 6) == 0 ? 1 : 0;
  TrimTrailingBlanks(p.szUrl);
  return true;
}

void GetPairChannel(int ch, uint8_t* out) {
  RtmpModule& m = RtmpState();
  const RtmpChannelParam& p = m.param[ch];
  std::lock_guard<std::mutex> lock(m.urlLock);
  out[0] = static_cast<uint8_t>(p.s32Enable.load());
  size_t len = strnlen(p.szUrl, kPairUrlMax);
  out[1] = static_cast<uint8_t>(len);
  memset(out + 2, 0, kPairUrlMax);
  memcpy(out + 2, p.szUrl, len);
  out[127] = p.u8Source;
}

int32_t Word(const uint8_t* r, int off) {
  int32_t v;
  memcpy(&v, r + off, 4);
  return v;
}
void PutWord(uint8_t* r, int off, int32_t v) { memcpy(r + off, &v, 4); }

// The long-URL request's URL: taken with at most 511 characters, so it ends
// inside the 1024-byte request even when it carries no NUL.
constexpr int kRequestUrl = 28;
}  // namespace

int RtmpSetChannelPair(const uint8_t* block, int length, int pair) {
  // A 126-byte URL would end on the source byte: refused, like a longer A
  // URL, before anything changes.
  if (block == nullptr || length < kPairBlockSize || block[1] > kPairUrlMax || block[129] == kPairLengthLimit) {
    return -1;
  }
  int a = pair == 0 ? 0 : 2;
  RtmpModule& m = RtmpState();
  m.param[a].u8Index = static_cast<uint8_t>(a);
  m.param[a + 1].u8Index = static_cast<uint8_t>(a + 1);
  bool changedA = SetPairChannel(a, block, a + 1, a == 0);
  bool changedB = block[129] <= kPairLengthLimit && SetPairChannel(a + 1, block + 128, a + 2, false);
  RtmpSaveParams();
  for (int ch : {a, a + 1}) {
    if (!(ch == a ? changedA : changedB)) continue;
    bool ex;
    {
      std::lock_guard<std::mutex> lock(m.urlLock);
      ex = strcmp(m.param[ch].szUrl, kRtmpExUrl) == 0;
    }
    if (!ex) RtmpSendNotice(ch);
  }
  return 0;
}

int RtmpGetChannelPair(uint8_t* block, int* length, int pair) {
  int a = pair == 0 ? 0 : 2;
  GetPairChannel(a, block);
  GetPairChannel(a + 1, block + 128);
  if (length != nullptr) *length = kPairBlockSize;
  return 0;
}

int RtmpSetLongUrl(uint8_t* request) {
  int channel = Word(request, 4);
  if (channel < 1 || channel > kRtmpChannels) return 0;
  int ch = channel - 1;
  RtmpModule& m = RtmpState();
  size_t len = strnlen(reinterpret_cast<const char*>(request + kRequestUrl), kRtmpLongUrlMax);
  {
    std::lock_guard<std::mutex> lock(m.urlLock);
    memset(m.longUrl[ch], 0, kRtmpLongUrlSlot);
    memcpy(m.longUrl[ch], request + kRequestUrl, len);
    RtmpChannelParam& p = m.param[ch];
    p.u8Source = static_cast<uint8_t>(Word(request, 8));
    p.s32Restart = 1;
    p.s32Enable = Word(request, 12);
    memset(p.szUrl, 0, sizeof p.szUrl);
    if (len <= static_cast<size_t>(kPairUrlMax))
      memcpy(p.szUrl, m.longUrl[ch], len);
    else
      memcpy(p.szUrl, kRtmpExUrl, sizeof kRtmpExUrl);
  }
  RtmpSaveLongUrls();
  RtmpSaveParams();
  RtmpSendNotice(ch);
  return 0;
}

int RtmpGetLongUrl(uint8_t* request) {
  int channel = Word(request, 4);
  if (channel < 1 || channel > kRtmpChannels) return 0;
  int ch = channel - 1;
  RtmpModule& m = RtmpState();
  std::lock_guard<std::mutex> lock(m.urlLock);
  const RtmpChannelParam& p = m.param[ch];
  PutWord(request, 8, p.u8Source);
  PutWord(request, 12, p.s32Enable.load());
  PutWord(request, 20, 0);
  PutWord(request, 24, 0);
  size_t len = strnlen(m.longUrl[ch], kRtmpLongUrlMax);
  memset(request + kRequestUrl, 0, kRtmpLongUrlMax + 1);
  memcpy(request + kRequestUrl, m.longUrl[ch], len);
  PutWord(request, 16, static_cast<int32_t>(len + 1));
  return 0;
}

int SetRtmpAudioParam(int channel, int soundFormat, int sampleRate, int soundSize, int soundType) {
  FILE* f = fopen(PtzPath("/var/audio_type").c_str(), "wb");
  if (f != nullptr) {
    int32_t rec[3] = {sampleRate, soundType, soundFormat};
    fwrite(rec, sizeof rec, 1, f);
    fclose(f);
  }
  int code;
  switch (sampleRate) {
    case 16000: code = 5; break;
    case 24000: code = 6; break;
    case 32000: code = 7; break;
    case 44100: code = 3; break;
    case 48000: code = 8; break;
    default: code = 255; break;
  }
  return RtmpApplyAudioParam(channel, soundFormat & 0xFF, code, soundSize & 0xFF, soundType & 0xFF);
}

int RtmpApplyAudioParam(int channel, int soundFormat, int rateCode, int soundSize, int soundType) {
  if (soundFormat == 255) soundFormat = 10;
  for (RtmpChannelParam& p : RtmpState().param) {
    if (channel != -1 && p.u8Source - 1 != channel) continue;
    bool differs = p.u8SoundFormat != soundFormat || p.u8SoundRate != rateCode || p.u8SoundSize != soundSize ||
                   p.u8SoundType != soundType;
    if (!differs && rateCode != 255 && soundSize != 255 && soundType != 255) continue;
    p.u8SoundFormat = static_cast<uint8_t>(soundFormat);
    p.u8SoundRate = static_cast<uint8_t>(rateCode);
    p.u8SoundSize = static_cast<uint8_t>(soundSize);
    p.u8SoundType = static_cast<uint8_t>(soundType);
    p.u8AudioSet = 1;
    p.s32Restart = 1;
  }
  return 0;
}

int RtmpSetPlatformUrl(int enable, const char* url) {
  RtmpModule& m = RtmpState();
  std::lock_guard<std::mutex> lock(m.urlLock);
  bool taken = false;
  for (int i = 0; i < kRtmpChannels; ++i) {
    RtmpChannelParam& p = m.param[i];
    if (p.u8Platform == 0) continue;
    if (taken || enable == 0) {
      m.platformUrl[i][0] = '\0';
      p.s32Restart = 1;
    } else if (url != nullptr) {
      if (strncmp(m.platformUrl[i], url, kRtmpPlatformUrlSize - 1) != 0) p.s32Restart = 1;
      snprintf(m.platformUrl[i], kRtmpPlatformUrlSize, "%s", url);
      taken = true;
    }
  }
  return 0;
}

int RtmpGetPlatformUrl(char* text) {
  RtmpModule& m = RtmpState();
  std::lock_guard<std::mutex> lock(m.urlLock);
  for (RtmpChannelParam& p : m.param) {
    if (p.u8Platform == 0 || p.s32Enable.load() == 0) continue;
    if (strncmp(p.szUrl, text, kRtmpUrlField - 1) == 0) return 0;
    snprintf(text, kRtmpPlatformUrlSize, "%s", p.szUrl);
    return 1;
  }
  return -1;
}

int SetRtmpVideoInfo(int source, int width, int height, int fps) {
  if (source < 0 || source >= kRtmpChannels) return 0;
  RtmpModule& m = RtmpState();
  m.videoInfo[source][0] = width;
  m.videoInfo[source][1] = height;
  m.videoInfo[source][2] = fps;
  return 0;
}
