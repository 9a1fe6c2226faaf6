// The NDI link of ptzd: the names file, the ring control packets, and the
// queue commands that hxlink and outside clients send.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/ndi_link.h"
#include "hxlink/share_memory.h"
#include "test_root.h"

namespace {

// Each op in kFakeOps appends one "name(a,b)" entry here, so a test can compare the exact order of
// calls with a vector; the fixture clears it, and so do cases that serve several records.
std::vector<std::string> g_calls;
// The clock op returns this value, so the watchdog case can choose which value the serve code
// stamps into s32LastQueueMsgMs.
int64_t g_clockMs = 5000;

// Call("idr", 2, 1) gives "idr(2,1)"; the expected vectors in the tests are built with the same
// helper, so the strings always match in form.
std::string Call(const char* name, long a, long b) { return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }

// The attr op returns this pointer, and the setters only compare against it, never dereference it;
// their first recorded number is 1 when the serve code passed the same pointer through.
IspModuleAttr* const kPipe0 = reinterpret_cast<IspModuleAttr*>(0x1000);

// The ptz op keeps the answer pointer and the record it was given, so a case can check both after
// NdiServeMessage returns.
int32_t* g_lastAnswer = nullptr;
_EPTZ_CONTROL_SPARAM_S_ g_lastPtz = {};

// The initializer is positional, so the lambdas must stay in the field order of NdiLinkOps: clock,
// IDR, PTZ, snapshot, attr, the five picture setters, update, flip, mirror, post.
const NdiLinkOps kFakeOps = {
    [](CAppContext*) -> int64_t { return g_clockMs; },
    [](int32_t chn, int32_t instant) -> int32_t { g_calls.push_back(Call("idr", chn, instant)); return 0; },
    [](int kind, _EPTZ_CONTROL_SPARAM_S_* req, int32_t* answer) {
      g_calls.push_back(Call("ptz", kind, answer != nullptr));
      g_lastPtz = *req;
      g_lastAnswer = answer;
      // The op writes four int32 words, so any answer buffer the serve code passes must hold at
      // least four.
      if (answer != nullptr) answer[0] = answer[1] = answer[2] = answer[3] = 77;  // as a position query would
      return 0;
    },
    [](CAppContext*, int mode, uint8_t* buf, int size) {
      // The snapshot op records "null" or "buf", which shows whether the serve code passed a
      // buffer.
      g_calls.push_back(Call("snap", mode, size) + (buf == nullptr ? "null" : "buf"));
      return 0;
    },
    [](int pipe) { g_calls.push_back(Call("attr", pipe, 0)); return kPipe0; },
    [](IspModuleAttr* a, int v) { g_calls.push_back(Call("bright", a == kPipe0, v)); return 0; },
    [](IspModuleAttr* a, int v) { g_calls.push_back(Call("sat", a == kPipe0, v)); return 0; },
    [](IspModuleAttr* a, int v) { g_calls.push_back(Call("contrast", a == kPipe0, v)); return 0; },
    [](IspModuleAttr* a, int v) { g_calls.push_back(Call("sharp", a == kPipe0, v)); return 0; },
    [](IspModuleAttr* a, int v) { g_calls.push_back(Call("hue", a == kPipe0, v)); return 0; },
    [](IspModuleAttr* a) { g_calls.push_back(Call("update", a == kPipe0, 0)); return 0; },
    [](int mode) { g_calls.push_back(Call("flip", mode, 0)); return 0; },
    [](int mode) { g_calls.push_back(Call("mirror", mode, 0)); return 0; },
    [](int id, int value) { g_calls.push_back(Call("post", id, value)); return 0; },
};

// The record is zeroed first, so text bytes past the two words read as zero, as they do in a short
// record; the words are copied in host byte order.
MasterMsg Msg(long type, int32_t w0, int32_t w1 = 0) {
  MasterMsg m;
  memset(&m, 0, sizeof m);
  m.type = type;
  memcpy(m.text, &w0, 4);
  memcpy(m.text + 4, &w1, 4);
  return m;
}

// The record is zeroed and strncpy pads with NULs, so only a name that fills its whole field is
// left without a terminator.
NdiSettingParam Names(const char* groups, const char* host, const char* s1, const char* s2) {
  NdiSettingParam p = {};
  strncpy(p.szGroups, groups, sizeof p.szGroups);
  strncpy(p.szHostName, host, sizeof p.szHostName);
  strncpy(p.szSourceName1, s1, sizeof p.szSourceName1);
  strncpy(p.szSourceName2, s2, sizeof p.szSourceName2);
  return p;
}

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// A context with an NDI ring producer on a segment of this test alone, and
// hxlink's consumer on the same segment to read what ptzd answers.
class NdiLinkTest : public RootedTest {
 protected:
  NdiLinkTest() {
    static int counter = 0;
    // The key joins a fixed high byte, the low 16 bits of the pid and a counter for each fixture,
    // so parallel test processes and successive fixtures get different segments; for example pid
    // 0x1234 in the third fixture gives 0x5c123403.
    key_ = static_cast<key_t>(0x5c000000 | ((getpid() & 0xffff) << 8) | (++counter & 0xff));
    queue_ = OpenMasterMsgQueue();
    consumer_ = new CShareMemory(CShareMemory::kConsumer, key_);
    ctx_.pNdiRing = new CShareMemory(CShareMemory::kProducer, key_);
    g_calls.clear();
    g_clockMs = 5000;
    g_lastAnswer = nullptr;
  }
  // Both ends of the ring are deleted, and then the segment is looked up by key with size 0 and
  // removed, along with the queue, so no IPC object outlives the test.
  ~NdiLinkTest() override {
    delete ctx_.pNdiRing;
    delete consumer_;
    int id = shmget(key_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);
  }
  // Stdout is captured around the one call, so out_ holds exactly the debug output of this record.
  void Serve(const MasterMsg& m) {
    testing::internal::CaptureStdout();
    NdiServeMessage(&ctx_, &m, kFakeOps);
    out_ = testing::internal::GetCapturedStdout();
  }
  // The next packet hxlink would read, or "" when none.
  std::string NextPacket() {
    uint8_t* data = nullptr;
    int size = 0;
    // A nonzero return means the ring has nothing for the consumer to read.
    if (consumer_->GetH26xBuffer(&data, &size) != 0) return "";
    return Bytes(data, static_cast<size_t>(size));
  }
  key_t key_;
  int queue_;
  CShareMemory* consumer_;
  CAppContext ctx_;
  std::string out_;
};

TEST_F(NdiLinkTest, NamesComeFromTheFileOrTheDefaults) {
  // The 204 bytes repeat a..z. The expected record is the same bytes with offsets 39, 79, 119 and
  // 159 set to zero, the last byte of each of the four 40-byte names; the reserved bytes from
  // offset 160 on stay as read.
  std::string full(204, '\0');
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<char>('a' + i % 26);
  NdiSettingParam fullExpected;
  memcpy(&fullExpected, full.data(), sizeof fullExpected);
  for (size_t f = 0; f < 4; ++f) reinterpret_cast<char*>(&fullExpected)[40 * f + 39] = '\0';

  struct Case {
    const char* name;
    bool file;
    std::string content;
    int rc;
    NdiSettingParam expected;
  };
  NdiSettingParam shortExpected = Names("Studio", "Cam", "", "");
  // The file is "Studio" padded to 40 bytes, then "Cam" at offset 40, 43 bytes in all; the loader
  // must zero the other 161 bytes.
  std::string shortFile = std::string("Studio\0\0\0\0", 10) + std::string(30, '\0') + "Cam";
  const Case cases[] = {
      {"no file", false, "", 1, Names("Public", "NDI Camera", "NDI Stream", "")},
      {"full file, reserved bytes kept, names cut at 39", true, full, 0, fullExpected},
      {"longer file: first 204 bytes", true, full + "trailing", 0, fullExpected},
      {"short file: rest zero", true, shortFile, 0, shortExpected},
      {"empty file", true, "", 0, NdiSettingParam{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(root_.File(kNdiSettingFile).c_str());
    if (c.file) root_.Write(kNdiSettingFile, c.content);
    NdiSettingParam got;
    // The 0x5A fill proves that every byte is written, both for the defaults and for the all-zero
    // result of an empty file.
    memset(&got, 0x5A, sizeof got);
    // The loader returns 1 when there is no file and it used the defaults, and 0 when it read the
    // file, even an empty one.
    EXPECT_EQ(c.rc, LoadNdiSettingParam(&got));
    EXPECT_EQ(Bytes(&c.expected, sizeof c.expected), Bytes(&got, sizeof got));
  }
}

TEST_F(NdiLinkTest, ControlPacketsAreByteExact) {
  NdiSettingParam names = Names("Public", "NDI Camera", "NDI Stream", "Low");
  names.u8Reserved[43] = 0xEE;
  uint8_t a1[kNdiNamesPacketSize];
  memset(a1, 0x77, sizeof a1);
  MakeNdiNamesPacket(&names, a1);
  // 1 tag byte, 11 zero bytes and the 204-byte record make 216 bytes; the fill of 0x77 shows that
  // the header bytes are written.
  std::string expectA1 = std::string("\xA1", 1) + std::string(11, '\0') + Bytes(&names, sizeof names);
  EXPECT_EQ(expectA1, Bytes(a1, sizeof a1));
  EXPECT_EQ(216u, expectA1.size());

  EncStreamParam enc = {1920, 1080, 30, 60, 265};
  uint8_t a2[kNdiEncParamPacketSize];
  memset(a2, 0x77, sizeof a2);
  MakeNdiEncParamPacket(2, &enc, a2);
  // Byte 1 holds the stream index, and each field then goes little-endian from offset 12: 1920 =
  // 0x0780, 1080 = 0x0438, 30, 60, and 265 = 0x0109 at offset 28.
  const uint8_t expectA2[32] = {0xA2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 30, 0, 0, 0, 60, 0, 0, 0, 0x09, 0x01, 0, 0};
  EXPECT_EQ(Bytes(expectA2, 32), Bytes(a2, 32));

  // The request puts a 12-byte A3 packet into the ring and returns its size; a context with no
  // ring set gives -1.
  EXPECT_EQ(12, NdiPutRestartRequest(&ctx_));
  EXPECT_EQ(std::string("\xA3", 1) + std::string(11, '\0'), NextPacket());
  CAppContext noRing;
  EXPECT_EQ(-1, NdiPutRestartRequest(&noRing));
}

TEST_F(NdiLinkTest, StreamIndexOutsideTheFourStreamsMeansStreamZero) {
  struct Case {
    int32_t word0;
    int index;
  };
  // Only 0 to 3 select themselves; every other value, negative or large, selects stream 0.
  const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}, {255, 0}, {INT32_MIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word0);
    EXPECT_EQ(c.index, NdiStreamIndex(c.word0));
    // The flags are reset in each case, so a flag left from an earlier case cannot pass the check.
    for (auto& f : ctx_.s32NdiSendFlag) f.store(0);
    Serve(Msg(MSG_HXLINK_START_VIDEO, c.word0));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(s == c.index ? 1 : 0, ctx_.s32NdiSendFlag[s].load()) << s;
    Serve(Msg(MSG_HXLINK_STOP_VIDEO, c.word0));
    EXPECT_EQ(0, ctx_.s32NdiSendFlag[c.index].load());
    g_calls.clear();
    Serve(Msg(MSG_HXLINK_REQUEST_IDR, c.word0));
    // An IDR request asks for an instant key frame, the second argument 1, on the mapped stream.
    EXPECT_EQ(std::vector<std::string>{Call("idr", c.index, 1)}, g_calls);
  }
  // The words around the four flags are untouched by index 4.
  EXPECT_EQ(0, ctx_.s32MainFrameCount.load());
}

TEST_F(NdiLinkTest, NamesAndEncoderParametersAreAnsweredThroughTheRing) {
  LoadNdiSettingParam(&ctx_.stNdiSetting);  // no file: the defaults, as InitNdi loads them
  for (int s = 0; s < 4; ++s) {
    EncStreamParam p = {1920 - s, 1080 - s, 25 + s, 50 + s, s == 1 ? 265 : 264};
    // The setter returns 1 when the stored parameters change, 0 when they are the same, and -1 for
    // a stream index outside 0 to 3.
    EXPECT_EQ(1, NdiSetEncStreamParam(&ctx_, s, &p));
    EXPECT_EQ(0, NdiSetEncStreamParam(&ctx_, s, &p)) << "unchanged";
  }
  EncStreamParam none = {};
  EXPECT_EQ(-1, NdiSetEncStreamParam(&ctx_, 4, &none));

  // The word of GET_NAME does not matter here: 255 still gets the names packet.
  Serve(Msg(MSG_HXLINK_GET_NAME, 255));
  std::string a1 = NextPacket();
  ASSERT_EQ(216u, a1.size());
  EXPECT_EQ('\xA1', a1[0]);
  NdiSettingParam names;
  memcpy(&names, a1.data() + 12, sizeof names);
  EXPECT_STREQ("Public", names.szGroups);
  EXPECT_STREQ("NDI Camera", names.szHostName);
  EXPECT_STREQ("NDI Stream", names.szSourceName1);
  EXPECT_STREQ("", names.szSourceName2);

  struct Case {
    int32_t word0;
    int stream;
  };
  // GET_ENC maps its word like the video commands, so 4 and -5 are answered with stream 0's stored
  // parameters.
  for (Case c : {Case{2, 2}, Case{3, 3}, Case{4, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.word0);
    Serve(Msg(MSG_HXLINK_GET_ENC, c.word0));
    std::string a2 = NextPacket();
    uint8_t expect[32];
    MakeNdiEncParamPacket(c.stream, &ctx_.stEncStream[c.stream], expect);
    EXPECT_EQ(Bytes(expect, 32), a2);
  }
  // Each request put exactly one packet in the ring.
  EXPECT_EQ("", NextPacket());
}

TEST_F(NdiLinkTest, AnswersWithoutAProducerAreDropped) {
  delete ctx_.pNdiRing;
  ctx_.pNdiRing = nullptr;
  Serve(Msg(MSG_HXLINK_GET_NAME, 255));
  Serve(Msg(MSG_HXLINK_GET_ENC, 0));
  EXPECT_EQ("", NextPacket());
  // With no producer the answers go nowhere, yet the debug line is still printed.
  EXPECT_NE(out_.find("kvell_now >>>>>>>>>>>>> <CatchMsgThreadEntry>:("), std::string::npos);
}

TEST_F(NdiLinkTest, PtzCommandsAlwaysGiveTheCallAnAnswerRecord) {
  // For both senders and every kind, the PTZ op gets a non-null answer buffer, the 1 in Call, and
  // a byte-exact copy of the record taken from the text after word 0.
  for (long type : {long{MSG_HXLINK_PTZ_CMD}, long{MSG_CLIENT_PTZ_CMD}}) {
    for (int32_t kind : {0, 3, 29, 30, 32, 33, 34}) {
      SCOPED_TRACE(std::to_string(type) + " kind " + std::to_string(kind));
      g_calls.clear();
      MasterMsg m = Msg(type, kind);
      _EPTZ_CONTROL_SPARAM_S_ rec = {12, -500, 250, 16384, -100, 100, 7, 1};
      memcpy(m.text + 4, &rec, sizeof rec);
      Serve(m);
      EXPECT_EQ(std::vector<std::string>{Call("ptz", kind, 1)}, g_calls);
      EXPECT_EQ(0, memcmp(&rec, &g_lastPtz, sizeof rec));
    }
  }
}

TEST_F(NdiLinkTest, SnapshotCommands) {
  // SNAP_SIZE takes the size from word 1, ignores word 0 and calls no op.
  Serve(Msg(MSG_CLIENT_SNAP_SIZE, 9, 960));
  EXPECT_EQ(960, ctx_.s32SnapSize.load());
  EXPECT_TRUE(g_calls.empty());
  Serve(Msg(MSG_CLIENT_SNAPSHOT, 2));
  Serve(Msg(MSG_CLIENT_SNAPSHOT, 9));
  // Mode 2 passes through and mode 9 becomes 0; both calls get size 0 and no buffer, whatever
  // s32SnapSize holds.
  EXPECT_EQ((std::vector<std::string>{Call("snap", 2, 0) + "null", Call("snap", 0, 0) + "null"}), g_calls);
}

TEST_F(NdiLinkTest, PictureAdjustmentsSetTheLowByteAndOfferTheWholeValue) {
  struct Case {
    int32_t select;
    int32_t value;
    std::vector<std::string> calls;
  };
  // Selects 0 to 4 pass only the low byte of word 1 to the setter (0x105 gives brightness 5) and
  // post the whole word. The allowed range depends on the select: 15 is refused for brightness but
  // taken for sharpness (0x10F), and 0xFF from -1 is refused. Flip and mirror pass the whole word.
  const Case cases[] = {
      {0, 0x105, {Call("attr", 0, 0), Call("bright", 1, 5), Call("update", 1, 0), Call("post", 22, 0x105)}},
      {1, 0x10C, {Call("attr", 0, 0), Call("sat", 1, 12), Call("update", 1, 0), Call("post", 24, 0x10C)}},
      {2, 7, {Call("attr", 0, 0), Call("contrast", 1, 7), Call("update", 1, 0), Call("post", 23, 7)}},
      {3, 0x10F, {Call("attr", 0, 0), Call("sharp", 1, 15), Call("update", 1, 0), Call("post", 21, 0x10F)}},
      {3, -1, {}},  // 0xFF is out of range
      {0, 15, {}},
      {4, 9, {Call("attr", 0, 0), Call("hue", 1, 9), Call("update", 1, 0), Call("post", 25, 9)}},
      {5, 1, {Call("flip", 1, 0), Call("post", 132, 1)}},
      {6, 0x101, {Call("mirror", 0x101, 0), Call("post", 129, 0x101)}},
      {7, 1, {}},
      {-1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    g_calls.clear();
    Serve(Msg(MSG_CLIENT_PICTURE, c.select, c.value));
    EXPECT_EQ(c.calls, g_calls);
  }
}

TEST_F(NdiLinkTest, FactoryDefaultIsPostedOnlyForWordOne) {
  // Any word 0 other than 1 posts nothing.
  for (int32_t w0 : {0, 2, -1}) {
    Serve(Msg(MSG_CLIENT_ITEM19, w0));
  }
  EXPECT_TRUE(g_calls.empty());
  Serve(Msg(MSG_CLIENT_ITEM19, 1));
  EXPECT_EQ(std::vector<std::string>{Call("post", 19, 1)}, g_calls);
}

TEST_F(NdiLinkTest, EveryRecordFeedsTheWatchdogAndPrintsTheDebugLine) {
  struct Case {
    long type;
    int64_t clock;
    int32_t stamp;
  };
  // The stamp is the low 32 bits of the clock, 0x100000007 gives 7 and 0xFFFFFFFF gives -1, and a
  // clock of 0 is stored as 1.
  const Case cases[] = {
      {MSG_HXLINK_HEART, 12345, 12345},
      {0x1234, 0x100000007LL, 7},  // unknown type; low 32 bits of the clock
      {MSG_HXLINK_GET_NAME, 0, 1},  // 0 would mean disarmed
      {MSG_CLIENT_ITEM19, 0xFFFFFFFFLL, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The stamp is reset, so the value read back must come from this record.
    ctx_.s32LastQueueMsgMs.store(0);
    g_clockMs = c.clock;
    Serve(Msg(c.type, -3));
    EXPECT_EQ(c.stamp, ctx_.s32LastQueueMsgMs.load());
    std::string line = "kvell_now >>>>>>>>>>>>> <CatchMsgThreadEntry>:(";
    ASSERT_EQ(0u, out_.find(line)) << out_;
    std::string tail = "), " + std::to_string(c.type) + " -3\n";
    // The tail's last occurrence must sit exactly at the end, so the line ends with the type and
    // word 0.
    EXPECT_EQ(out_.size() - tail.size(), out_.rfind(tail)) << out_;
  }
}

TEST_F(NdiLinkTest, QueueRecordsFromAnotherSenderAreServedUntilTheQueueGoes) {
  int q = queue_;
  ASSERT_GE(q, 0);
  int result = 0;
  // The size is set to a nonzero value, so a change to 0 proves that the 4-byte record was served
  // with word 1 read as zero.
  ctx_.s32SnapSize.store(1280);
  testing::internal::CaptureStdout();
  // NdiServeQueue blocks on the queue until the queue is removed, and then returns an error
  // number.
  std::thread server([&] { result = NdiServeQueue(&ctx_, q, kFakeOps); });
  // hxlink's own sends, and a short record of an outside client (only the
  // type and word 0): the rest of its text reads as zero.
  consumer_->StartSndVideo(1);
  consumer_->GetDevName();
  struct {
    long type;
    int32_t w0;
  } shortMsg = {MSG_CLIENT_SNAP_SIZE, 3};
  ASSERT_EQ(0, msgsnd(q, &shortMsg, 4, 0));
  // The names answer comes after the start request was served.
  std::string a1;
  // The wait is polled for about two seconds at most, because the server runs on its own thread.
  for (int i = 0; i < 2000 && a1.empty(); ++i) {
    a1 = NextPacket();
    if (a1.empty()) usleep(1000);
  }
  EXPECT_EQ(216u, a1.size());
  EXPECT_EQ(1, ctx_.s32NdiSendFlag[1].load());
  for (int i = 0; i < 2000 && ctx_.s32SnapSize.load() != 0; ++i) usleep(1000);
  EXPECT_EQ(0, ctx_.s32SnapSize.load());
  // Removing the queue is what ends the server loop, so the join must come after it.
  msgctl(q, IPC_RMID, nullptr);
  server.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(result == EIDRM || result == EINVAL) << result;
}

TEST_F(NdiLinkTest, OversizedRecordIsDroppedAndTheQueueGoesOn) {
  int q = queue_;
  ASSERT_GE(q, 0);
  struct {
    long type;
    char text[100];
  } big = {MSG_HXLINK_START_VIDEO, {2}};
  // Both records are queued before the server starts, so the record that follows the dropped one
  // must still be read.
  ASSERT_EQ(0, msgsnd(q, &big, sizeof big.text, 0));
  MasterMsg next = Msg(MSG_CLIENT_SNAP_SIZE, 0, 640);
  ASSERT_EQ(0, msgsnd(q, &next, sizeof next.text, 0));
  int result = 0;
  testing::internal::CaptureStdout();
  std::thread server([&] { result = NdiServeQueue(&ctx_, q, kFakeOps); });
  for (int i = 0; i < 2000 && ctx_.s32SnapSize.load() != 640; ++i) usleep(1000);
  msgctl(q, IPC_RMID, nullptr);
  server.join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(640, ctx_.s32SnapSize.load());
  EXPECT_EQ(0, ctx_.s32NdiSendFlag[2].load());  // the oversized record was not acted on
  std::string line = "dropped record of type " + std::to_string(MSG_HXLINK_START_VIDEO) + ": longer than 40 bytes\n";
  // With find equal to rfind and the next check not npos, the drop line is printed exactly once.
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
  EXPECT_NE(std::string::npos, out.find(line)) << out;
}

TEST_F(NdiLinkTest, NewNamesAreSavedAndRestartTheSender) {
  ctx_.stNdiSetting = Names("Public", "NDI Camera", "NDI Stream", "");
  NdiSettingParam same = ctx_.stNdiSetting;
  // Identical names return 0, and nothing is written or sent to the ring.
  EXPECT_EQ(0, NdiUpdateSettingParam(&ctx_, &same, sizeof same));
  EXPECT_FALSE(std::filesystem::exists(root_.File(kNdiSettingFile)));
  EXPECT_EQ("", NextPacket());

  // A host name of 40 characters without NUL: kept as 39 characters.
  NdiSettingParam next = Names("Studio", "", "Main", "Low");
  // The 40 'h' characters carry no NUL: the stored and saved copy ends at 39 characters, the
  // reserved byte is kept, and a restart packet follows.
  memset(next.szHostName, 'h', sizeof next.szHostName);
  next.u8Reserved[0] = 0x42;
  EXPECT_EQ(1, NdiUpdateSettingParam(&ctx_, &next, sizeof next));
  next.szHostName[39] = '\0';
  EXPECT_EQ(Bytes(&next, sizeof next), root_.Read(kNdiSettingFile));
  EXPECT_EQ(Bytes(&next, sizeof next), Bytes(&ctx_.stNdiSetting, sizeof next));
  EXPECT_EQ(std::string("\xA3", 1) + std::string(11, '\0'), NextPacket());

  // Fewer bytes change only the start of the record.
  EXPECT_EQ(1, NdiUpdateSettingParam(&ctx_, "Other", 6));
  EXPECT_STREQ("Other", ctx_.stNdiSetting.szGroups);
  EXPECT_STREQ("Main", ctx_.stNdiSetting.szSourceName1);
  EXPECT_EQ(204u, root_.Read(kNdiSettingFile).size());
  // This drains the restart packet, so the next check reads only the packet of the next update.
  NextPacket();

  // A file that cannot be written keeps the names in memory and still asks
  // hxlink to restart.
  std::filesystem::remove_all(root_.File("/mnt/app"));
  root_.Write("/mnt/app", "not a folder");
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, NdiUpdateSettingParam(&ctx_, "Third", 6));
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ("Third", ctx_.stNdiSetting.szGroups);
  EXPECT_EQ('\xA3', NextPacket()[0]);

  // Null data or a negative size returns -1.
  EXPECT_EQ(-1, NdiUpdateSettingParam(&ctx_, nullptr, 4));
  EXPECT_EQ(-1, NdiUpdateSettingParam(&ctx_, "x", -1));
}

}  // namespace
