// The request reader of port 86: base64, classification of a first segment,
// the start of a tunnel's data, and the split of Annex-B data.
#include <cstring>

#include "http_fixture.h"
#include "net/http_request.h"

namespace httptest {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesLeniently) {
  const struct {
    const char* bytes;
    const char* text;
  } encodes[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
  for (const auto& c : encodes) {
    char out[16];
    // EXPECT_STREQ relies on Base64Encode writing a terminating NUL after the text; out fits the
    // longest case, 8 characters plus that NUL.
    int n = Base64Encode(reinterpret_cast<const uint8_t*>(c.bytes), static_cast<int>(strlen(c.bytes)), out);
    EXPECT_STREQ(c.text, out) << c.bytes;
    EXPECT_EQ(static_cast<int>(strlen(c.text)), n);
  }
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
  } decodes[] = {
      {"plain", "Zm9vYmFy", "foobar"},
      {"padding", "Zm9vYg==", "foob"},
      {"line breaks and blanks skipped", "Zm9v\r\nYm Fy", "foobar"},
      {"bytes above 127 skipped", "Zm9v\xC3\xA9YmFy", "foobar"},
      {"'=' in third place ends the data", "Zg==Zm9v", "f"},
      {"'=' in fourth place ends the data", "Zm8=Zm9v", "fo"},
      {"'=' in first place skipped", "=Zm9v", "foo"},
      {"unfinished group gives its whole bytes", "Zm9vYm", "foob"},
  };
  // In the unfinished case, "Zm9vYm" is one full group and two characters, 12 bits, which give one
  // whole byte; the 4 leftover bits are dropped.
  for (const auto& c : decodes) {
    uint8_t out[32] = {};
    int n = Base64Decode(c.text.data(), static_cast<int>(c.text.size()), out, sizeof out);
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n))) << c.name;
  }
  uint8_t small[4];
  // The output is capped at the buffer: eight characters would decode to six bytes, but only the
  // four that fit are written and counted.
  EXPECT_EQ(4, Base64Decode("Zm9vYmFy", 8, small, sizeof small));
}

TEST(ParseRequest, KindChannelPathCookieAndCseq) {
  const struct {
    const char* text;
    int kind;
    int channel;
    const char* path;
    const char* cookie;
    int cseq;
  } cases[] = {
      {"GET /snapshot HTTP/1.1\r\nHost: x\r\n\r\n", HTTP_KIND_SNAPSHOT, -1, "", "", 0},
      {"GET /snapshot?ch3 HTTP/1.1\r\n\r\n", HTTP_KIND_SNAPSHOT, 2, "", "", 0},
      {"HEAD /x/ch2/snapshot HTTP/1.1\r\n\r\n", HTTP_KIND_SNAPSHOT, -1, "", "", 0},  // ch before the word
      {"GET /snapshot/snap02.jpg HTTP/1.1\r\n\r\n", HTTP_KIND_SNAPSHOT, -1, "", "", 0},
      {"GET /snap.jpg HTTP/1.1\r\n\r\n", HTTP_KIND_MJPEG, 0, "", "", 0},
      {"GET /snap01.jpg HTTP/1.1\r\n\r\n", HTTP_KIND_MJPEG, 0, "", "", 0},
      {"GET /snap02.jpg HTTP/1.1\r\n\r\n", HTTP_KIND_MJPEG, 1, "", "", 0},
      {"GET /snap04.jpg HTTP/1.1\r\n\r\n", HTTP_KIND_MJPEG, 3, "", "", 0},
      {"GET /main HTTP/1.0\r\nx-sessioncookie: AbC123\r\nAccept: x\r\n\r\n", HTTP_KIND_TUNNEL_GET, 0, "main",
       "AbC123", 0},
      {"GET /sub HTTP/1.0\r\nCSeq: 7\r\nx-sessioncookie: k\r\n\r\n", HTTP_KIND_TUNNEL_GET, 1, "sub", "k", 7},
      {"GET /live/ch3 HTTP/1.0\r\nUser-Agent: t\r\n\r\n", HTTP_KIND_TUNNEL_GET, 2, "live/ch3", "", 0},
      {"GET /other HTTP/1.0\r\nUser-Agent: t\r\n\r\n", HTTP_KIND_TUNNEL_GET, -1, "other", "", 0},
      {"POST /main HTTP/1.0\r\nx-sessioncookie: AbC123\r\n\r\n", HTTP_KIND_TUNNEL_POST, 9, "", "AbC123", 0},
      {"GET /main HTTP/1.0\r\n", -1, 9, "", "", 0},  // three fields only
      {"PUT /main HTTP/1.0\r\nHost: x\r\n\r\n", -1, 9, "", "", 0},
      {"", -1, 9, "", "", 0},
  };
  for (const auto& c : cases) {
    ClientInfo client = {};
    // No row sets channel 9, so rows that expect 9 show the parser left the field untouched: the
    // POST and the three rejected requests.
    client.channel = 9;
    // The channel comes from the request: ?chN gives N - 1, snapNN.jpg gives NN - 1, snap.jpg
    // gives 0, the paths main and sub give 0 and 1, live/ch3 gives 2, and any other tunnel path
    // -1; a ch placed before the word snapshot is not read. A tunnel GET's path is stored without
    // its leading slash.
    EXPECT_EQ(c.kind, ParseRequest(c.text, &client)) << c.text;
    EXPECT_EQ(c.channel, client.channel) << c.text;
    EXPECT_STREQ(c.path, client.path) << c.text;
    EXPECT_STREQ(c.cookie, client.cookie) << c.text;
    EXPECT_EQ(c.cseq, client.cseq) << c.text;
  }
  // Fields longer than their records are cut, never overrun.
  std::string longGet = "GET /main" + std::string(400, 'a') + " HTTP/1.0\r\nx-sessioncookie: " + std::string(100, 'c') +
                        "\r\n\r\n";
  ClientInfo client = {};
  // The path "main" followed by 400 a's is cut to 254 characters and the 100-character cookie to
  // 31, so each record keeps its terminator.
  ParseRequest(longGet.c_str(), &client);
  EXPECT_EQ(std::string(31, 'c'), client.cookie);
  EXPECT_EQ(254u, strlen(client.path));
}

TEST(TunnelDataStart, FindsTheFirstOptionsOrDescribeOfTheConfiguredAddresses) {
  const std::string post = "POST /main HTTP/1.0\r\nx-sessioncookie: k\r\nContent-Length: 32767\r\n\r\n";
  const struct {
    const char* name;
    std::string data;
    int start;
  } cases[] = {
      {"OPTIONS after the header", post + B64(Request("OPTIONS", 1)), static_cast<int>(post.size())},
      {"DESCRIBE after the header",
       post + B64("DESCRIBE rtsp://127.0.0.1:86/main RTSP/1.0\r\nCSeq: 2\r\n\r\n"), static_cast<int>(post.size())},
      {"header alone", post, -1},
      {"another address", post + B64("OPTIONS rtsp://10.1.2.3:86/main RTSP/1.0\r\nCSeq: 1\r\n\r\n"), -1},
      {"another request", post + B64(Request("SETUP", 3)), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.start, TunnelDataStart(c.data.c_str())) << c.name;
}

TEST(ParseTunnelRequest, MethodByPriorityAndCseq) {
  const struct {
    std::string request;
    int method;
    int cseq;
  } cases[] = {
      {Request("OPTIONS", 1), RTSP_METHOD_OPTIONS, 1},
      {Request("DESCRIBE", 2, "Accept: application/sdp\r\n"), RTSP_METHOD_DESCRIBE, 2},
      {Request("SETUP", 3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"), RTSP_METHOD_SETUP, 3},
      {Request("SETUP", 4, "X: PLAY\r\n"), RTSP_METHOD_SETUP, 4},
      {Request("PLAY", 5, "Range: npt=0.000-\r\n"), RTSP_METHOD_PLAY, 5},
      {Request("PAUSE", 6), RTSP_METHOD_PAUSE, 6},
      {Request("TEARDOWN", 7), RTSP_METHOD_TEARDOWN, 7},
      {Request("GET_PARAMETER", 8), RTSP_METHOD_NONE, 8},
      {"PLAY rtsp://127.0.0.1:86/main RTSP/1.0\r\n\r\n", -1, 0},
      {"PLAY rtsp://127.0.0.1:86/main RTSP/1.0\r\nCSeq: x\r\n\r\n", -1, 0},
  };
  for (const auto& c : cases) {
    // Each request is base64-encoded first, as a tunnel's POST connection carries it.
    std::string data = B64(c.request);
    char text[4096];
    int32_t cseq = 0;
    // A request that names both SETUP and PLAY counts as SETUP; GET_PARAMETER is RTSP_METHOD_NONE
    // yet still reports its CSeq; a missing or non-numeric CSeq gives -1 and leaves cseq at 0.
    EXPECT_EQ(c.method, ParseTunnelRequest(data.data(), static_cast<int>(data.size()), text, sizeof text, &cseq))
        << c.request;
    EXPECT_EQ(c.cseq, cseq) << c.request;
  }
}

TEST(SplitAnnexbNalu, UnitsBetweenFourByteStartCodes) {
  const std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x28};
  const std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE};
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    int next;
    int nalOffset;
    int size;
  } cases[] = {
      {"two units", Cat({sps, pps}), 8, 4, 4},
      {"last unit", pps, 6, 4, 2},
      {"three-byte separator stays inside", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE}, 11, 4, 7},
      {"longer run of zeros stays with the unit before", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 0, 1, 0x68}, 7, 4, 3},
      {"three-byte code at the start", {0, 0, 1, 0x67, 0x42, 0x11}, 6, 3, 3},
      {"five zeros before the first unit", {0, 0, 0, 0, 0, 1, 0x65, 0x88}, 8, 6, 2},
      {"first byte not zero", {1, 0, 0, 0, 1, 0x65}, -1, 0, 0},
      {"1 at index 1", {0, 1, 0x65, 0x88}, -1, 0, 0},
      {"start code as the last bytes", {0, 0, 0, 1}, -1, 0, 0},
      {"no 1 after the zeros", {0, 0, 0, 2, 0x65}, -1, 0, 0},
      {"zeros only", {0, 0, 0, 0}, -1, 0, 0},
  };
  for (const auto& c : cases) {
    const uint8_t* nal = nullptr;
    // -5 marks size as not yet written; it is compared only when a unit was found.
    int size = -5;
    // Returns the offset where the next four-byte start code begins, or the data length for the
    // last unit; nal points just past the start code and size counts the unit's bytes. In "two
    // units" the SPS unit fills bytes 4 to 7, so nal is at 4, size is 4 and next is 8. Only a
    // four-byte code ends a unit: in the run 0,0,0,0,1 at index 6 the next code starts at 7, so
    // the unit keeps one zero and has size 3. At the start, a three-byte code or a longer run of
    // zeros is accepted, putting nal at 3 or 6.
    int next = SplitAnnexbNalu(c.data.data(), static_cast<int>(c.data.size()), &nal, &size);
    EXPECT_EQ(c.next, next) << c.name;
    // Failed splits return -1 and their outputs are not checked: a first byte other than 0, a 1
    // too soon, a start code with nothing after it, no 1 after the zeros, or zeros only.
    if (next < 0) continue;
    EXPECT_EQ(c.nalOffset, nal - c.data.data()) << c.name;
    EXPECT_EQ(c.size, size) << c.name;
  }
  const uint8_t* nal = nullptr;
  int size = 0;
  // A length of 0 gives -1 even though valid data lies behind the pointer.
  EXPECT_EQ(-1, SplitAnnexbNalu(sps.data(), 0, &nal, &size));
}

}  // namespace
}  // namespace httptest
