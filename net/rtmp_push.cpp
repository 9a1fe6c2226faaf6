// RTMP push channels: the channel objects, their ring, worker and receive
// threads, RtmpInit and the entry points of the stream fan-out.
//
// Step 1 of a packet: the fan-out calls RtmpPushStream, which copies it into
// the ring of every connected channel fed by that source (PutPacket).
// Step 2: the channel's worker takes it out (GetPacket) and sends it through
// the publisher kit: video once an SPS has started the connection's time
// base, audio after that.
#include "net/rtmp_push.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <resolv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "net/sdk_etc.h"
#include "net/sdk_link.h"
#include "platform/host/ptz_durable.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_runner.h"

// Binds each RtmpKitOps slot, in field order, to the SRS publisher kit; a channel reaches the kit
// only through the table passed to it as ops_.
const RtmpKitOps kRtmpKitOps = {
    srs_rtmp_create,       srs_rtmp_destroy,        srs_rtmp_set_timeout,     srs_rtmp_handshake_ext,
    srs_rtmp_connect_app,  srs_rtmp_publish_stream, set_chunk_size,           set_MetaData_Info,
    srs_h264_write_raw_frames, srs_audio_write_raw_frame, recv_and_free_message,
};

// One module state for the process, built on the first call and shared by every channel, the
// stream fan-out and the settings and tunnel code below.
RtmpModule& RtmpState() {
  static RtmpModule module;
  return module;
}

namespace {
// Stack size, 512 KiB, of each channel's worker and receive thread.
constexpr int kStackSize = 524288;
// RecvResult asks for a restart when the 51st non-timeout receive error comes within 999 ms of the
// first one counted.
constexpr int kRecvErrorLimit = 50;
constexpr int64_t kRecvErrorWindowMs = 999;

// Prefixes each kit failure with the kit's own formatted time.
void LogLine(const char* text) { printf("[%s] %s\n", srs_human_format_time(), text); }

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Rereads the resolver configuration, so that a changed name server applies to the next connect;
// used when s32Restart is 2.
void ReloadResolver() { res_init(); }

// Returns at most max bytes of the file under PtzPath, or an empty string if it cannot be opened;
// an empty file and a missing one look the same, so callers that care also call access.
std::string ReadFile(const char* devicePath, size_t max) {
  std::string data;
  FILE* f = fopen(PtzPath(devicePath).c_str(), "rb");
  if (f == nullptr) return data;
  data.resize(max);
  size_t n = fread(data.data(), 1, max, f);
  fclose(f);
  data.resize(n);
  return data;
}
}  // namespace

// ---- The record in the channel file ----

void RtmpParamToFile(const RtmpChannelParam& p, uint8_t out[kRtmpParamSize]) {
  // Layout: enable at 0 and restart at 4, both in host byte order, the URL field from 8, then one
  // byte each at 140 to 151; zeroing first leaves every other byte 0.
  memset(out, 0, kRtmpParamSize);
  int32_t enable = p.s32Enable.load(), restart = p.s32Restart.load();
  memcpy(out + 0, &enable, 4);
  memcpy(out + 4, &restart, 4);
  memcpy(out + 8, p.szUrl, kRtmpUrlField);
  out[140] = p.u8SoundRate;
  out[141] = p.u8Source;
  out[142] = p.u8SoundFormat;
  out[143] = p.u8SoundSize;
  out[144] = p.u8SoundType;
  out[145] = p.u8Started;
  out[146] = p.u8AudioOn;
  out[147] = p.u8Platform;
  out[148] = p.u8Index;
  out[149] = p.u8AudioSet;
  out[150] = p.u8SimpleOnly;
  out[151] = p.u8Connected;
}

void RtmpParamFromFile(const uint8_t in[kRtmpParamSize], RtmpChannelParam* p) {
  int32_t enable, restart;
  memcpy(&enable, in + 0, 4);
  memcpy(&restart, in + 4, 4);
  p->s32Enable = enable;
  p->s32Restart = restart;
  memcpy(p->szUrl, in + 8, kRtmpUrlField);
  // Bytes read from the file need not hold a NUL, so the last byte of the field is forced to one.
  p->szUrl[kRtmpUrlField - 1] = '\0';  // the field is NUL-terminated text
  p->u8SoundRate = in[140];
  p->u8Source = in[141];
  p->u8SoundFormat = in[142];
  p->u8SoundSize = in[143];
  p->u8SoundType = in[144];
  p->u8Started = in[145];
  p->u8AudioOn = in[146];
  p->u8Platform = in[147];
  p->u8Index = in[148];
  p->u8AudioSet = in[149];
  p->u8SimpleOnly = in[150];
  p->u8Connected = in[151];
}

// Copies all channels into one buffer under urlLock, then writes the file after the lock is
// released.
void RtmpSaveParams() {
  RtmpModule& m = RtmpState();
  uint8_t file[kRtmpParamFileSize];
  {
    std::lock_guard<std::mutex> lock(m.urlLock);
    for (int i = 0; i < kRtmpChannels; ++i) RtmpParamToFile(m.param[i], file + i * kRtmpParamSize);
  }
  PtzDurableWrite(PtzPath(kRtmpParamFile).c_str(), file, sizeof file);
}

void RtmpSaveLongUrls() {
  RtmpModule& m = RtmpState();
  std::lock_guard<std::mutex> lock(m.urlLock);
  // The lock stays held for the write, because the write reads m.longUrl directly.
  PtzDurableWrite(PtzPath(kRtmpLongUrlFile).c_str(), m.longUrl, sizeof m.longUrl);
}

// Strips trailing newlines, carriage returns and spaces but keeps at least one byte: "a/b \r\n"
// becomes "a/b", and "  " becomes " ".
void TrimTrailingBlanks(char* text) {
  size_t n = strlen(text);
  while (n > 1 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
}

// ---- Notices ----

void RtmpSendNotice(int i) {
  const SDKCallbackTable& t = SDKTable();
  // Without a Notify slot, or for a channel outside 0..kRtmpChannels-1, nothing is sent.
  if (t.Notify == nullptr || i < 0 || i >= kRtmpChannels) return;
  RtmpModule& m = RtmpState();
  RtmpChannelParam& p = m.param[i];
  uint8_t notice[16 + kRtmpPlatformUrlSize] = {};
  // Head words: kind 4, channel, zero-based source (u8Source 3 gives 2; u8Source 0 falls back to
  // the channel number) and the enable flag.
  int32_t head[4] = {4, i, p.u8Source != 0 ? p.u8Source - 1 : i, p.s32Enable.load()};
  memcpy(notice, head, sizeof head);
  {
    std::lock_guard<std::mutex> lock(m.urlLock);
    // A record URL equal to kRtmpExUrl means the real URL is in the long-URL table; strncpy stops
    // at kRtmpPlatformUrlSize - 1 bytes, so the zeroed buffer still ends in a NUL.
    if (strcmp(p.szUrl, kRtmpExUrl) == 0)
      strncpy(reinterpret_cast<char*>(notice + 16), m.longUrl[i], kRtmpPlatformUrlSize - 1);
    else
      memcpy(notice + 16, p.szUrl, kRtmpUrlField);
  }
  t.Notify(notice);
}

// ---- The TLS tunnel ----

namespace {
bool TunnelAddressAllowed(const std::string& address) {
  // An empty address is refused, and so is any character but letters, digits and . - [ ] :, so no
  // space or line break can reach the records built from it.
  if (address.empty()) return false;
  for (char c : address)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '[' && c != ']' && c != ':')
      return false;
  return true;
}

// The host part of "host:port" or "[v6]:port", for the certificate check.
std::string TunnelHost(const std::string& address) {
  // "[::1]:443" gives "::1"; with no closing bracket the rest after '[' is taken.
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    return address.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // "a.b:1935" gives "a.b"; with no colon rfind yields npos and the whole string is kept.
  return address.substr(0, address.rfind(':'));
}

// The record that names what the server's certificate must match: an
// address is checked as an address, a name as a host name.
std::string CheckRecord(const std::string& address) {
  std::string host = TunnelHost(address);
  unsigned char buf[sizeof(struct in6_addr)];
  // The host is a literal only if it parses as IPv4 or IPv6.
  bool literal = inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
  return (literal ? "checkIP = " : "checkHost = ") + host + " \n";
}

// True for either kind of check record, matched as a prefix at position 0.
bool IsCheckRecord(const std::string& r) { return r.rfind("checkHost = ", 0) == 0 || r.rfind("checkIP = ", 0) == 0; }

// Formats one record into kRtmpTunnelRecord bytes; longer output is cut to kRtmpTunnelRecord - 1
// characters.
std::string Fmt(const char* format, const char* text) {
  char line[kRtmpTunnelRecord];
  snprintf(line, sizeof line, format, text);
  return line;
}
std::string Fmt(const char* format, int value) {
  char line[kRtmpTunnelRecord];
  snprintf(line, sizeof line, format, value);
  return line;
}

// The CA file the tunnel verifies against now, and what identifies its
// contents (a changed file restarts the tunnel).
struct TunnelCa {
  std::string path;
  std::string print;
};
// Reads up to 1 MiB of the tunnel's own CA file; only when that is empty and absent does the
// system bundle serve as both path and print, so an empty but present file is still used.
TunnelCa CurrentTunnelCa() {
  std::string own = ReadFile(kRtmpTunnelCaFile, 1 << 20);
  if (own.empty() && access(PtzPath(kRtmpTunnelCaFile).c_str(), F_OK) != 0) {
    return {kRtmpSystemCaBundle, kRtmpSystemCaBundle};
  }
  return {kRtmpTunnelCaFile,
          std::string(kRtmpTunnelCaFile) + " " + std::to_string(own.size()) + " " +
              std::to_string(std::hash<std::string>()(own))};
}

// The section of one channel: the tunnel accepts on 127.0.0.1:12531+index
// and verifies the server's certificate chain and name.
void AppendSection(std::vector<std::string>* records, int index, const std::string& address) {
  // A blank line ahead of each section; ConfigRtmpsTunnel also stops its search for the global
  // records at it.
  records->push_back("\n");
  records->push_back(Fmt("[fb-live%d] \n", index));
  records->push_back("client = yes \n");
  // Channel 2 accepts on kRtmpTunnelBasePort + 2, the port RtmpsRule writes into that channel's
  // working URL.
  records->push_back(Fmt("accept = 127.0.0.1:%d \n", kRtmpTunnelBasePort + index));
  records->push_back(Fmt("connect = %s \n", address.c_str()));
  records->push_back("verifyChain = yes \n");
  records->push_back(Fmt("CAfile = %s \n", kRtmpTunnelCaFile));  // set to the current file below
  records->push_back(CheckRecord(address));
}
}  // namespace

bool RtmpsRule(const std::string& url, int index, std::string* working, std::string* tunnelAddress, bool* bad) {
  *bad = false;
  // The scheme is found anywhere in the URL; any text before it is left out of the working URL.
  size_t at = url.find("rtmps://");
  if (at == std::string::npos) return false;
  size_t hostStart = at + 8;
  size_t slash = url.find('/', hostStart);
  // No path after the host: the URL is not rewritten and is not bad, so Connect uses it as it
  // stands.
  if (slash == std::string::npos) return false;
  std::string address = url.substr(hostStart, slash - hostStart);
  if (!TunnelAddressAllowed(address)) {
    *bad = true;
    return false;
  }
  // The port of the tunnel's far end: the one given, else 1935.
  bool hasPort = address[0] == '[' ? address.find("]:") != std::string::npos : address.find(':') != std::string::npos;
  if (!hasPort) address += ":1935";
  *tunnelAddress = address;
  char local[64];
  snprintf(local, sizeof local, "rtmp://127.0.0.1:%d", kRtmpTunnelBasePort + index);
  *working = local + url.substr(slash);
  return true;
}

std::string RtmpTunnelFailure() {
  // Scans the tunnel's whole log and returns its last error or warning line, or an empty string if
  // there is none or no log.
  std::string log = ReadFile(kRtmpTunnelLog, 1 << 20);
  std::string found;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    // stunnel's errors and warnings: LOG3 and LOG4.
    if (line.find("LOG3[") != std::string::npos || line.find("LOG4[") != std::string::npos) found = line;
    start = end + 1;
  }
  return found;
}

// Keeps two files in step: a records file of fixed kRtmpTunnelRecord-byte slots, each NUL-padded
// text, and the tunnel configuration, their text joined; the tunnel restarts only when a record or
// the CA file changed.
int ConfigRtmpsTunnel(int index, const char* address) {
  // Without the tunnel program nothing is written and -1 is returned; Connect goes on regardless,
  // and its handshake then fails.
  if (access(PtzPath(kRtmpTunnelProgram).c_str(), F_OK) != 0) {
    printf("rtmps: no tunnel program %s, channel %d cannot connect\n", kRtmpTunnelProgram, index);
    return -1;
  }
  RtmpModule& m = RtmpState();
  // tunnelLock serializes channels rewriting the files and restarting the tunnel, and guards
  // m.tunnelCa.
  std::lock_guard<std::mutex> lock(m.tunnelLock);
  std::vector<std::string> records;
  std::string old = ReadFile(kRtmpTunnelRecords, 1 << 20);
  bool exists = access(PtzPath(kRtmpTunnelRecords).c_str(), F_OK) == 0;
  // A trailing partial slot is ignored; each record is its slot's text up to the first NUL, at
  // most kRtmpTunnelRecord - 1 characters.
  for (size_t off = 0; off + kRtmpTunnelRecord <= old.size(); off += kRtmpTunnelRecord)
    records.emplace_back(old.c_str() + off, strnlen(old.c_str() + off, kRtmpTunnelRecord - 1));
  std::string section = Fmt("[fb-live%d] \n", index);
  std::string connect = Fmt("connect = %s \n", address);
  // Kept to tell whether anything changed at the end.
  const std::vector<std::string> before = records;
  const std::string logRecord = Fmt("output = %s \n", kRtmpTunnelLog);
  // A new file starts with the global records, then this channel's section.
  if (!exists) {
    records.push_back("TIMEOUTclose=0 \n");
    records.push_back(logRecord);
    AppendSection(&records, index, address);
  } else {
    size_t i = 0;
    while (i < records.size() && records[i] != section) ++i;
    if (i == records.size()) {
      AppendSection(&records, index, address);
    } else {
      size_t c = i + 1;
      while (c < records.size() && records[c].rfind("connect = ", 0) != 0) ++c;
      // A section with no connect record is left as it is, and the CA records are not refreshed
      // either.
      if (c == records.size()) return 0;  // no address to change
      records[c] = connect;
      // Only check records inside this section, up to the next "[" header, follow the new address.
      for (size_t k = c + 1; k < records.size() && records[k].rfind("[", 0) != 0; ++k)
        if (IsCheckRecord(records[k])) records[k] = CheckRecord(address);
    }
    // The tunnel's log, in files written before it was kept: after the
    // global records, ahead of the first section.
    if (std::find(records.begin(), records.end(), logRecord) == records.end()) {
      size_t at = 0;
      while (at < records.size() && records[at].rfind("[", 0) != 0 && records[at] != "\n") ++at;
      records.insert(records.begin() + static_cast<long>(at), logRecord);
    }
  }
  // Every section verifies against the CA file there is now; one that
  // appeared, changed or went away restarts the tunnel.
  const TunnelCa ca = CurrentTunnelCa();
  // Every section's CA record names the current file, whichever channel called.
  for (std::string& r : records)
    if (r.rfind("CAfile = ", 0) == 0) r = Fmt("CAfile = %s \n", ca.path.c_str());
  // The first call, with no print kept yet, never counts as a change.
  const bool caChanged = !m.tunnelCa.empty() && m.tunnelCa != ca.print;
  m.tunnelCa = ca.print;
  // A second connect with the same address and CA file leaves a running tunnel alone.
  if (records == before && !caChanged) return 0;  // unchanged: no restart
  if (ca.path != kRtmpTunnelCaFile) {
    printf("rtmps: no %s, the tunnel verifies servers against the system's CA bundle %s\n", kRtmpTunnelCaFile,
           ca.path.c_str());
  }
  std::string file, conf;
  for (const std::string& r : records) {
    // Cut to kRtmpTunnelRecord - 1 so every padded slot keeps a NUL; the configuration gets the
    // same cut text.
    std::string padded = r.substr(0, kRtmpTunnelRecord - 1);
    conf += padded;
    padded.resize(kRtmpTunnelRecord, '\0');
    file += padded;
  }
  // If the records file cannot be written, the configuration is not written and the tunnel not
  // restarted.
  if (PtzDurableWrite(PtzPath(kRtmpTunnelRecords), file) != 0) {
    printf("Failed to open resolv file \n");
    return 0;
  }
  PtzDurableWrite(PtzPath(kRtmpTunnelConf), conf);
  // Removing the old log lets RtmpTunnelFailure see only the restarted tunnel's errors.
  unlink(PtzPath(kRtmpTunnelLog).c_str());  // the new tunnel's log only
  // Stops any running tunnel before starting one on the new configuration.
  PtzSystem("killall -9 stunnel");
  PtzSystem("/ipc/stunnel /var/stunnel.conf");
  return 0;
}

// ---- The channel object ----

SRS_FMLE_INT::SRS_FMLE_INT(RtmpChannelParam* param, char* longUrl, const RtmpKitOps* ops, bool startThreads)
    : param_(param), longUrl_(longUrl), ops_(ops) {
  // Without a param there is no ring and no threads, so PutPacket and GetPacket return at once.
  if (param == nullptr) return;
  capacity_ = kRtmpRingSize;
  ring_ = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity_)));
  // With startThreads false the ring exists but nothing drives the channel; the Send and Recv
  // steps must be called from outside.
  if (ring_ == nullptr || !startThreads) return;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t worker, receiver;
  // Both threads are detached and keep this pointer for their endless loops.
  pthread_create(&worker, &attr, WorkerMain, this);
  pthread_create(&receiver, &attr, RecvMain, this);
  pthread_attr_destroy(&attr);
}

SRS_FMLE_INT::~SRS_FMLE_INT() {
  if (client_ != nullptr) ops_->destroy(client_);
  free(ring_);
  free(packet_);
}

// Every pause is divided by sleepDivisor_: with a divisor of 10, 5000 becomes 500 ms.
void SRS_FMLE_INT::Sleep(int ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms / sleepDivisor_)); }

int SRS_FMLE_INT::RingHeld() {
  std::lock_guard<std::mutex> lock(lock_);
  return held_;
}

void SRS_FMLE_INT::PutPacket(const void* packet, int length) {
  // Packets are dropped while the channel is not connected, so nothing queues ahead of a connect.
  if (state_.load() == 0 || ring_ == nullptr || length <= 0) return;
  std::lock_guard<std::mutex> lock(lock_);
  // Needs strictly more room than the 4-byte length plus data, so held_ never reaches capacity_:
  // with capacity 1000 and 900 held, 96 bytes are dropped.
  if (static_cast<int64_t>(capacity_) <= static_cast<int64_t>(held_) + 4 + length) {
    printf("lost DataLen=%d\n", length);
    return;
  }
  auto put = [this](const void* src, int n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // Splits a write at the ring's end: at writePos_ 990 of 1000, 20 bytes go as 10 at the end and
    // 10 at the start; without a wrap the second copy is empty.
    int first = n < capacity_ - writePos_ ? n : capacity_ - writePos_;
    memcpy(ring_ + writePos_, s, static_cast<size_t>(first));
    memcpy(ring_, s + first, static_cast<size_t>(n - first));
    writePos_ = (writePos_ + n) % capacity_;
    held_ += n;
  };
  int32_t len = length;
  put(&len, 4);
  put(packet, length);
}

// Caller holds lock_; the read splits at the ring's end the same way as put.
void SRS_FMLE_INT::RingRead(uint8_t* dst, int n) {
  int first = n < capacity_ - readPos_ ? n : capacity_ - readPos_;
  memcpy(dst, ring_ + readPos_, static_cast<size_t>(first));
  memcpy(dst + first, ring_, static_cast<size_t>(n - first));
  readPos_ = (readPos_ + n) % capacity_;
  held_ -= n;
}

// Copies the next packet into packet_ and returns its length, or 0 when nothing or nothing valid
// is queued.
int SRS_FMLE_INT::GetPacket() {
  std::lock_guard<std::mutex> lock(lock_);
  if (held_ == 0 || ring_ == nullptr) return 0;
  int32_t length = 0;
  // Under 4 bytes cannot hold a length, so the whole ring is emptied rather than read out of step.
  if (held_ < 4) {
    readPos_ = writePos_;
    held_ = 0;
    return 0;
  }
  RingRead(reinterpret_cast<uint8_t*>(&length), 4);
  // A length that is not positive or exceeds what remains also empties the ring.
  if (length <= 0 || length > held_) {
    readPos_ = writePos_;
    held_ = 0;
    return 0;
  }
  // packet_ only grows and is reused for every smaller packet.
  if (length > packetSize_) {
    free(packet_);
    packet_ = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
    packetSize_ = packet_ != nullptr ? length : 0;
    if (packet_ == nullptr) {
      // The packet cannot be taken: skip it so the ring stays in step.
      readPos_ = (readPos_ + length) % capacity_;
      held_ -= length;
      return 0;
    }
  }
  RingRead(packet_, length);
  return length;
}

void SRS_FMLE_INT::DrainRing() {
  while (GetPacket() > 0) std::this_thread::sleep_for(std::chrono::microseconds(5));
}

void SRS_FMLE_INT::Report() {
  // Reports 2 for a disabled channel, otherwise the connected flag, 0 or 1.
  int status = param_->s32Enable.load() == 0 ? 2 : param_->u8Connected.load();
  SDKReportRtmpState(param_->u8Index, status);
}

void SRS_FMLE_INT::LoadAudioParams() {
  format_ = static_cast<char>(param_->u8SoundFormat.load());
  rate_ = static_cast<char>(param_->u8SoundRate.load());
  size_ = static_cast<char>(param_->u8SoundSize.load());
  type_ = static_cast<char>(param_->u8SoundType.load());
}

// Chooses the URL under urlLock: a platform channel uses its platform URL, a record URL equal to
// kRtmpExUrl uses the long URL, any other uses the record; then handshake, connect app and
// publish, destroying the client on any failure and keeping it in client_ only after all three
// succeed.
int SRS_FMLE_INT::Connect() {
  RtmpModule& m = RtmpState();
  int index = param_->u8Index;
  std::string recordUrl, url;
  bool platform = param_->u8Platform != 0;
  std::string platformUrl;
  {
    std::lock_guard<std::mutex> lock(m.urlLock);
    // A disabled channel or empty URL returns -1 without touching the kit.
    if (param_->s32Enable.load() == 0 || param_->szUrl[0] == '\0') return -1;
    // Terminating and trimming change the shared record itself, not a copy.
    param_->szUrl[kRtmpUrlField - 1] = '\0';
    TrimTrailingBlanks(param_->szUrl);
    recordUrl = param_->szUrl;
    if (platform && index < kRtmpChannels) platformUrl = m.platformUrl[index];
    if (!platform && recordUrl == kRtmpExUrl) {
      char text[kRtmpLongUrlMax + 1] = {};
      strncpy(text, longUrl_, kRtmpLongUrlMax);
      TrimTrailingBlanks(text);
      url = text;
    } else {
      url = recordUrl;
    }
  }
  srs_rtmp_t client;
  bool tunnel = false;
  if (platform) {
    // An index out of range or an empty platform URL returns -1.
    if (index >= kRtmpChannels || platformUrl.empty()) return -1;
    workingUrl_ = platformUrl;
    client = ops_->create(platformUrl.c_str());
    printf("m_ivtConf RtmpUrl  :%s \n", platformUrl.c_str());
  } else {
    if (url.empty()) return -1;
    std::string working = url, address;
    bool bad = false;
    // For rtmps the tunnel is configured first and the client connects to the local tunnel port; a
    // refused host returns -1.
    if (RtmpsRule(url, index, &working, &address, &bad)) {
      tunnel = true;
      if (recordUrl != kRtmpExUrl) printf("scon=%s ts=%s\n", address.c_str(), url.c_str() + url.find("rtmps://"));
      ConfigRtmpsTunnel(index, address.c_str());
    } else if (bad) {
      return -1;
    }
    workingUrl_ = working;
    client = ops_->create(working.c_str());
    if (recordUrl == kRtmpExUrl)
      printf("RtmpUrl  :%s \n %s\n", recordUrl.c_str(), url.c_str());
    else
      printf("RtmpUrl  :%s %s \n", recordUrl.c_str(), working.c_str());
  }
  // The second handshake argument is 1 while u8SimpleOnly is 0, else 0.
  int ret = ops_->handshake(client, param_->u8SimpleOnly == 0 ? 1 : 0);
  if (ret != 0) {
    LogLine("simple handshake failed.");
    if (tunnel) {
      std::string why = RtmpTunnelFailure();
      printf("rtmps: channel %d, the tunnel closed the connection: %s\n", index,
             why.empty() ? "(the tunnel logged no error)" : why.c_str());
    }
    ops_->destroy(client);
    return ret;
  }
  // A handshake that worked clears u8SimpleOnly; a failed connect app sets it below, so the next
  // attempt passes 0.
  param_->u8SimpleOnly = 0;
  if ((ret = ops_->connectApp(client)) != 0) {
    LogLine("connect vhost/app failed.");
    ops_->destroy(client);
    param_->u8SimpleOnly = 1;
    return ret;
  }
  if ((ret = ops_->publish(client)) != 0) {
    LogLine("publish stream failed.");
    ops_->destroy(client);
    return ret;
  }
  client_ = client;
  return 0;
}

void SRS_FMLE_INT::OnConnectFailed() {
  // Only a reconnect-all request (2) is handled here: the resolver is reloaded once, the request
  // drops to 1 and the channel reports disconnected.
  if (param_->s32Restart.load() == 2) {
    param_->s32Restart = 1;
    ReloadResolver();
    param_->u8Connected = 0;
    Report();
  }
}

void SRS_FMLE_INT::OnConnected() {
  RtmpModule& m = RtmpState();
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set under lock_ so RecvStep reads the state and client_ together; from here PutPacket
    // accepts packets.
    state_ = 1;
  }
  param_->u8Connected = 1;
  Report();
  // The kit's timeouts, 5000 and 10000 ms, and a chunk size of 8192.
  ops_->setTimeout(client_, 5000, 10000);
  ops_->chunkSize(client_, 8192);
  DrainRing();
  int source = param_->u8Source;
  // Only the first connect asks the SDK to start audio and the source's video, with source
  // zero-based; u8Started keeps later reconnects from asking again.
  if (param_->u8Started == 0) {
    const SDKCallbackTable& t = SDKTable();
    if (t.StartAudio) t.StartAudio(0);
    if (t.StartH26xVideo) t.StartH26xVideo(source != 0 ? source - 1 : 0, 1);
    param_->u8Started = 1;
  }
  // Metadata is sent only for a source in 1..kRtmpChannels whose first videoInfo value is
  // positive.
  if (source >= 1 && source <= kRtmpChannels && m.videoInfo[source - 1][0] > 0)
    ops_->metaData(client_, m.videoInfo[source - 1][0], m.videoInfo[source - 1][1], m.videoInfo[source - 1][2]);
  int restart = param_->s32Restart.load();
  // On a restart the audio settings come from the record when u8AudioSet is 1; otherwise format is
  // 10 and rate, size and type are all 255.
  if (restart != 0) {
    if (restart == 2) ReloadResolver();
    param_->s32Restart = 0;
    if (param_->u8AudioSet == 1) {
      LoadAudioParams();
    } else {
      format_ = 10;
      rate_ = size_ = type_ = static_cast<char>(255);
    }
  }
  // Zero makes SendOne wait for the next SPS before sending video.
  base_ = 0;
}

void SRS_FMLE_INT::Reconnect() {
  // Order: reload the resolver if asked, stop PutPacket and new receives, report, wait for a
  // receive in flight, destroy the client, drain, then pause.
  if (param_->s32Restart.load() == 2) ReloadResolver();
  param_->s32Restart = 0;
  {
    // Under the lock: the receive thread tests the state and marks itself
    // busy in one step, so it never starts a receive on the client below.
    std::lock_guard<std::mutex> lock(lock_);
    state_ = 0;
  }
  param_->u8Connected = 0;
  Report();
  LoadAudioParams();
  while (recvBusy_.load() != 0) Sleep(1000);
  if (client_ != nullptr) ops_->destroy(client_);
  client_ = nullptr;
  DrainRing();
  Sleep(1000);
  // A reconnect caused by receive errors waits 10 s more.
  if (recvError_.exchange(0) != 0) Sleep(10000);
}

void SRS_FMLE_INT::SendOne() {
  // Packet layout: byte 0 is 'Q' for video or 'S' for audio, bytes 4..11 the pts, the payload from
  // byte 12.
  int length = GetPacket();
  if (length == 0) {
    Sleep(10);
    return;
  }
  // Packets too short to hold the 12-byte head are dropped.
  if (length < 12) return;
  uint8_t* p = packet_;
  uint64_t pts;
  memcpy(&pts, p + 4, 8);
  char* data = reinterpret_cast<char*>(p + 12);
  int size = length - 12;
  if (p[0] == 'Q') {
    // A connection's video starts with a sequence parameter set: the NAL
    // unit type after the first four-byte start code is 7.
    if (base_ == 0) {
      // The payload opens with a 4-byte start code, so byte 16 is the first NAL header; any other
      // first packet is dropped.
      if (length <= 16 || (p[16] & 0x1F) != 7) return;
      base_ = pts;
    }
    // Timestamp is the pts difference divided by 1000: pts 5000000 over a base of 2000000 gives
    // 3000.
    uint32_t ts = static_cast<uint32_t>((pts - base_) / 1000);
    int ret = ops_->writeH264(client_, data, size, ts, ts);
    // The kit's dvbsp and duplicate-SPS/PPS errors are let pass; any other failure sets restart 1
    // so the worker's next pass reconnects.
    if (ret != 0 && !srs_h264_is_dvbsp_error(ret) && !srs_h264_is_duplicated_sps_error(ret) &&
        !srs_h264_is_duplicated_pps_error(ret)) {
      char line[64];
      snprintf(line, sizeof line, "send h264 raw data failed. ret=%d", ret);
      LogLine(line);
      param_->s32Restart = 1;
    }
  } else if (p[0] == 'S') {
    // Audio is dropped before the first SPS, when older than the base, or while audio is off for
    // the channel.
    if (base_ == 0 || pts < base_ || param_->u8AudioOn != 1) return;
    uint32_t ts = static_cast<uint32_t>((pts - base_) / 1000);
    if (ops_->writeAudio(client_, format_, rate_, size_, type_, data, size, ts) != 0) param_->s32Restart = 1;
  }
}

// Returns true when receive errors call for a restart; 0 and a socket timeout are not errors. The
// first error opens a window; 51 errors inside 999 ms trip it, while a 51st arriving later resets
// the count so the next error opens a new window.
bool SRS_FMLE_INT::RecvResult(int ret, int64_t nowMs) {
  if (ret == 0 || ret == ERROR_SOCKET_TIMEOUT) return false;
  if (errCount_ == 0) {
    errCount_ = 1;
    errStart_ = nowMs;
    return false;
  }
  if (++errCount_ <= kRecvErrorLimit) return false;
  if (nowMs - errStart_ > kRecvErrorWindowMs) {
    errCount_ = 0;
    return false;
  }
  printf("SRS_FMLE_INT::SrsFmleThreadRecv error\n");
  recvError_ = 1;
  param_->s32Restart = 1;
  return true;
}

void* SRS_FMLE_INT::WorkerMain(void* self) {
  // Names the thread "rtmp_send" and runs the worker loop.
  pthread_setname_np(pthread_self(), "rtmp_send");
  static_cast<SRS_FMLE_INT*>(self)->SrsFmleThreadSend();
  return nullptr;
}

void* SRS_FMLE_INT::RecvMain(void* self) {
  // Names the thread "rtmp_recv" and runs the receive loop.
  pthread_setname_np(pthread_self(), "rtmp_recv");
  static_cast<SRS_FMLE_INT*>(self)->SrsFmleThreadRecv();
  return nullptr;
}

void SRS_FMLE_INT::SrsFmleThreadSend() {
  // Each pass does one thing: connect (with a 5 s pause after failing), reconnect on a restart
  // request, or send one packet.
  Sleep(1000);
  for (;;) {
    if (state_.load() == 0) {
      if (Connect() == 0) {
        OnConnected();
      } else {
        OnConnectFailed();
        Sleep(5000);
      }
    } else if (param_->s32Restart.load() != 0) {
      Reconnect();
    } else {
      SendOne();
    }
  }
}

void SRS_FMLE_INT::SrsFmleThreadRecv() {
  // Never returns; each step either receives once or pauses.
  Sleep(1000);
  for (;;) RecvStep();
}

void SRS_FMLE_INT::RecvStep() {
  srs_rtmp_t client = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The state test and the busy mark happen under one lock, so Reconnect's wait on recvBusy_
    // covers any receive begun here.
    if (state_.load() != 0) {
      recvBusy_ = 1;
      client = client_;
    }
  }
  // Not connected: the error count starts again and the step pauses 1 s.
  if (client == nullptr) {
    errCount_ = 0;
    Sleep(1000);
    return;
  }
  int ret = ops_->recv(client);
  // Cleared only after the receive returns, which is what Reconnect waits for.
  recvBusy_ = 0;
  if (!RecvResult(ret, MonotonicMs())) return;
  // The worker has its restart request: a closed connection would fail
  // every further receive at once, so this one waits for the reconnect.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Waits until Reconnect has cleared the state or a new client is in place.
      if (state_.load() == 0 || client_ != client) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- Module entry points ----

void RtmpLoadSettings(int count, int audioMask) {
  RtmpModule& m = RtmpState();
  // A missing or short file leaves the rest zero, so those channels load as disabled with empty
  // URLs.
  uint8_t file[kRtmpParamFileSize] = {};
  std::string params = ReadFile(kRtmpParamFile, kRtmpParamFileSize);
  memcpy(file, params.data(), params.size());
  std::string urls = ReadFile(kRtmpLongUrlFile, kRtmpLongUrlFileSize);
  std::lock_guard<std::mutex> lock(m.urlLock);
  memset(m.longUrl, 0, sizeof m.longUrl);
  memcpy(m.longUrl, urls.data(), urls.size());
  for (int i = 0; i < kRtmpChannels; ++i) {
    RtmpParamFromFile(file + i * kRtmpParamSize, &m.param[i]);
    // Each long URL is cut at kRtmpLongUrlMax so it always ends in a NUL.
    m.longUrl[i][kRtmpLongUrlMax] = '\0';
  }
  // Only the first count channels get their runtime fields reset and their index set.
  for (int i = 0; i < count && i < kRtmpChannels; ++i) {
    RtmpChannelParam& p = m.param[i];
    p.s32Restart = 0;
    p.u8AudioSet = p.u8Connected = p.u8SimpleOnly = p.u8Started = 0;
    p.u8Index = static_cast<uint8_t>(i);
    // Bit 0 turns audio on for every channel; otherwise bit i+1 does for channel i, so mask 4
    // turns it on only for channel 1.
    p.u8AudioOn = (audioMask & 1) != 0 ? 1 : ((audioMask >> (i + 1)) & 1);
    p.u8SoundFormat = p.u8SoundSize = p.u8SoundType = p.u8SoundRate = 255;
    // A source of 0 defaults to the channel's own number, counted from 1.
    if (p.u8Source == 0) p.u8Source = static_cast<uint8_t>(i + 1);
  }
}

// Loads settings, creates each of the first count channels once (an existing one is kept, so a
// second call starts no more threads), and sends each one's notice.
int RtmpInit(int count, int audioMask) {
  RtmpModule& m = RtmpState();
  RtmpLoadSettings(count, audioMask);
  for (int i = 0; i < count && i < kRtmpChannels; ++i) {
    if (m.chn[i] == nullptr) m.chn[i] = new SRS_FMLE_INT(&m.param[i], m.longUrl[i]);
    RtmpSendNotice(i);
  }
  // Set last, so RtmpPushStream ignores packets until the channels exist.
  m.inited = true;
  return 0;
}

int RtmpPushStream(int source, const void* packet, int length) {
  RtmpModule& m = RtmpState();
  if (!m.inited.load()) return 0;
  for (int i = 0; i < kRtmpChannels; ++i) {
    if (m.chn[i] == nullptr) continue;
    // Source -1 feeds every channel; otherwise only channels whose one-based u8Source equals
    // source + 1.
    if (source == -1 || m.param[i].u8Source == source + 1) m.chn[i]->PutPacket(packet, length);
  }
  return 0;
}

int RtmpRestartSource(int source) {
  RtmpModule& m = RtmpState();
  // Restart 1 for every channel fed by that source; each worker reconnects on its next pass.
  for (RtmpChannelParam& p : m.param)
    if (p.u8Source == source + 1) p.s32Restart = 1;
  return 0;
}

int RtmpReconnectAll() {
  // Restart 2 makes each worker also reload the resolver when it reconnects.
  for (RtmpChannelParam& p : RtmpState().param) p.s32Restart = 2;
  return 0;
}

int GetRtmpChannelStatus(int channel) {
  // A channel outside the range reads as 2, the same as a disabled one.
  if (channel < 0 || channel >= kRtmpChannels) return 2;
  const RtmpChannelParam& p = RtmpState().param[channel];
  return p.s32Enable.load() == 0 ? 2 : p.u8Connected.load();
}
