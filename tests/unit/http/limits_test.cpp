// Port 86 under hostile load: the connection cap, the time-out of
// connections that send no request the server serves, and the pause of
// accepting while the process has no descriptor left.
#include <dirent.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "http_fixture.h"

namespace httptest {
namespace {

// True when the peer end sees the connection closed within the wait.
bool ClosedByServer(int fd, int waitMs = 3000) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char b;
  return recv(fd, &b, 1, MSG_DONTWAIT) == 0;
}

const std::string kGet = "GET /main HTTP/1.0\r\nx-sessioncookie: k\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n";

TEST(HttpLimits, BeyondTheCapTheOldestIdleConnectionGoesAndServingOnesStay) {
  HttpServer server;
  server.SetLimits(3, 60000);
  std::vector<std::pair<int, int>> pairs;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    pairs.push_back(TcpPair());
    ASSERT_EQ(0, server.AddConnection(pairs.back().first));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // distinct accept times
  }
  // The second serves a tunnel; the first and third have sent nothing.
  server.HandleData(pairs[1].first, kGet.data(), static_cast<int>(kGet.size()));
  pairs.push_back(TcpPair());
  ASSERT_EQ(0, server.AddConnection(pairs.back().first));
  EXPECT_TRUE(ClosedByServer(pairs[0].second, 500));  // the oldest idle one
  EXPECT_FALSE(ClosedByServer(pairs[2].second, 50));
  EXPECT_EQ(3u, server.ConnectionCount());
  // All three serving: a fourth is refused, nothing else is closed.
  for (int i : {2, 3}) server.HandleData(pairs[i].first, kGet.data(), static_cast<int>(kGet.size()));
  std::pair<int, int> extra = TcpPair();
  EXPECT_EQ(-1, server.AddConnection(extra.first));
  EXPECT_TRUE(ClosedByServer(extra.second, 500));
  EXPECT_EQ(3u, server.ConnectionCount());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("refused")) << out;
  server.Stop();
  close(extra.second);
  for (auto& p : pairs) close(p.second);
}

TEST(HttpLimits, ConnectionsWithoutAServedRequestTimeOut) {
  HttpServer server;
  ASSERT_EQ(0, server.Start(0));
  server.SetLimits(kHttpMaxConnections, 300);
  testing::internal::CaptureStdout();
  int silent = LoopbackConnect(server.Port());
  int partial = LoopbackConnect(server.Port());
  int tunnel = LoopbackConnect(server.Port());
  ASSERT_GE(silent, 0);
  ASSERT_EQ(static_cast<ssize_t>(kGet.size()), send(tunnel, kGet.data(), kGet.size(), 0));
  ASSERT_GT(send(partial, "PUT /x HTTP/1.0\r\n", 17, 0), 0);  // nothing the server serves
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ClosedByServer(silent, 5000));
  EXPECT_TRUE(ClosedByServer(partial, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", ReadAvailable(tunnel));
  EXPECT_FALSE(ClosedByServer(tunnel, 700));  // a serving connection stays
  server.Stop();
  testing::internal::GetCapturedStdout();
  for (int fd : {silent, partial, tunnel}) close(fd);
}

int HighestDescriptor() {
  int top = 0;
  DIR* d = opendir("/proc/self/fd");
  const int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (fd != own && fd > top) top = fd;
  }
  closedir(d);
  return top;
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// With no descriptor left the server neither spins on the listening socket
// nor logs each pass: it pauses accepting, serves the open connections, and
// takes the waiting ones once descriptors are free again.
TEST(HttpLimits, OutOfDescriptorsPausesAcceptingAndServesTheOpenConnections) {
  HttpServer server;
  ASSERT_EQ(0, server.Start(0));
  int open = LoopbackConnect(server.Port());
  ASSERT_GE(open, 0);
  for (int i = 0; i < 200 && server.ConnectionCount() < 1; ++i) usleep(10000);
  ASSERT_EQ(1u, server.ConnectionCount());
  // The waiting clients' sockets are made now and connect once no
  // descriptor is left, so the server cannot take them before that.
  std::vector<int> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  testing::internal::CaptureStdout();
  rlimit saved = {};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(HighestDescriptor() + 1);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  // The free numbers below the limit taken too: no descriptor is left.
  std::vector<int> fillers;
  for (int fd; (fd = dup(open)) >= 0;) fillers.push_back(fd);
  const sockaddr_in addr = LoopbackAddress(server.Port());
  for (int fd : waiting) ASSERT_EQ(0, connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
  // Accepting fails from now on; the thread waits rather than spins.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  cpu = CpuSeconds() - cpu;
  ASSERT_EQ(static_cast<ssize_t>(kGet.size()), send(open, kGet.data(), kGet.size(), 0));
  std::string reply = ReadAvailable(open, 3000);
  const size_t connections = server.ConnectionCount();
  for (int fd : fillers) close(fd);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  for (int i = 0; i < 500 && server.ConnectionCount() < 4; ++i) usleep(10000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_LT(cpu, 0.3);
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", reply);
  EXPECT_EQ(1u, connections);
  EXPECT_EQ(4u, server.ConnectionCount());  // the waiting ones taken once descriptors are free
  size_t lines = 0;
  for (size_t at = out.find("accept paused"); at != std::string::npos; at = out.find("accept paused", at + 1)) ++lines;
  EXPECT_EQ(1u, lines) << out;
  EXPECT_EQ(std::string::npos, out.find("accept error")) << out;
  server.Stop();
  close(open);
  for (int fd : waiting) close(fd);
}

}  // namespace
}  // namespace httptest
