// The RTSP tunnel's frame side with real players attached: a 1080p30 H.264
// stream (made once with ffmpeg, 4 Mbit/s, one key frame a second) pushed
// frame by frame into a running HttpServer whose 1, 4 or 16 tunnel clients
// read on threads of their own.  Per frame: the time from the frame's time
// stamp to the end of its delivery (median and p99 as counters) and the
// pushing thread's CPU time (step_ns); the CPU per added client is the step
// from one row to the next (0 clients: the packetisation alone).  Beside it
// in the same iterations, the earlier delivery as reference (ref_ns): the
// same bytes, one send per RTP packet and connection, to as many readers.
//
// References of the relays, each a process of its own, CPU per frame:
// nginx's RTMP module relaying the stream (pushed by ffmpeg at 30 fps) to
// 0, 4 or 16 players (ffmpeg reading RTMP), and ffmpeg relaying it as RTP to
// 1, 2 or 4 receivers (its tee muxer; ffmpeg cannot serve RTSP to several
// players itself).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pair.h"
#include "net/base64.h"
#include "net/http_server.h"
#include "tests/loopback.h"

extern char** environ;

namespace {

constexpr int kFrames = 300;
constexpr int kLoops = 10;  // passes over the stream per ffmpeg run

std::string StreamFile() { return "/tmp/ptzbench-tunnel-" + std::to_string(getpid()) + ".h264"; }
// The same stream in FLV, with the time stamps a relay's publisher needs.
std::string FlvFile() { return "/tmp/ptzbench-tunnel-" + std::to_string(getpid()) + ".flv"; }

// The access units of the reference stream, without their delimiters.
const std::vector<std::vector<uint8_t>>& Frames() {
  static std::vector<std::vector<uint8_t>> frames;
  if (!frames.empty()) return frames;
  const std::string file = StreamFile();
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                    std::to_string(kFrames) +
                    " -c:v libx264 -preset veryfast -g 30 -b:v 4M -x264-params aud=1 -f tee -map 0:v '[f=h264]" + file +
                    "|[f=flv]" + FlvFile() + "'";
  if (system(cmd.c_str()) != 0) return frames;
  static const std::string name = file;
  atexit([] {
    unlink(name.c_str());
    unlink(FlvFile().c_str());
  });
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

// A reader of a TCP connection on a thread of its own: counts what arrives,
// and keeps it when asked to.
class Reader {
 public:
  void Start(int fd, bool keep) {
    fd_ = fd;
    thread_ = std::thread([this, keep] {
      char buf[65536];
      for (;;) {
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (keep) {
          std::lock_guard<std::mutex> lock(lock_);
          kept_.append(buf, static_cast<size_t>(n));
        }
        bytes_.fetch_add(static_cast<size_t>(n));
      }
    });
  }
  void Stop() {
    if (!thread_.joinable()) return;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
  }
  ~Reader() { Stop(); }
  size_t Bytes() const { return bytes_.load(); }
  std::string Take() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::move(kept_);
  }

 private:
  int fd_ = -1;
  std::atomic<size_t> bytes_{0};
  std::mutex lock_;
  std::string kept_;
  std::thread thread_;
};

// A player: opens the tunnel, plays, and reads everything on its thread.
class Player {
 public:
  explicit Player(int port, int id, bool keep = false) {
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
    reader_.Start(get_, keep);
  }
  ~Player() {
    reader_.Stop();
    close(get_);
    close(post_);
  }
  size_t Bytes() const { return reader_.Bytes(); }
  std::string Take() { return reader_.Take(); }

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
  Reader reader_;
};

// Each frame as the tunnel puts it on a connection, and where its packets
// begin: taken from a server with one player.
struct WireFrame {
  std::string bytes;
  std::vector<size_t> packets;  // offsets; the end is bytes.size()
};

const std::vector<WireFrame>& WireFrames() {
  static std::vector<WireFrame> wire;
  if (!wire.empty() || Frames().empty()) return wire;
  HttpServer server;
  server.Start(0);
  {
    Player player(server.Port(), 0, true);
    while (server.HasViewers(0) != 1) usleep(1000);
    size_t expected = 0;
    for (const auto& frame : Frames()) {
      server.PushFrame(frame.data(), static_cast<int>(frame.size()), 0, NowUs());
      expected += WireBytes(frame);
      while (player.Bytes() < expected) std::this_thread::yield();
      WireFrame w;
      w.bytes = player.Take();
      for (size_t at = 0; at + 4 <= w.bytes.size();
           at += 4 + (static_cast<uint8_t>(w.bytes[at + 2]) << 8 | static_cast<uint8_t>(w.bytes[at + 3]))) {
        w.packets.push_back(at);
      }
      wire.push_back(std::move(w));
    }
  }
  server.Stop();
  return wire;
}

void BM_TunnelFrame(benchmark::State& state) {
  const auto& frames = Frames();
  const auto& wire = WireFrames();
  if (frames.empty() || wire.size() != frames.size()) {
    state.SkipWithError("ffmpeg could not make the reference stream");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  HttpServer server;
  server.Start(0);
  std::vector<std::unique_ptr<Player>> players;
  for (int i = 0; i < clients; ++i) players.push_back(std::make_unique<Player>(server.Port(), i));
  while (server.HasViewers(0) != clients) usleep(1000);
  // The reference's connections: loopback pairs with the tunnel's send
  // buffer, blocking (a full socket waits, off the CPU clock).
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < clients; ++i) {
    pairs.push_back(LoopbackTcpPair());
    int size = 524288;
    setsockopt(pairs.back().first, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    int one = 1;
    setsockopt(pairs.back().first, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    readers.push_back(std::make_unique<Reader>());
    readers.back()->Start(pairs.back().second, false);
  }
  std::vector<double> latencyUs;
  size_t expected = 0;
  size_t sends = 0;
  size_t i = 0;
  const std::vector<uint8_t>* frame = nullptr;
  const WireFrame* w = nullptr;
  auto step = [&] {
    frame = &frames[i % frames.size()];
    w = &wire[i % frames.size()];
    ++i;
    uint64_t pts = NowUs();
    server.PushFrame(frame->data(), static_cast<int>(frame->size()), 0, pts);
    latencyUs.push_back(static_cast<double>(NowUs() - pts));
  };
  auto reference = [&] {
    for (size_t k = 0; k < w->packets.size(); ++k) {
      const size_t from = w->packets[k];
      const size_t to = k + 1 < w->packets.size() ? w->packets[k + 1] : w->bytes.size();
      for (const auto& p : pairs) {
        send(p.first, w->bytes.data() + from, to - from, MSG_NOSIGNAL);
        ++sends;
      }
    }
  };
  // Paced by the players: the next frame goes when every player has the
  // last one, as a live encoder would leave them time to.
  auto between = [&] {
    expected += w->bytes.size();
    for (auto& p : players) {
      while (p->Bytes() < expected) std::this_thread::yield();
    }
    for (auto& r : readers) {
      while (r->Bytes() < expected) std::this_thread::yield();
    }
  };
  RunPaired(state, "one send per RTP packet and connection (the earlier delivery), the same bytes to as many readers",
            1, step, reference, between);
  std::sort(latencyUs.begin(), latencyUs.end());
  state.counters["p50_us"] = latencyUs[latencyUs.size() / 2];
  state.counters["p99_us"] = latencyUs[latencyUs.size() * 99 / 100];
  state.counters["ref_sends_per_frame"] = static_cast<double>(sends) / static_cast<double>(state.iterations());
  state.counters["clients_left"] = server.HasViewers(0);
  readers.clear();
  for (auto& p : pairs) {
    close(p.first);
    close(p.second);
  }
  players.clear();
  server.Stop();
}
BENCHMARK(BM_TunnelFrame)->Arg(0)->Arg(1)->Arg(4)->Arg(16)->ArgName("clients")->Iterations(3000)->UseRealTime();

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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      // A relay that failed did not do the work: its CPU is no reference.
      state.SkipWithError("the ffmpeg relay failed");
      break;
    }
    getrusage(RUSAGE_CHILDREN, &after);
    auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    cpuUs += us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime);
  }
  state.counters["cpu_us_per_frame"] =
      cpuUs / static_cast<double>(state.iterations()) / static_cast<double>(Frames().size() * kLoops);
  for (int fd : sinks) close(fd);
}
BENCHMARK(BM_FfmpegRelay)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->ArgName("clients")->Iterations(3)->UseRealTime();

// A program with its output thrown away; its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// User and system CPU of a running process, in microseconds.
double ProcessCpuUs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stod(f);
    if (i == 15) stime = std::stod(f);
  }
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A player left waiting for a stream that ended ignores SIGTERM: SIGKILL.
void StopProcess(pid_t pid, int signal = SIGTERM) {
  if (pid <= 0) return;
  kill(pid, signal);
  waitpid(pid, nullptr, 0);
}

// nginx's RTMP module relaying the stream, pushed by ffmpeg at 30 fps
// (twice over), to n players (ffmpeg reading RTMP and throwing the packets
// away).  CPU of the nginx process (no master process) per frame.
void BM_NginxRelay(benchmark::State& state) {
  constexpr int kRelayLoops = 2;
  const char* module = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
  if (Frames().empty() || access(module, R_OK) != 0) {
    state.SkipWithError("no reference stream or no nginx RTMP module");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  char dirTemplate[] = "/tmp/ptzbench-nginx-XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const int port = LoopbackFreePort(SOCK_STREAM);
  const std::string folder = dir;
  {
    std::ofstream conf(folder + "/nginx.conf");
    // Every file nginx writes is in the folder: its compiled-in log paths
    // (the error log before the configuration is read, the RTMP module's
    // access log) are not writable to a user, nor inside the namespaces
    // the benchmark runs in.
    conf << "load_module " << module << ";\ndaemon off;\nmaster_process off;\npid " << folder
         << "/nginx.pid;\nerror_log " << folder << "/error.log error;\nevents {}\nrtmp {\n  access_log " << folder
         << "/access.log;\n  server {\n    listen 127.0.0.1:" << port
         << ";\n    application live {\n      live on;\n    }\n  }\n}\n";
  }
  const pid_t nginx = Spawn({"nginx", "-e", folder + "/error.log", "-p", folder, "-c", folder + "/nginx.conf"});
  // The reference must have run: nginx that did not start or ended early
  // used no CPU, and a zero would read as a result.
  bool gone = nginx <= 0;
  auto ended = [&] { return gone || (gone = waitpid(nginx, nullptr, WNOHANG) != 0); };
  bool listening = false;
  for (int i = 0; i < 500 && !ended() && !listening; ++i) {
    int fd = LoopbackConnect(port);
    if (fd >= 0) {
      close(fd);
      listening = true;
    } else {
      usleep(10000);
    }
  }
  auto failed = [&](const char* what) {
    std::ifstream in(folder + "/error.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ended()) StopProcess(nginx, SIGKILL);
    std::filesystem::remove_all(folder);
    state.SkipWithError((std::string(what) + "; its error log: " + log).c_str());
  };
  if (!listening) {
    failed("nginx did not start listening");
    return;
  }
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/s";
  double cpuUs = 0;
  const char* error = nullptr;
  for (auto _ : state) {
    std::vector<pid_t> players;
    for (int i = 0; i < clients; ++i) {
      players.push_back(Spawn({"ffmpeg", "-v", "error", "-nostdin", "-i", url, "-c", "copy", "-f", "null", "-"}));
    }
    usleep(1000000);  // the players connected and waiting for the stream
    const double before = ProcessCpuUs(nginx);
    const pid_t publisher = Spawn({"ffmpeg", "-v", "error", "-nostdin", "-re", "-stream_loop",
                                   std::to_string(kRelayLoops - 1), "-i", FlvFile(), "-c", "copy", "-f", "flv", url});
    int published = -1;
    if (publisher > 0) waitpid(publisher, &published, 0);
    usleep(200000);  // the last packets relayed
    cpuUs += ProcessCpuUs(nginx) - before;
    for (pid_t p : players) StopProcess(p, SIGKILL);
    if (ended()) {
      error = "nginx ended during the run";
      break;
    }
    if (!WIFEXITED(published) || WEXITSTATUS(published) != 0) {
      error = "ffmpeg could not publish to nginx";
      break;
    }
  }
  if (error != nullptr) {
    failed(error);
    return;
  }
  StopProcess(nginx);
  std::filesystem::remove_all(folder);
  state.counters["cpu_us_per_frame"] =
      cpuUs / static_cast<double>(state.iterations()) / static_cast<double>(Frames().size() * kRelayLoops);
}
BENCHMARK(BM_NginxRelay)->Arg(0)->Arg(4)->Arg(16)->ArgName("clients")->Iterations(1)->UseRealTime();

}  // namespace
