#include "hxlink/hxlink_sender.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "hxlink/ndi_ptz.h"
#include "platform/host/ptz_hostname.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"

CShareMemory* g_pShareMemory = nullptr;
int ndi_chn_num = 1;
int exit_loop = 0;
int running_num = 0;
stream_info_type video_highQ_info = {1920, 1080, 30, 1, 16, 9, 2};
stream_info_type video_lowQ_info = {640, 360, 30, 1, 16, 9, 2};

namespace {

constexpr const char* kOutputPath = "/var/output.txt";
constexpr const char* kCarrierPath = "/sys/class/net/eth0/carrier";
constexpr const char* kRestartMarker = "I-Frame insertion must occur";
constexpr int kMinFramePacket = 20;
constexpr int kFieldChars = 40;
constexpr int kShortNameChars = 16;
constexpr int kShortNamesMax = 99;  // a names answer this long or shorter is the older short form
constexpr int kEncParamPacketSize = 32;
constexpr int64_t kHeartbeatMs = 2000;

int64_t g_lastHeartMs = 0;

enum Quality { kHigh = 0, kLow = 1 };

void SleepMs(unsigned ms) { usleep(ms * 1000u); }

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t Word(const uint8_t* p, int offset) {
  int32_t v;
  memcpy(&v, p + offset, sizeof(v));
  return v;
}

// Up to maxChars characters of the text at offset, never past the packet.
void CopyField(char* dst, const uint8_t* packet, int size, int offset, int maxChars) {
  int n = 0;
  while (n < maxChars && offset + n < size && packet[offset + n] != 0) {
    dst[n] = static_cast<char>(packet[offset + n]);
    ++n;
  }
  dst[n] = '\0';
}

// The system's host name is set with the system call, not through a shell.
void SetSystemHostName(const char* name) {
  if (PtzSetHostName(name, strlen(name)) != 0) printf("hxlink: host name \"%s\" not set: %s\n", name, strerror(errno));
}

// The sender's log: standard output goes to /var/output.txt, new each run.
void RedirectOutput() {
  fflush(stdout);
  if (freopen(PtzPath(kOutputPath).c_str(), "w", stdout) == nullptr &&
      freopen("/dev/null", "w", stdout) == nullptr) {
    return;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
}

// Encoder stream -> (NDI channel 0/1, quality).
void MapStream(int stream, int* channel, int* quality) {
  if (ndi_chn_num == 2) {
    *channel = stream & 1;
    *quality = stream < 2 ? kHigh : kLow;
  } else {
    *channel = 0;
    *quality = stream == 0 ? kHigh : kLow;
  }
}

// Encoder stream of a channel and quality: 0/2 for channel 1, 1/3 for 2.
int StreamOf(int channel, int quality) { return quality == kHigh ? channel : channel + 2; }

bool IsParamSet(uint8_t nalHeader, bool hevc) {
  if (hevc) {
    int type = (nalHeader >> 1) & 0x3f;
    return type == 32 || type == 33 || type == 34;  // VPS, SPS, PPS
  }
  return nalHeader == 0x67 || nalHeader == 0x68;  // SPS, PPS
}

// Everything one run of the sender owns.
struct SenderRun {
  HxlinkNames names;
  NDIlib_send_instance_t senders[2] = {nullptr, nullptr};
  int codec[4] = {264, 0, 0, 0};
  int waitKey[2][2] = {{0, 0}, {0, 0}};
  int bufIndex[2][2] = {{0, 0}, {0, 0}};
  video_send_data buffers[2][2][2];  // [channel][quality][buffer]
  unsigned framesSent = 0;
  // A restart request that came while names or parameters were awaited may
  // announce new ones.  Answers taken after it are the new ones already;
  // those taken before it are stale until asked again, and the run starts
  // over only when one of them changed (AnswersChanged).
  bool restartSeen = false;
  bool namesTaken = false, namesStale = false;
  bool paramsTaken[4] = {false, false, false, false};
  bool paramsStale[4] = {false, false, false, false};
  std::vector<uint8_t> params[4];  // each stream's accepted answer
  // Frames are read in place in the ring.  The library may read a frame sent
  // asynchronously until the next send on its sender returns, so each packet
  // read is kept, in ring order, with the sender still reading it (-1: none);
  // the ring is freed up to the first packet a sender still reads.
  struct Held {
    int32_t token;
    int sender;
  };
  std::deque<Held> held;
};

// Ring bytes held for the library beyond which the sender of the oldest held
// frame is flushed (a sender without viewers sends nothing more that would
// free it).
constexpr int kMaxHeldBytes = static_cast<int>(kNdiShmSize / 4);

// The packet just read is done with; `sender` still reads it (-1: none).  A
// send on a sender frees that sender's previous frame.  Frees the ring up to
// the first packet still read.
void KeepPacket(SenderRun* run, int32_t token, int sender) {
  if (sender >= 0) {
    for (SenderRun::Held& h : run->held) {
      if (h.sender == sender) h.sender = -1;
    }
  }
  run->held.push_back({token, sender});
  int32_t freeTo = -1;
  for (;;) {
    while (!run->held.empty() && run->held.front().sender < 0) {
      freeTo = run->held.front().token;
      run->held.pop_front();
    }
    if (freeTo >= 0) {
      g_pShareMemory->FreeH26xBuffers(freeTo);
      freeTo = -1;
    }
    if (run->held.empty() || g_pShareMemory->HeldH26xBytes() <= kMaxHeldBytes) return;
    const int oldest = run->held.front().sender;
    NDIlib_send_send_video_scatter_async(run->senders[oldest], nullptr, nullptr);
    for (SenderRun::Held& h : run->held) {
      if (h.sender == oldest) h.sender = -1;
    }
  }
}

// A sender whose receivers are gone sends nothing more that would free the
// frame it still reads: it is flushed now, and the packet is no longer held.
void ReleaseSender(SenderRun* run, int sender) {
  bool holds = false;
  for (SenderRun::Held& h : run->held) {
    if (h.sender != sender) continue;
    h.sender = -1;
    holds = true;
  }
  if (holds) NDIlib_send_send_video_scatter_async(run->senders[sender], nullptr, nullptr);
}

// Frees the ring of every held packet, once the senders were flushed.
void FreeHeld(SenderRun* run) {
  run->held.clear();
  g_pShareMemory->FreeAllH26xBuffers();
}

// Takes one packet while an answer is awaited; notes a restart request.
int TakeAnswer(SenderRun* run, uint8_t** packet, int* size) {
  if (g_pShareMemory->GetH26xBuffer(packet, size) != 0) return -1;
  if (*size >= 1 && (*packet)[0] == RING_KIND_RESTART) {
    run->restartSeen = true;
    run->namesStale = run->namesStale || run->namesTaken;
    for (int s = 0; s < 4; ++s) run->paramsStale[s] = run->paramsStale[s] || run->paramsTaken[s];
  }
  return 0;
}

void AskNames(SenderRun* run) {
  memset(&run->names, 0, sizeof(run->names));
  strcpy(run->names.source1, "HX_CH1");
  for (int attempt = 0; attempt < 3; ++attempt) {
    g_pShareMemory->GetDevName();
    SleepMs(200);
    uint8_t* packet = nullptr;
    int size = 0;
    if (TakeAnswer(run, &packet, &size) != 0) continue;
    int form = ParseNamesPacket(packet, size, &run->names);
    if (form == 1) break;
    if (form == 0) {
      if (run->names.groups[0] == '\0') strcpy(run->names.groups, "public");
      if (run->names.hostName[0] != '\0') SetSystemHostName(run->names.hostName);
      if (run->names.source2[0] != '\0') ndi_chn_num = 2;
    }
  }
  printf("hxlink: groups \"%s\" source 1 \"%s\" source 2 \"%s\"\n", run->names.groups, run->names.source1,
         run->names.source2);
  run->namesTaken = true;
}

// Asks until ptzd answers with parameters the camera can produce; returns the
// stream's codec.  A refused answer is reported once per stream asked.
int AskEncoderParams(SenderRun* run, int stream, stream_info_type* info) {
  bool reported = false;
  for (;;) {
    g_pShareMemory->GetEncParam(stream);
    EndIfQueueGone();
    SleepMs(100);
    uint8_t* packet = nullptr;
    int size = 0;
    if (TakeAnswer(run, &packet, &size) != 0) continue;
    if (size < kEncParamPacketSize || packet[0] != RING_KIND_ENC_PARAM || packet[1] != stream) continue;
    int codec = 0;
    if (ParseEncParamPacket(packet, size, stream, info, &codec) == 0) {
      run->params[stream].assign(packet, packet + size);
      run->paramsTaken[stream] = true;
      return codec;
    }
    if (!reported) {
      printf("hxlink: stream %d: refused encoder parameters %dx%d at %d fps\n", stream, Word(packet, 12),
             Word(packet, 16), Word(packet, 20));
      reported = true;
    }
  }
}

// Once set up: whether a restart request seen meanwhile calls for a new run.
// Each answer taken before the request is asked again; the run goes on when
// every one of them is unchanged (ptzd asks for a restart when it sets up
// its encoders, often while this run takes the very parameters it set).
bool AnswersChanged(SenderRun* run) {
  while (run->restartSeen) {
    run->restartSeen = false;
    if (run->namesStale) {
      run->namesStale = false;
      const HxlinkNames before = run->names;
      AskNames(run);
      if (memcmp(&before, &run->names, sizeof before) != 0) return true;
    }
    for (int s = 0; s < 4; ++s) {
      if (!run->paramsStale[s]) continue;
      run->paramsStale[s] = false;
      const std::vector<uint8_t> before = run->params[s];
      stream_info_type info = s < 2 ? video_highQ_info : video_lowQ_info;
      AskEncoderParams(run, s, &info);
      if (run->params[s] != before) return true;
    }
  }
  return false;
}

uint32_t HighFourCC(int codec) { return codec == 265 ? NDI_FOURCC_HEVC_HIGH : NDI_FOURCC_H264_HIGH; }
uint32_t LowFourCC(int codec) { return codec == 265 ? NDI_FOURCC_HEVC_LOW : NDI_FOURCC_H264_LOW; }

// Fills the stream's current buffer for the frame and sends it; the frame
// stays the library's until the sender's next send.
void SendFrame(SenderRun* run, int stream, int channel, int quality, const uint8_t* packet, int size) {
  video_send_data& buf = run->buffers[channel][quality][run->bufIndex[channel][quality]];
  bool key = packet[2] != 0;
  bool hevc = run->codec[stream] == 265;
  buf.extraSize = key ? CollectParamSets(packet, size, hevc, buf.extra, sizeof(buf.extra)) : 0;

  int64_t pts;
  memcpy(&pts, packet + 4, sizeof(pts));
  buf.packet.version = NDIlib_compressed_packet_version;
  buf.packet.fourCC = hevc ? NDI_FOURCC_HEVC_HIGH : NDI_FOURCC_H264_HIGH;
  buf.packet.pts = pts;
  buf.packet.dts = pts;
  buf.packet.flags = key ? NDIlib_compressed_packet_flags_keyframe : 0;
  buf.packet.data_size = static_cast<uint32_t>(size - 12);
  buf.packet.extra_data_size = static_cast<uint32_t>(buf.extraSize);
  buf.video.timecode = pts;

  buf.blocks.clear();
  buf.sizes.clear();
  buf.blocks.push_back(reinterpret_cast<const uint8_t*>(&buf.packet));
  buf.sizes.push_back(static_cast<int>(NDIlib_compressed_packet_version));
  buf.blocks.push_back(packet + 12);
  buf.sizes.push_back(size - 12);
  if (buf.extraSize > 0) {
    buf.blocks.push_back(buf.extra);
    buf.sizes.push_back(buf.extraSize);
  }
  buf.blocks.push_back(nullptr);
  buf.sizes.push_back(0);
  NDIlib_frame_scatter_t scatter = {buf.blocks.data(), buf.sizes.data()};
  NDIlib_send_send_video_scatter_async(run->senders[channel], &buf.video, &scatter);

  run->bufIndex[channel][quality] ^= 1;
  ++run->framesSent;
  if (run->framesSent % 20 == 0) send_ptz(run->senders[channel], channel);
  if (run->framesSent % (static_cast<unsigned>(ndi_chn_num) * 200) == 0 && OutputAsksForRestart()) {
    printf("hxlink: the NDI library asks for a restart\n");
    exit_loop = 1;
  }
}

// A stream starts with a key frame: what comes before it cannot be decoded
// by a receiver.  The encoder is asked for one at once, and the stream waits
// for it.
void StartStream(SenderRun* run, int stream) {
  int channel, quality;
  MapStream(stream, &channel, &quality);
  run->waitKey[channel][quality] = 1;
  g_pShareMemory->StartSndVideo(stream);
  g_pShareMemory->RequestIDR(stream);
}

// Sends a frame packet of the stream when its sender has viewers and the
// stream does not wait for a key frame.  Returns the sender's channel, or -1
// when the frame was not sent.
int SendIfDue(SenderRun* run, int stream, const uint8_t* packet, int size) {
  int channel, quality;
  MapStream(stream, &channel, &quality);
  if (size < kMinFramePacket || run->senders[channel] == nullptr) return -1;
  if (NDIlib_send_get_no_connections(run->senders[channel], 0) < 1) {
    ReleaseSender(run, channel);
    return -1;
  }
  if (run->waitKey[channel][quality]) {
    if (packet[2] == 0) return -1;
    run->waitKey[channel][quality] = 0;
  }
  SendFrame(run, stream, channel, quality, packet, size);
  return channel;
}

void FrameLoop(SenderRun* run) {
  while (!exit_loop) {
    ++running_num;
    KeepAlive();
    for (int k = 0; k < ndi_chn_num; ++k) {
      for (int q = kHigh; q <= kLow; ++q) {
        if (run->waitKey[k][q]) continue;
        video_send_data& buf = run->buffers[k][q][run->bufIndex[k][q]];
        if (NDIlib_send_is_keyframe_required(run->senders[k], &buf.video)) {
          g_pShareMemory->RequestIDR(StreamOf(k, q));
          run->waitKey[k][q] = 1;
        }
      }
    }
    uint8_t* packet = nullptr;
    int size = 0;
    int32_t token = -1;
    int stream = setup_frame(&packet, &size, &token);
    const int sentOn = stream >= 0 && stream <= 3 ? SendIfDue(run, stream, packet, size) : -1;
    if (token >= 0) KeepPacket(run, token, sentOn);
    if (stream == -2) {
      printf("hxlink: restart requested\n");
      exit_loop = 1;
      break;
    }
  }
}

// One run of the sender.  Returns 0 to run again, 1 when the program ends.
int RunPass() {
  running_num = 1;
  exit_loop = 0;
  RedirectOutput();
  if (!get_net_linkstate()) {
    SleepMs(2000);
    return 0;
  }
  if (!NDIlib_initialize()) {
    printf("hxlink: the NDI library cannot start\n");
    return 1;
  }
  if (g_pShareMemory == nullptr) g_pShareMemory = new CShareMemory(CShareMemory::kConsumer);

  for (int stream : {0, 2, 1, 3}) g_pShareMemory->StopSndVideo(stream);
  SleepMs(200);
  uint8_t* packet = nullptr;
  int size = 0;
  while (g_pShareMemory->GetH26xBuffer(&packet, &size) == 0) {
  }

  SenderRun* run = new SenderRun;
  AskNames(run);
  const char* sourceNames[2] = {run->names.source1, run->names.source2};
  NDIlib_metadata_frame_t caps = {0, 0, const_cast<char*>("<ndi_capabilities ntk_ptz=\"true\"/>")};
  caps.length = static_cast<int>(strlen(caps.p_data));
  for (int k = 0; k < ndi_chn_num; ++k) {
    NDIlib_send_create_t settings = {sourceNames[k], run->names.groups, false, false};
    run->senders[k] = NDIlib_send_create_v2(&settings);
    if (run->senders[k] == nullptr) {
      printf("hxlink: the NDI sender \"%s\" cannot be created\n", sourceNames[k]);
      for (int j = 0; j < k; ++j) NDIlib_send_destroy(run->senders[j]);
      NDIlib_destroy();
      delete run;
      return 1;
    }
    NDIlib_send_add_connection_metadata(run->senders[k], &caps);
  }

  for (int k = 0; k < ndi_chn_num; ++k) {
    run->codec[k] = AskEncoderParams(run, k, &video_highQ_info);
    run->codec[k + 2] = AskEncoderParams(run, k + 2, &video_lowQ_info);
    init_video_data(run->buffers[k][kHigh], 2, video_highQ_info, HighFourCC(run->codec[k]));
    init_video_data(run->buffers[k][kLow], 2, video_lowQ_info, LowFourCC(run->codec[k + 2]));
  }
  if (AnswersChanged(run)) {
    printf("hxlink: restart requested\n");
  } else {
    StartStream(run, 0);
    StartStream(run, 2);
    if (ndi_chn_num == 2) {
      StartStream(run, 1);
      StartStream(run, 3);
    }
    printf("hxlink: sending %d channel(s)\n", ndi_chn_num);
    FrameLoop(run);
  }

  for (int k = 0; k < ndi_chn_num; ++k) {
    if (run->senders[k] == nullptr) continue;
    NDIlib_send_send_video_scatter_async(run->senders[k], nullptr, nullptr);
    NDIlib_send_destroy(run->senders[k]);
  }
  FreeHeld(run);  // the library reads none of them any more
  NDIlib_destroy();
  g_pShareMemory->StopSndVideo(0);
  g_pShareMemory->StopSndVideo(2);
  if (ndi_chn_num == 2) {
    g_pShareMemory->StopSndVideo(1);
    g_pShareMemory->StopSndVideo(3);
  }
  fflush(stdout);
  delete run;
  return 0;
}

}  // namespace

video_send_data::video_send_data() : extraSize(0) {
  memset(&packet, 0, sizeof(packet));
  memset(&video, 0, sizeof(video));
  memset(extra, 0, sizeof(extra));
  video.FourCC = NDI_FOURCC_UYVY;
  video.frame_rate_N = 30000;
  video.frame_rate_D = 1001;
  video.picture_aspect_ratio = 0;
  video.frame_format_type = NDIlib_frame_format_type_progressive;
  video.timecode = NDIlib_send_timecode_synthesize;
  blocks.reserve(4);
  sizes.reserve(4);
}

int get_net_linkstate() {
  FILE* f = fopen(PtzPath(kCarrierPath).c_str(), "r");
  if (f == nullptr) return 1;
  int up = 1;
  char line[64];
  while (fgets(line, sizeof(line), f) != nullptr) {
    up = line[0] != '0';
    SleepMs(100);
  }
  fclose(f);
  return up;
}

void EndIfQueueGone() {
  if (!g_pShareMemory->QueueGone()) return;
  printf("hxlink: the queue to ptzd is gone, ending\n");
  fflush(stdout);
  exit(0);
}

void KeepAlive() {
  int64_t now = MonotonicMs();
  if (g_lastHeartMs == 0) g_lastHeartMs = now;  // the first one 2 s after the first call
  if (now - g_lastHeartMs < kHeartbeatMs) return;
  g_lastHeartMs = now;
  g_pShareMemory->SendHeart();
  EndIfQueueGone();
}

int ParseEncParamPacket(const uint8_t* packet, int size, int stream, stream_info_type* info, int* codec) {
  if (packet == nullptr || size < kEncParamPacketSize || packet[0] != RING_KIND_ENC_PARAM || packet[1] != stream) {
    return -1;
  }
  int32_t width = Word(packet, 12);
  int32_t height = Word(packet, 16);
  int32_t rate = Word(packet, 20);
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide || rate < 1 ||
      rate > kMaxFrameRate) {
    return -1;
  }
  info->xres = width;
  info->yres = height;
  info->frame_rate_n = rate * 1000;
  info->frame_rate_d = 1000;
  *codec = Word(packet, 28);
  return 0;
}

int setup_frame(uint8_t** packet, int* size, int32_t* token) {
  while (g_pShareMemory->PeekH26xBuffer(packet, size, token) != 0) {
    KeepAlive();
    g_pShareMemory->WaitH26xBuffer(10);
  }
  uint8_t kind = (*packet)[0];
  if ((kind == RING_KIND_H264 || kind == RING_KIND_H265) && *size >= 2) return (*packet)[1];
  if (kind == RING_KIND_RESTART) return -2;
  return -1;
}

void init_video_data(video_send_data* buffers, int count, const stream_info_type& info, uint32_t fourcc) {
  for (int i = 0; i < count; ++i) {
    NDIlib_video_frame_v2_t& v = buffers[i].video;
    v.FourCC = fourcc;
    v.xres = info.xres;
    v.yres = info.yres;
    v.frame_rate_N = info.frame_rate_n;
    v.frame_rate_D = info.frame_rate_d;
    v.picture_aspect_ratio = info.aspect_d != 0 ? static_cast<float>(info.aspect_n) / info.aspect_d : 0.0f;
    v.frame_format_type = NDIlib_frame_format_type_progressive;
    v.p_data = nullptr;
    v.data_size_in_bytes = 0;
  }
}

int ParseNamesPacket(const uint8_t* packet, int size, HxlinkNames* names) {
  if (packet == nullptr || size < 1 || packet[0] != RING_KIND_NAMES) return -1;
  if (size <= kShortNamesMax) {
    CopyField(names->source1, packet, size, 12, kShortNameChars);
    return 1;
  }
  CopyField(names->groups, packet, size, 12, kFieldChars);
  CopyField(names->hostName, packet, size, 52, kFieldChars);
  CopyField(names->source1, packet, size, 92, kFieldChars);
  CopyField(names->source2, packet, size, 132, kFieldChars);
  return 0;
}

int CollectParamSets(const uint8_t* packet, int packetSize, bool hevc, uint8_t* slot, int slotSize) {
  if (packet == nullptr || packetSize <= 32) return 0;  // no start code is looked at in so short a packet
  const uint8_t* data = packet + 12;
  const int limit = packetSize - 32;  // start codes this close to the end are not looked at
  const int needed = hevc ? 3 : 2;
  const int room = hevc ? slotSize - 1 : std::min(slotSize - 1, kH264ParamSetMax);
  int prevStart = -1;
  uint8_t prevHeader = 0;
  int total = 0, count = 0;
  for (int i = 0; i < limit; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 0 || data[i + 3] != 1) continue;
    if (prevStart >= 0 && IsParamSet(prevHeader, hevc)) {
      int n = i - prevStart;
      if (total + n > room) return 0;
      memcpy(slot + total, data + prevStart, static_cast<size_t>(n));
      total += n;
      if (++count == needed) return total;
    }
    prevStart = i;
    prevHeader = data[i + 4];
    i += 3;
  }
  return 0;
}

bool OutputAsksForRestart() {
  fflush(stdout);
  FILE* f = fopen(PtzPath(kOutputPath).c_str(), "r");
  if (f == nullptr) return false;
  // Read in pieces; the tail of each piece is kept so a marker that
  // straddles two pieces is still found.
  const size_t markerLen = strlen(kRestartMarker);
  char buf[1020 + 64];
  size_t kept = 0;
  bool found = false;
  size_t got;
  while (!found && (got = fread(buf + kept, 1, 1020, f)) > 0) {
    size_t len = kept + got;
    found = memmem(buf, len, kRestartMarker, markerLen) != nullptr;
    kept = std::min(len, markerLen - 1);
    memmove(buf, buf + len - kept, kept);
  }
  fclose(f);
  return found;
}

int hxlink_main() {
  for (;;) {
    if (RunPass() != 0) return 1;
  }
}
