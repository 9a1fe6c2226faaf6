// Test peer of the ring and queue between ptzd and hxlink.
//
//   ptzpeer produce <len>...        puts one packet per length with ptzd's
//                                   producer (byte i = (i + len) & 0xff)
//   ptzpeer consume <count> <dir>   attaches as hxlink does, prints "ready",
//                                   writes each packet read to <dir>/<n>.bin
//   ptzpeer serve                   a scripted ptzd for hxlink: prints
//                                   "msg <type> <word0> .. <word8> <time>" for
//                                   every queue message (time: CLOCK_MONOTONIC
//                                   seconds when it was received), answers
//                                   names (0x5A04) and encoder parameters
//                                   (0x5A06) through the ring, and takes
//                                   commands on standard input
//                                   (one per line, each acknowledged "ok <cmd>"):
//       names <groups>|<host>|<source 1>|<source 2>   long answer (216 bytes)
//       namesize <n>              send the long answer with n bytes only
//       short <n> <name>          short answer of n bytes
//       nonames                   leave names requests unanswered
//       enc <stream> <width> <height> <fps> <gop> <codec>
//       noenc [stream]            leave encoder-parameter requests (of that
//                                 stream only, when given) unanswered until
//                                 the next "enc" (of that stream)
//       frames <streams> <file> <count> [h264|h265] [first]
//                                 puts count frames cut from an Annex-B file
//                                 (cycling, from frame first), as the stream
//                                 sink labels them; streams "0,2" interleaves
//                                 the same frame on both streams
//       live <streams> <file> <count> <fps> [h264|h265]
//                                 as frames, paced at fps, each stamped with
//                                 the wall clock (microseconds) when it is put
//       restart                   puts the restart request 0xA3
//       raw <hex>                 puts the bytes given
//
// Lines on standard output report what happened; the exit status is 0 when
// everything was done.
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hxlink/share_memory.h"

// Handles are never destroyed: the segment outlives the peers, as it
// outlives ptzd and hxlink on the camera.
CShareMemory* g_handle = nullptr;

namespace {

// How long the peer waits for the other end (a packet to read, room in the
// ring): the black-box harness's deadline for an event, which a busy host
// does not reach.
constexpr auto kEventDeadline = std::chrono::seconds(120);

int Produce(int argc, char** argv) {
  g_handle = new CShareMemory(CShareMemory::kProducer);
  CShareMemory& producer = *g_handle;
  if (!producer.IsAttached()) {
    printf("not attached\n");
    return 1;
  }
  int rc = 0;
  for (int i = 0; i < argc; ++i) {
    unsigned len = static_cast<unsigned>(strtoul(argv[i], nullptr, 0));
    std::vector<uint8_t> p(len);
    for (unsigned j = 0; j < len; ++j) p[j] = static_cast<uint8_t>(j + len);
    int put = producer.PutH26xBuffer(p.data(), len);
    printf("put %u %d\n", len, put);
    if (put != static_cast<int>(len)) rc = 1;
  }
  fflush(stdout);
  return rc;
}

int Consume(int count, const std::string& dir) {
  g_handle = new CShareMemory(CShareMemory::kConsumer);
  CShareMemory* consumer = g_handle;
  if (!consumer->IsAttached()) {
    printf("not attached\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
  for (int n = 0; n < count;) {
    uint8_t* data = nullptr;
    int size = 0;
    if (consumer->GetH26xBuffer(&data, &size) != 0) {
      if (size < 0) printf("framing error\n");
      if (std::chrono::steady_clock::now() > deadline) {
        printf("timed out after %d packets\n", n);
        return 1;
      }
      usleep(1000);
      continue;
    }
    std::string path = dir + "/" + std::to_string(n) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) return 1;
    fclose(f);
    printf("got %d\n", size);
    fflush(stdout);
    ++n;
  }
  return 0;
}

std::mutex g_outLock;

void Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_outLock);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

void PutWord(std::vector<uint8_t>* p, size_t at, int32_t v) { memcpy(p->data() + at, &v, 4); }

void PutText(std::vector<uint8_t>* p, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < text.size() && i < width && at + i < p->size(); ++i) (*p)[at + i] = static_cast<uint8_t>(text[i]);
}

// One frame of an Annex-B file, with every start code made four bytes long
// as the camera's encoder emits them.
struct AccessUnit {
  std::vector<uint8_t> data;
  bool key = false;
};

std::vector<AccessUnit> CutAccessUnits(const std::string& path, bool hevc) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<size_t, size_t>> nals;  // [start, end) of each NAL unit without start code
  size_t i = 0, start = std::string::npos;
  while (i + 3 <= f.size()) {
    if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && f[end - 1] == 0) --end;
        nals.push_back({start, end});
      }
      start = i + 3;
      i += 3;
    } else {
      ++i;
    }
  }
  if (start != std::string::npos && start < f.size()) nals.push_back({start, f.size()});
  std::vector<AccessUnit> aus;
  AccessUnit cur;
  for (auto& n : nals) {
    int type = hevc ? (f[n.first] >> 1) & 0x3f : f[n.first] & 0x1f;
    bool vcl = hevc ? type < 32 : (type >= 1 && type <= 5);
    bool key = hevc ? (type >= 16 && type <= 23) : type == 5;
    cur.data.insert(cur.data.end(), {0, 0, 0, 1});
    cur.data.insert(cur.data.end(), f.begin() + static_cast<long>(n.first), f.begin() + static_cast<long>(n.second));
    cur.key = cur.key || key;
    if (vcl) {  // one slice per picture
      aus.push_back(cur);
      cur = AccessUnit();
    }
  }
  return aus;
}

class Peer {
 public:
  Peer() : ring_(*(g_handle = new CShareMemory(CShareMemory::kProducer))) {
    names_ = {"Public", "NDI Camera", "NDI Stream", ""};
    for (int s = 0; s < 4; ++s) enc_[s] = {s < 2 ? 640 : 320, s < 2 ? 360 : 180, 30, 30, 264};
  }

  int Run() {
    if (!ring_.IsAttached()) {
      Say("not attached");
      return 1;
    }
    queue_ = OpenMasterMsgQueue();
    if (queue_ < 0) {
      Say("no queue");
      return 1;
    }
    std::thread(&Peer::ServeQueue, this).detach();
    Say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "quit") break;
      Command(line);
      Say("ok " + line.substr(0, line.find(' ')));
    }
    return 0;
  }

 private:
  void Put(const std::vector<uint8_t>& p) {
    std::lock_guard<std::mutex> lock(putLock_);
    auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    while (ring_.Ring()->GetRemainSize() < static_cast<int>(p.size()) + 4) {
      if (std::chrono::steady_clock::now() > deadline) {
        Say("ring full");
        return;
      }
      usleep(1000);
    }
    ring_.PutH26xBuffer(p.data(), static_cast<unsigned>(p.size()));
  }

  void ServeQueue() {
    for (;;) {
      MasterMsg msg;
      memset(&msg, 0, sizeof(msg));
      if (msgrcv(queue_, &msg, sizeof(msg.text), 0, 0) < 0) {
        if (errno == EINTR) continue;
        Say("queue gone");
        return;
      }
      struct timespec received;
      clock_gettime(CLOCK_MONOTONIC, &received);
      int32_t w[9];
      memcpy(w, msg.text, sizeof(w));
      if (msg.type == MSG_HXLINK_GET_NAME) AnswerNames();
      if (msg.type == MSG_HXLINK_GET_ENC && w[0] >= 0 && w[0] < 4) AnswerEnc(w[0]);
      std::ostringstream line;
      line << "msg 0x" << std::hex << msg.type << std::dec;
      for (int32_t v : w) line << ' ' << v;
      char stamp[32];
      snprintf(stamp, sizeof stamp, " %lld.%06ld", static_cast<long long>(received.tv_sec), received.tv_nsec / 1000);
      line << stamp;
      Say(line.str());
    }
  }

  void AnswerNames() {
    std::lock_guard<std::mutex> lock(configLock_);
    if (namesMode_ == kNoNames) return;
    if (namesMode_ == kShort) {
      std::vector<uint8_t> p(static_cast<size_t>(shortSize_), 0);
      p[0] = RING_KIND_NAMES;
      PutText(&p, 12, shortName_, p.size());
      Put(p);
      return;
    }
    std::vector<uint8_t> p(216, 0);
    p[0] = RING_KIND_NAMES;
    for (int i = 0; i < 4; ++i) PutText(&p, 12 + 40 * static_cast<size_t>(i), names_[i], 39);
    p.resize(static_cast<size_t>(longSize_));
    Put(p);
  }

  void AnswerEnc(int stream) {
    std::vector<uint8_t> p(32, 0);
    p[0] = RING_KIND_ENC_PARAM;
    p[1] = static_cast<uint8_t>(stream);
    std::lock_guard<std::mutex> lock(configLock_);
    if (noEnc_ && (noEncStream_ < 0 || noEncStream_ == stream)) return;
    for (int i = 0; i < 5; ++i) PutWord(&p, 12 + 4 * static_cast<size_t>(i), enc_[stream][i]);
    Put(p);
  }

  void Frames(const std::vector<int>& streams, const std::string& file, int count, bool hevc, int first) {
    auto& aus = cache_[file];
    if (aus.empty()) aus = CutAccessUnits(file, hevc);
    if (aus.empty()) {
      Say("no frames in " + file);
      return;
    }
    for (int n = first; n < first + count; ++n) {
      const AccessUnit& au = aus[static_cast<size_t>(n) % aus.size()];
      for (int stream : streams) Frame(stream, au, hevc);
    }
  }

  void Live(const std::vector<int>& streams, const std::string& file, int count, int fps, bool hevc) {
    auto& aus = cache_[file];
    if (aus.empty()) aus = CutAccessUnits(file, hevc);
    if (aus.empty() || fps <= 0) {
      Say("no frames in " + file);
      return;
    }
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < count; ++n) {
      std::this_thread::sleep_until(next);
      next += std::chrono::microseconds(1000000 / fps);
      const AccessUnit& au = aus[static_cast<size_t>(n) % aus.size()];
      for (int stream : streams) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        Frame(stream, au, hevc, static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec / 1000));
      }
    }
  }

  void Frame(int stream, const AccessUnit& au, bool hevc, uint64_t stamp = 0) {
    std::vector<uint8_t> p(12);
    p[0] = hevc ? RING_KIND_H265 : RING_KIND_H264;
    p[1] = static_cast<uint8_t>(stream);
    p[2] = au.key ? 1 : 0;
    uint64_t pts = 1000000 + 33333 * static_cast<uint64_t>(pts_[stream]++);
    if (stamp != 0) pts = stamp;
    memcpy(p.data() + 4, &pts, 8);
    p.insert(p.end(), au.data.begin(), au.data.end());
    Put(p);
  }

  void Command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "names") {
      std::string rest;
      std::getline(in >> std::ws, rest);
      std::lock_guard<std::mutex> lock(configLock_);
      names_ = {"", "", "", ""};
      std::istringstream fields(rest);
      for (auto& n : names_) std::getline(fields, n, '|');
      namesMode_ = kLong;
    } else if (cmd == "namesize") {
      std::lock_guard<std::mutex> lock(configLock_);
      in >> longSize_;
    } else if (cmd == "short") {
      std::lock_guard<std::mutex> lock(configLock_);
      in >> shortSize_;
      std::getline(in >> std::ws, shortName_);
      namesMode_ = kShort;
    } else if (cmd == "nonames") {
      std::lock_guard<std::mutex> lock(configLock_);
      namesMode_ = kNoNames;
    } else if (cmd == "noenc") {
      std::lock_guard<std::mutex> lock(configLock_);
      noEnc_ = true;
      noEncStream_ = -1;
      in >> noEncStream_;
    } else if (cmd == "enc") {
      int s;
      in >> s;
      std::lock_guard<std::mutex> lock(configLock_);
      if (noEncStream_ < 0 || noEncStream_ == s) noEnc_ = false;
      if (s >= 0 && s < 4) {
        for (auto& v : enc_[s]) in >> v;
      }
    } else if (cmd == "frames" || cmd == "live") {
      // frames <streams> <file> <count> [codec] [first]; live <streams> <file> <count> <fps> [codec]
      std::string list, file, codec;
      int count = 0, first = 0, fps = 0;
      in >> list >> file >> count;
      if (cmd == "live") in >> fps;
      in >> codec >> first;
      std::vector<int> streams;
      std::istringstream items(list);
      for (std::string item; std::getline(items, item, ',');) streams.push_back(atoi(item.c_str()) & 3);
      if (cmd == "live") {
        Live(streams, file, count, fps, codec == "h265");
      } else {
        Frames(streams, file, count, codec == "h265", first);
      }
    } else if (cmd == "restart") {
      std::vector<uint8_t> p(12, 0);
      p[0] = RING_KIND_RESTART;
      Put(p);
    } else if (cmd == "raw") {
      std::string hex;
      in >> hex;
      std::vector<uint8_t> p;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) p.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      Put(p);
    }
  }

  enum NamesMode { kLong, kShort, kNoNames };
  CShareMemory& ring_;
  int queue_ = -1;
  std::mutex putLock_, configLock_;
  NamesMode namesMode_ = kLong;
  bool noEnc_ = false;
  int noEncStream_ = -1;  // -1: every stream
  std::array<std::string, 4> names_;
  int longSize_ = 216;
  int shortSize_ = 80;
  std::string shortName_;
  std::array<std::array<int32_t, 5>, 4> enc_;
  int pts_[4] = {0, 0, 0, 0};
  std::map<std::string, std::vector<AccessUnit>> cache_;
};

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && strcmp(argv[1], "produce") == 0) return Produce(argc - 2, argv + 2);
  if (argc == 4 && strcmp(argv[1], "consume") == 0) return Consume(atoi(argv[2]), argv[3]);
  if (argc == 2 && strcmp(argv[1], "serve") == 0) return Peer().Run();
  fprintf(stderr, "usage: ptzpeer produce <len>... | consume <count> <dir> | serve\n");
  return 2;
}
