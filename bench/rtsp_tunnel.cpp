// The RTSP tunnel's frame side with real players attached: a 1080p30 H.264
// stream (made once with ffmpeg, 4 Mbit/s, one key frame a second) pushed
// frame by frame into a running HttpServer whose 1, 2 or 4 tunnel clients
// read on threads of their own.  Per frame: the time from the frame's time
// stamp to the send of its last RTP packet (median and p99 as counters) and
// the pushing thread's CPU time; the CPU per added client is the step from
// one row to the next (0 clients: the packetisation alone).
//
// Reference: ffmpeg relaying the same stream as RTP to 1, 2 or 4 receivers
// (its tee muxer; ffmpeg cannot serve RTSP to several players itself), with
// the CPU of the ffmpeg process per frame.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/base64.h"
#include "net/http_server.h"
#include "tests/loopback.h"

extern char** environ;

namespace {

constexpr int kFrames = 300;
constexpr int kLoops = 10;  // passes over the stream per ffmpeg run

std::string StreamFile() { return "/tmp/ptzbench-tunnel-" + std::to_string(getpid()) + ".h264"; }

// The access units of the reference stream, without their delimiters.
const std::vector<std::vector<uint8_t>>& Frames() {
  static std::vector<std::vector<uint8_t>> frames;
  if (!frames.empty()) return frames;
  const std::string file = StreamFile();
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                    std::to_string(kFrames) +
                    " -c:v libx264 -preset veryfast -g 30 -b:v 4M -x264-params aud=1 -f h264 " + file;
  if (system(cmd.c_str()) != 0) return frames;
  static const std::string name = file;
  atexit([] { unlink(name.c_str()); });
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut at every access unit delimiter (type 9), which is left out.
  std::vector<size_t> cuts;
  for (size_t i = 0; i + 4 < all.size(); ++i) {
    if (all[i] == 0 && all[i + 1] == 0 && all[i + 2] == 0 && all[i + 3] == 1 && (all[i + 4] & 0x1F) == 9) {
      cuts.push_back(i);
    }
  }
  cuts.push_back(all.size());
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    size_t from = cuts[c] + 6;  // start code, delimiter and its one byte
    if (from < cuts[c + 1]) frames.emplace_back(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(cuts[c + 1]));
  }
  return frames;
}

// Bytes a frame puts on one tunnel connection.
size_t WireBytes(const std::vector<uint8_t>& frame) {
  size_t total = 0;
  const uint8_t* p = frame.data();
  int left = static_cast<int>(frame.size());
  while (left > 0) {
    const uint8_t* nal;
    int size;
    int next = SplitAnnexbNalu(p, left, &nal, &size);
    if (next < 0) break;
    if (size > 0) {
      int payload = size - 1;
      if (payload <= kRtpFragmentSize) {
        total += 16 + static_cast<size_t>(size);
      } else {
        size_t fragments = static_cast<size_t>((payload + kRtpFragmentSize - 1) / kRtpFragmentSize);
        total += 18 * fragments + static_cast<size_t>(payload);
      }
    }
    p += next;
    left -= next;
  }
  return total;
}

uint64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// A player: opens the tunnel, plays, and reads everything on its thread.
class Player {
 public:
  explicit Player(int port, int id) {
    get_ = Connect(port);
    post_ = Connect(port);
    std::string cookie = "bench" + std::to_string(id);
    Send(get_, "GET /main HTTP/1.0\r\nx-sessioncookie: " + cookie + "\r\n\r\n");
    ReadReply();
    Send(post_, "POST /main HTTP/1.0\r\nx-sessioncookie: " + cookie + "\r\nContent-Length: 32767\r\n\r\n");
    usleep(20000);  // the POST header on its own, then the requests
    int cseq = 1;
    for (const char* method : {"OPTIONS", "SETUP", "PLAY"}) {
      std::string text = std::string(method) + " rtsp://127.0.0.1:86/main RTSP/1.0\r\nCSeq: " +
                         std::to_string(cseq++) + "\r\n\r\n";
      std::string b64(Base64EncodedLength(text.size()) + 1, '\0');
      b64.resize(static_cast<size_t>(
          Base64Encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), b64.data())));
      Send(post_, b64);
      ReadReply();
    }
    thread_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t n = recv(get_, buf, sizeof buf, 0);
        if (n <= 0) break;
        bytes_.fetch_add(static_cast<size_t>(n));
      }
    });
  }
  ~Player() {
    shutdown(get_, SHUT_RDWR);
    thread_.join();
    close(get_);
    close(post_);
  }
  size_t Bytes() const { return bytes_.load(); }

 private:
  static int Connect(int port) { return LoopbackConnect(port); }
  static void Send(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  void ReadReply() {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos && recv(get_, &c, 1, 0) == 1) got += c;
  }
  int get_ = -1;
  int post_ = -1;
  std::atomic<size_t> bytes_{0};
  std::thread thread_;
};

void BM_TunnelFrame(benchmark::State& state) {
  const auto& frames = Frames();
  if (frames.empty()) {
    state.SkipWithError("ffmpeg could not make the reference stream");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  HttpServer server;
  server.Start(0);
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < clients; ++i) players.push_back(std::make_unique<Player>(server.Port(), i));
  while (server.HasViewers(0) != clients) usleep(1000);
  std::vector<double> latencyUs;
  size_t expected = 0;
  size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    uint64_t pts = NowUs();
    server.PushFrame(frame.data(), static_cast<int>(frame.size()), 0, pts);
    latencyUs.push_back(static_cast<double>(NowUs() - pts));
    state.PauseTiming();
    // Paced by the players: the next frame goes when every player has the
    // last one, as a live encoder would leave them time to.
    expected += WireBytes(frame);
    for (auto& p : players) {
      while (p->Bytes() < expected) std::this_thread::yield();
    }
    state.ResumeTiming();
  }
  std::sort(latencyUs.begin(), latencyUs.end());
  state.counters["p50_us"] = latencyUs[latencyUs.size() / 2];
  state.counters["p99_us"] = latencyUs[latencyUs.size() * 99 / 100];
  state.counters["clients_left"] = server.HasViewers(0);
  players.clear();
  server.Stop();
}
BENCHMARK(BM_TunnelFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->ArgName("clients")->Iterations(3000)->UseRealTime();

// ffmpeg relaying the same stream as RTP to n receivers (bound, never read:
// the datagrams are dropped by the kernel, as they would be by a slow
// player).  CPU of the ffmpeg process per frame.
void BM_FfmpegRelay(benchmark::State& state) {
  if (Frames().empty()) {
    state.SkipWithError("ffmpeg could not make the reference stream");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  std::vector<int> sinks;
  std::string tee;
  for (int i = 0; i < clients; ++i) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = LoopbackAddress(0);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    sinks.push_back(fd);
    tee += (i ? "|" : "") + std::string("[f=rtp]rtp://127.0.0.1:") + std::to_string(ntohs(addr.sin_port));
  }
  const std::string file = StreamFile();
  // The stream ten times over, so that start-up weighs little; no receiver
  // at all is the cost of reading the stream alone.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-stream_loop", std::to_string(kLoops - 1),
                                   "-i", file, "-c", "copy", "-map", "0"};
  if (clients == 0) {
    args.insert(args.end(), {"-f", "null", "-"});
  } else {
    args.insert(args.end(), {"-f", "tee", tee});
  }
  double cpuUs = 0;
  for (auto _ : state) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ffmpeg did not start");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    getrusage(RUSAGE_CHILDREN, &after);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    cpuUs += us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime);
  }
  state.counters["cpu_us_per_frame"] =
      cpuUs / static_cast<double>(state.iterations()) / static_cast<double>(Frames().size() * kLoops);
  for (int fd : sinks) close(fd);
}
BENCHMARK(BM_FfmpegRelay)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->ArgName("clients")->Iterations(3)->UseRealTime();

}  // namespace
