// Snapshots and MJPEG on a running server: what a client gets, the channel
// the snapshot operation is asked for, and connections closed without reply.
#include <atomic>
#include <mutex>

#include "http_fixture.h"

namespace httptest {
namespace {

// Stays at -9 until a snapshot operation runs, so a case whose operation is never called can check
// that it still reads -9; each case resets it to -9 first.
std::atomic<int> g_snapChannel{-9};
// Starts at 99 so that a snapshot that never runs cannot pass the check that no connection was
// counted during it.
std::atomic<size_t> g_connectionsDuringSnapshot{99};
// Set in SetUp, because Snapshot is a free function and needs the running server to ask for its
// connection count.
HttpServer* g_server = nullptr;
// 4 + 300000 + 2 = 300006 bytes, the Content-length that the cases with a picture expect in the
// reply header.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300000, 'j') + "\xFF\xD9";

int Snapshot(int channel, uint8_t* buffer, int size) {
  g_snapChannel = channel;
  // Taken without the server lock, with this connection out of the map.
  g_connectionsDuringSnapshot = g_server->ConnectionCount();
  // A buffer smaller than the picture yields 0, the same result NoPicture gives, which the test
  // sees as a closed connection with an empty reply.
  if (static_cast<size_t>(size) < kJpeg.size()) return 0;
  memcpy(buffer, kJpeg.data(), kJpeg.size());
  return static_cast<int>(kJpeg.size());
}
int NoPicture(int channel, uint8_t*, int) {
  g_snapChannel = channel;
  return 0;
}

// Calls of the MJPEG operations, made on the server thread.
std::mutex g_mjpegLock;
std::vector<int> g_mjpegCalls;
int StartMjpeg(int channel) {
  std::lock_guard<std::mutex> lock(g_mjpegLock);
  g_mjpegCalls.push_back(channel);
  return 0;
}
int StopMjpeg(int channel) {
  std::lock_guard<std::mutex> lock(g_mjpegLock);
  // Stops are stored as 100 + channel so one list keeps both order and kind: {1, 101} is a start
  // and then a stop of channel 1.
  g_mjpegCalls.push_back(100 + channel);
  return 0;
}
std::vector<int> MjpegCalls() {
  std::lock_guard<std::mutex> lock(g_mjpegLock);
  return g_mjpegCalls;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_server = &server_;
    // Port 0 leaves the choice of port to the system; Connect reads the chosen one back through
    // Port().
    ASSERT_EQ(0, server_.Start(0));
  }
  void TearDown() override {
    server_.Stop();
    // The operations are set globally, so both are reset here to keep one test's handlers away
    // from the next test's server.
    HttpSetSnapshotHandler(nullptr);
    HttpSetStartOps(nullptr);
  }
  int Connect() { return LoopbackConnect(server_.Port()); }
  // Sends the request and reads until the server closes; closed tells
  // whether it did.
  std::string Exchange(const std::string& request, bool* closed) {
    int fd = Connect();
    send(fd, request.data(), request.size(), 0);
    std::string reply = ReadToEnd(fd, closed);
    close(fd);
    return reply;
  }
  HttpServer server_;
};

TEST_F(PictureTest, SnapshotRequests) {
  const struct {
    const char* request;
    HttpSnapshotFn op;
    int channel;
    bool jpeg;
  } cases[] = {
      {"GET /snapshot HTTP/1.1\r\nHost: cam\r\n\r\n", Snapshot, -1, true},
      {"GET /snapshot?ch2 HTTP/1.1\r\n\r\n", Snapshot, 1, true},
      {"POST /cgi/snapshot.cgi?ch4 HTTP/1.0\r\n\r\n", Snapshot, 3, true},
      {"GET /snapshot HTTP/1.1\r\n\r\n", NoPicture, -1, false},
      {"GET /snapshot HTTP/1.1\r\n\r\n", nullptr, -9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    HttpSetSnapshotHandler(c.op);
    g_snapChannel = -9;
    bool closed = false;
    std::string reply = Exchange(c.request, &closed);
    EXPECT_TRUE(closed);
    // The operation receives N - 1 for ?chN, -1 when the request names no channel, and
    // g_snapChannel stays -9 when no operation is set.
    EXPECT_EQ(c.channel, g_snapChannel.load());
    if (c.jpeg) {
      EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-length: " + std::to_string(kJpeg.size()) +
                    "\r\n\r\n" + kJpeg,
                reply);
      EXPECT_EQ(0u, g_connectionsDuringSnapshot.load());
    } else {
      EXPECT_EQ("", reply);
    }
  }
  // The server closes each connection on its own thread, so the count is polled for up to 5 s (500
  // rounds of 10 ms) before it must be zero.
  for (int i = 0; i < 500 && server_.ConnectionCount() != 0; ++i) usleep(10000);
  EXPECT_EQ(0u, server_.ConnectionCount());
}

TEST_F(PictureTest, MjpegWithoutStartOperationIsClosedAtOnce) {
  for (const char* request : {"GET /snap.jpg HTTP/1.1\r\n\r\n", "GET /snap03.jpg HTTP/1.1\r\n\r\n"}) {
    bool closed = false;
    EXPECT_EQ("", Exchange(request, &closed)) << request;
    EXPECT_TRUE(closed) << request;
  }
}

TEST_F(PictureTest, MjpegStreamPartsAndStop) {
  {
    std::lock_guard<std::mutex> lock(g_mjpegLock);
    g_mjpegCalls.clear();
  }
  // Only the MJPEG start and stop slots are filled; the first two stay null.
  HttpStartOps ops = {nullptr, nullptr, StartMjpeg, StopMjpeg};
  HttpSetStartOps(&ops);
  int fd = Connect();
  std::string request = "GET /snap02.jpg HTTP/1.1\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--corvelund\r\n",
            ReadAvailable(fd, 2000));
  // /snap02.jpg selects channel 1, so one viewer is counted there and StartMjpeg has been called
  // once, with 1.
  EXPECT_EQ(1, server_.MjpegViewers(1));
  EXPECT_EQ(std::vector<int>{1}, MjpegCalls());
  EXPECT_EQ(0, MjpegPushFrame(reinterpret_cast<const uint8_t*>("JPEG"), 4, 0));  // no viewer on channel 0
  EXPECT_EQ(-1, MjpegPushFrame(reinterpret_cast<const uint8_t*>("JPEG"), 4, 4));
  server_.PushMjpeg(reinterpret_cast<const uint8_t*>("JPEG"), 4, 1);
  EXPECT_EQ("\r\n--corvelund\r\nContent-Type: image/jpeg\r\nContent-length: 4\r\n\r\nJPEG", ReadAvailable(fd));
  close(fd);
  // The server thread notices the closed peer and removes the viewer; the loop allows it up to 10
  // s, then waits as long for StopMjpeg to be recorded as 101.
  for (int i = 0; i < 1000 && server_.MjpegViewers(1) != 0; ++i) usleep(10000);
  EXPECT_EQ(0, server_.MjpegViewers(1));
  for (int i = 0; i < 500 && MjpegCalls().size() < 2; ++i) usleep(10000);
  EXPECT_EQ((std::vector<int>{1, 101}), MjpegCalls());
}

TEST(HttpServerStart, SecondStartReplacesTheFirst) {
  HttpServer server;
  ASSERT_EQ(0, server.Start(0));
  const int first = server.Port();
  // Starting again on the port already in use succeeds and keeps that port; Stop then leaves
  // Port() at -1.
  ASSERT_EQ(0, server.Start(first));
  EXPECT_EQ(first, server.Port());
  server.Stop();
  EXPECT_EQ(-1, server.Port());
}

}  // namespace
}  // namespace httptest
